// The text of a message formatted in full (an argument may be a path of any
// length) and written to the stream in one piece.
#include "say.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace control {

void say(std::ostream &messages, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  char small[512];
  const int length = std::vsnprintf(small, sizeof small, format, args);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
    messages.write(small, length);
  } else if (length > 0) {
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    messages.write(large.data(), length);
  }
  va_end(again);
  va_end(args);
}

}  // namespace control
