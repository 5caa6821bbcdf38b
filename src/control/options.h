// pelmor's command line: the usage, the version, and the option letters
// read into the settings of a run.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "records.h"

namespace options {

extern const char *const usage_text;
extern const char *const version_text;

// What the command line asked for, before the dialogue completes it.
struct Settings {
  Boolean bstddst = FALSE;
  Boolean bdadst = FALSE;
  Boolean bupgma = FALSE;
  Boolean bnjt = FALSE;
  Boolean bgst = FALSE;
  Boolean bow = FALSE;
  Boolean binfile = FALSE;
  Count number_replications = 0;
  std::int16_t idum = 0;
  std::string infile;  // a long path is taken whole
};

// The answer a command line gets before anything else is looked at: the
// usage when there is no argument, the usage or the version when "--help"
// or "--version" is among the options; a run otherwise.
enum class Request { run, usage, help, version };
Request request_of(int argc, const char *const *argv);

// The options into `settings`. They stop at the first argument that does
// not begin with "-"; an unknown one is told on `messages` and passed over.
// False, after its message, for a value of -r or -s out of range: the run
// would be other work than asked for.
bool read(Settings &settings, int argc, const char *const *argv, std::ostream &messages);

}  // namespace options
