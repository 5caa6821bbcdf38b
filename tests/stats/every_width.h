// Tests that run once at each vector width the CPU has, the width forced
// for the test's duration: a suite derives its fixture from AtEveryWidth and
// is instantiated with
//   INSTANTIATE_TEST_SUITE_P(EveryWidth, Fixture, stats_test::every_available_width(),
//                            stats_test::width_name);
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simd.h"

namespace stats_test {

class AtEveryWidth : public testing::TestWithParam<simd::Width> {
 protected:
  void SetUp() override { simd::force(GetParam()); }
  void TearDown() override { simd::reset(); }
};

inline auto every_available_width() {
  std::vector<simd::Width> widths;
  for (simd::Width width : simd::every_width)
    if (simd::available(width)) widths.push_back(width);
  return testing::ValuesIn(widths);
}

inline std::string width_name(const testing::TestParamInfo<simd::Width> &info) {
  return simd::name(info.param);
}

}  // namespace stats_test
