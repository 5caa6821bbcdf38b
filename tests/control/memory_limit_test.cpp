// Records that the machine could not hold. The system grants address space
// it does not have (a trial block is never touched), so without a limit of
// its own a data file announcing 362 populations and tens of thousands of
// loci would be granted its records and then fill them under the system's
// out-of-memory killer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

#include "diag.h"
#include "store.h"

namespace {

std::size_t physical_bytes() {
  return static_cast<std::size_t>(::sysconf(_SC_PHYS_PAGES)) *
         static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(MemoryLimit, RecordsLargerThanTheMachineAreRefusedBeforeAllocation) {
  // 362 populations and as many loci as make one of the two matrices per
  // locus three quarters of the machine: a trial block the system grants,
  // records half as large again as the machine.
  const std::size_t matrix_bytes = 65341 * sizeof(size_r);
  const std::size_t loci = physical_bytes() / 4 * 3 / matrix_bytes;
  if (loci > 65535) GTEST_SKIP() << "the machine could hold the records of 65535 loci";
  const Count number_loci = static_cast<Count>(loci);
  Btbrnlist brnlist1{}, brnlist2{};
  Htrdata htrzgsty{};
  Loclist locus_list{};
  Otulist poplist{};
  Tvcdata wgt_loci{};
  Utmtx dst{}, dstmtx{};
  std::string messages;
  std::optional<diag::Capture> capture;
  capture.emplace(messages);
  const int code = prepmm(&brnlist1, &brnlist2, &htrzgsty, &locus_list, &poplist, number_loci, 362,
                          number_loci, 0, 46, &wgt_loci, &dst, &dstmtx);
  capture.reset();
  EXPECT_EQ(code, 22);
  EXPECT_EQ(messages, "\n Run-Time Error: Memory overflow\n");
  EXPECT_EQ(locus_list.locus, nullptr);
  EXPECT_EQ(brnlist1.ptr_brns, nullptr);
}

}  // namespace
