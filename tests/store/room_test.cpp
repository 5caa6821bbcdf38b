#include <gtest/gtest.h>

#include "room.h"
#include "store.h"

namespace {

TEST(Room, SizesInWords) {
  const struct {
    std::uint64_t bytes;
    const char *words;
  } cases[] = {
      {0, "0 bytes"},           {1, "1 byte"},          {999, "999 bytes"},
      {1000, "1.0 kB"},         {999949, "999.9 kB"},   {999950, "1.0 MB"},
      {21200000000, "21.2 GB"}, {9849999999, "9.8 GB"}, {room::unlimited, "18.4 EB"},
  };
  for (const auto &one : cases) EXPECT_EQ(room::in_words(one.bytes), one.words) << one.bytes;
}

TEST(Room, ShortfallOnlyBeyondWhatIsAvailable) {
  EXPECT_EQ(room::shortfall(21200000000, 9800000000), "needs 21.2 GB, 9.8 GB available");
  EXPECT_EQ(room::shortfall(1000, 1000), "");
  EXPECT_EQ(room::shortfall(1001, 0), "needs 1.0 kB, 0 bytes available");
}

TEST(Room, ReadsTheSystemsFiles) {
  const std::string meminfo =
      "MemTotal:       24000000 kB\nMemFree:  100 kB\nMemAvailable:    9570312 kB\n";
  EXPECT_EQ(room::memory_available_in(meminfo), 9570312ull * 1024);
  // A kernel older than 3.14 has no MemAvailable: that bound is not known.
  EXPECT_EQ(room::memory_available_in("MemTotal: 100 kB\n"), room::unlimited);
  // A field is matched at the start of its line only.
  const std::string status =
      "Name:\tx\nVmPeak:\t  9000 kB\nVmSize:\t    2048 kB\nVmData:\t 512 kB\n";
  EXPECT_EQ(room::status_bytes(status, "VmSize"), 2048u * 1024);
  EXPECT_EQ(room::status_bytes(status, "VmData"), 512u * 1024);
  EXPECT_EQ(room::status_bytes(status, "VmSwap"), 0u);
  EXPECT_EQ(room::cgroup_value("max\n"), room::unlimited);
  EXPECT_EQ(room::cgroup_value("4294967296\n"), 4294967296u);
}

TEST(Room, ALimitLeavesWhatIsNotUsed) {
  EXPECT_EQ(room::left_under(room::unlimited, 5), room::unlimited);
  EXPECT_EQ(room::left_under(100, 30), 70u);
  EXPECT_EQ(room::left_under(100, 300), 0u);
  room::Bounds bounds;
  bounds.data = 7;
  bounds.control_group = 9;
  EXPECT_EQ(room::least(bounds), 7u);
}

// The bulk of a run's records is its two per-locus pairwise sums and the
// further sums of the distances asked for: 8 bytes each per pair and locus
// (the per-population records of each locus add 1.4 % at 362 populations).
TEST(Room, RecordsGrowWithLociTimesPairs) {
  const Sizes sizes = Sizes::of(20000, 362, 20000, 0);
  const double pairwise = 8.0 * (362 * 361 / 2) * 20000;
  const double plain = static_cast<double>(Records::bytes_for(sizes, 0));
  EXPECT_GT(plain, 2 * pairwise);
  EXPECT_LT(plain, 2 * pairwise * 1.02);
  EXPECT_EQ(room::in_words(Records::bytes_for(sizes, 0)), "21.2 GB");
  const unsigned all_sums =
      DSTSUMS_SQUARE_DIFFERENCE | DSTSUMS_ROOT_HALF_SQUARE_DIFFERENCE | DSTSUMS_ABSOLUTE_DIFFERENCE;
  const double with_all = static_cast<double>(Records::bytes_for(sizes, all_sums));
  EXPECT_GT(with_all - plain, 3 * pairwise);
  EXPECT_LT(with_all - plain, 3 * pairwise * 1.01);
}

}  // namespace
