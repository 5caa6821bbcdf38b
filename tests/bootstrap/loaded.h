// The records of a data file as run control has them after the summary:
// scanned, allocated, loaded, equal weights and the heterozygosities. Shared
// by the bootstrap's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "input.h"
#include "stats.h"
#include "store.h"

inline std::string fixture(const char *name) { return std::string(PELMOR_FIXTURES) + "/" + name; }

struct Loaded : Records {
  explicit Loaded(const std::string &file) {
    Sizes s;
    EXPECT_EQ(getnum(file.c_str(), &s.max_number_alleles, &s.number_loci, &s.number_populations,
                     &s.number_registered_loci, &s.size_population_names),
              0);
    s.derive();
    EXPECT_EQ(allocate(s), 0);
    EXPECT_EQ(prepgn(file.c_str(), &loci, &poplist, s.max_number_alleles, s.number_populations,
                     s.number_registered_loci, s.size_population_names),
              0);
    EXPECT_EQ(stewgt(s.number_registered_loci, &wgt_loci), 0);
    EXPECT_EQ(htrzgs(&htrzgsty, &loci, s.number_loci, s.number_populations,
                     s.number_registered_loci, &wgt_loci),
              0);
  }
};
