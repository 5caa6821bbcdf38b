// pelmor's messages on a stream of the caller's: a printf format and its
// values, written as printf would write them.
#pragma once

#include <ostream>

namespace control {

[[gnu::format(printf, 2, 3)]] void say(std::ostream &messages, const char *format, ...);

}  // namespace control
