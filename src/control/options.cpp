// The command line of pelmor: option letters with their values glued on
// (-r100, -s-7, -fdata.dat), as the usage shows them.
#include "options.h"

#include <cstring>

#include "say.h"

namespace options {

const char *const usage_text =
    "\r pelmor [-da/s] [-f<filename>] [-g] [-o] [-r<number>] [-s<number>] [-tn/u]\n"
    "     -d<a/s>      <DA distance/Nei's standard genetic distance>\n"
    "     -f<filename> input file name\n"
    "     -g           output Gst for each locus\n"
    "     -o           overwrite the file pelmor.dst\n"
    "     -r<number>   number of replications for bootstrap test\n"
    "     -s<number>   seed for random number generator\n"
    "     -t<n/u>      <NJ/UPGMA>\n";
const char *const version_text = "pelmor " PELMOR_VERSION "\n";

namespace {

constexpr const char *unknown_option = "\r pelmor: unknown option %s\n";
constexpr const char *bad_replications =
    "\r pelmor: %s: -r takes a number of replications from 0 to 65535\n";
constexpr const char *bad_seed = "\r pelmor: %s: -s takes a seed from -32767 to 32767\n";

// A run of decimal digits and nothing else, up to `most`; the empty text
// is 0. False for anything else, so that a value that does not fit is
// refused rather than wrapped into other work than asked for.
bool read_decimal(const char *text, std::uint32_t most, std::uint32_t &value) {
  value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10u + static_cast<std::uint32_t>(*text - '0');
    if (value > most) return false;
  }
  return true;
}

// -r: nothing (no bootstrap) or 0 ... 65535 replicates.
bool read_replications(Settings &settings, const char *argument) {
  std::uint32_t replications = 0;
  if (!read_decimal(argument + 2, 65535, replications)) return false;
  settings.number_replications = static_cast<Count>(replications);
  return true;
}

// -s: nothing or 0 (no seed given), or a seed of at most 32767 with or
// without its sign; the generator is started by a negative seed, so -s5
// and -s-5 both give -5.
bool read_seed(Settings &settings, const char *argument) {
  const char *digits = argument + 2;
  if (*digits == '+' || *digits == '-') ++digits;
  std::uint32_t magnitude = 0;
  if ((digits != argument + 2 && *digits == '\0') || !read_decimal(digits, 32767, magnitude))
    return false;
  settings.idum = static_cast<std::int16_t>(-static_cast<std::int32_t>(magnitude));
  return true;
}

// A letter followed by one of two choices, each setting its own switch.
bool choose(const char *argument, char first, Boolean &if_first, char second, Boolean &if_second) {
  if (argument[2] == first) {
    if_first = TRUE;
    return true;
  }
  if (argument[2] == second) {
    if_second = TRUE;
    return true;
  }
  return false;
}

// What became of one option.
enum class Reading { taken, unknown, out_of_range };

Reading taken_if(bool taken) { return taken ? Reading::taken : Reading::unknown; }

Reading apply(Settings &settings, const char *argument) {
  switch (argument[1]) {
    case 'd': return taken_if(choose(argument, 'a', settings.bdadst, 's', settings.bstddst));
    case 'f':
      settings.infile = argument + 2;
      settings.binfile = TRUE;
      return Reading::taken;
    case 'g': settings.bgst = TRUE; return Reading::taken;
    case 'o': settings.bow = TRUE; return Reading::taken;
    case 'r': return read_replications(settings, argument) ? Reading::taken : Reading::out_of_range;
    case 's': return read_seed(settings, argument) ? Reading::taken : Reading::out_of_range;
    case 't': return taken_if(choose(argument, 'n', settings.bnjt, 'u', settings.bupgma));
    default: return Reading::unknown;
  }
}

}  // namespace

Request request_of(int argc, const char *const *argv) {
  if (argc < 2) return Request::usage;
  for (int next = 1; next < argc && argv[next][0] == '-'; ++next) {
    if (std::strcmp(argv[next], "--help") == 0) return Request::help;
    if (std::strcmp(argv[next], "--version") == 0) return Request::version;
  }
  return Request::run;
}

bool read(Settings &settings, int argc, const char *const *argv, std::ostream &messages) {
  for (int next = 1; next < argc && argv[next][0] == '-'; ++next) {
    const char *argument = argv[next];
    switch (apply(settings, argument)) {
      case Reading::taken: break;
      case Reading::unknown: control::say(messages, unknown_option, argument); break;
      case Reading::out_of_range:
        control::say(messages, argument[1] == 'r' ? bad_replications : bad_seed, argument);
        return false;
    }
  }
  return true;
}

}  // namespace options
