// RAN1: the uniform deviates of the bootstrap. Three linear congruential
// generators: the first two form a deviate (high- and low-order part), the
// third picks the slot of a shuffle table that hides their serial
// correlation. The state lives for the whole run, so that all replicates of
// all bootstrap loops draw from one sequence fixed by the seed.
#include <cstdint>

#include "diag.h"
#include "stats.h"

namespace {

// No check of RAN1 reports a file and line; the name is kept for the day one does.
[[maybe_unused]] constexpr char MODULE[] = "RAN1";

constexpr diag::Message error{diag::Code::random_failed, "\r ran1: Error in ran1\n"};

constexpr std::int32_t M1 = 259200;
constexpr std::int32_t IA1 = 7141;
constexpr std::int32_t IC1 = 54733;  // 54733, not 54773: the sequences depend on it
constexpr std::int32_t M2 = 134456;
constexpr std::int32_t IA2 = 8121;
constexpr std::int32_t IC2 = 28411;
constexpr std::int32_t M3 = 243000;
constexpr std::int32_t IA3 = 4561;
constexpr std::int32_t IC3 = 51349;
constexpr double RM1 = 1.0 / M1;
constexpr double RM2 = 1.0 / M2;
constexpr int TABLE_SLOTS = 97;

// Every multiplier times a state stays below 2^31: exact 32-bit arithmetic.
int iff = 0;
std::int32_t ix1 = 0;
std::int32_t ix2 = 0;
std::int32_t ix3 = 0;
float r[TABLE_SLOTS + 1];  // slot 0 is never used

void step_first() { ix1 = (IA1 * ix1 + IC1) % M1; }
void step_second() { ix2 = (IA2 * ix2 + IC2) % M2; }
void step_third() { ix3 = (IA3 * ix3 + IC3) % M3; }

// The deviate of the current states, formed in double and kept as a float.
float deviate() { return static_cast<float>((ix1 + ix2 * RM2) * RM1); }

void initialise(std::int16_t *idum) {
  iff = 1;
  ix1 = (IC1 - std::int32_t{*idum}) % M1;
  step_first();
  ix2 = ix1 % M2;
  step_first();
  ix3 = ix1 % M3;
  for (int slot = 1; slot <= TABLE_SLOTS; ++slot) {
    step_first();
    step_second();
    r[slot] = deviate();
  }
  *idum = 1;
}

}  // namespace

float ran1(std::int16_t *idum) {
  if (*idum < 0 || iff == 0) initialise(idum);
  step_first();
  step_second();
  step_third();
  int slot = 1 + (TABLE_SLOTS * ix3) / M3;
  // A 16-bit seed keeps every state in range, so this cannot happen; should
  // it ever, the table is still read inside its bounds.
  if (slot > TABLE_SLOTS || slot < 1) {
    DIAG_ERROR(error);
    slot = slot > TABLE_SLOTS ? TABLE_SLOTS : 1;
  }
  const float drawn = r[slot];
  r[slot] = deviate();
  return drawn;
}
