// pelmor's start-up dialogue: the data file asked for when the command line
// named none, its sizes shown for the user to confirm or to choose another
// file, and the seed asked for when replicates are wanted without one. It
// talks over the streams it is given and never ends the program: it tells
// its caller what was chosen, or why the run stops.
#pragma once

#include <istream>
#include <ostream>

#include "options.h"
#include "store.h"

namespace dialogue {

struct Streams {
  std::istream &answers;
  std::ostream &messages;
  // Answers typed by a user are asked for again as long as the user types;
  // from a file or a pipe a question gives up after 100 refused answers.
  bool answers_from_a_terminal;
};

// Why the dialogue stopped before the run.
enum class Stop {
  none,              // the run goes on
  declined,          // the user kept neither the file nor the wish to change it
  no_locus,          // the confirmed file registers no polymorphic locus
  no_population,     // ... or no population
  scan_failed,       // the file could not be scanned for its sizes
  end_of_answers,    // the answers ended before a question had its answer
  long_answer,       // an answer line longer than any file name
  endless_refusals,  // 100 refused answers in a row, not from a terminal
};

// The exit status of a run that stopped so: 0 for the user's choice or a
// file with nothing to analyse, 1 for a failure.
int exit_status(Stop stop);

struct Outcome {
  Stop stop = Stop::none;
  // The command line's settings with the file and the seed the dialogue
  // settled, and the sizes the scan found in that file.
  options::Settings settings;
  Sizes sizes;
};

// The dialogue after the options `settings`. The messages of the scan of a
// data file go to `streams.messages` as well.
Outcome converse(const options::Settings &settings, const Streams &streams);

}  // namespace dialogue
