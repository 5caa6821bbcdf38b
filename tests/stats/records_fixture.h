// The records of one run, allocated by the data store and filled by hand,
// and the small data set most statistics tests work on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "records.h"
#include "stats.h"
#include "store.h"

namespace stats_test {

struct Records : ::Records {
  Count number_loci, number_populations, number_registered_loci;

  Records(Count loci_count, Count populations, Count registered)
      : number_loci(loci_count),
        number_populations(populations),
        number_registered_loci(registered) {
    EXPECT_EQ(allocate(Sizes::of(loci_count, populations, registered, 0)), 0);
  }

  Locdata &locus(Count index) { return loci.locus[index]; }

  // J of each population at one locus.
  void set_estimates(Count index, std::initializer_list<double> estimates) {
    Count population = 0;
    for (double estimate : estimates)
      locus(index).population[population++].unbiased_estimate_sum_square = estimate;
  }
  void set_products(Count index, std::initializer_list<double> products) {
    store_pairs(pairwise_of(*locus(index).sum_product), 0, products.begin(), products.size());
  }
  void set_root_products(Count index, std::initializer_list<double> products) {
    store_pairs(pairwise_of(*locus(index).sum_square_root_product), 0, products.begin(),
                products.size());
  }
  void set_weights(std::initializer_list<Count> weights) {
    std::copy(weights.begin(), weights.end(), wgt_loci.data);
  }
  void set_means(std::initializer_list<double> means) {
    std::copy(means.begin(), means.end(), htrzgsty.mean->data);
  }
  void set_variances(std::initializer_list<double> variances) {
    std::copy(variances.begin(), variances.end(), htrzgsty.variance->data);
  }
};

// Three populations, two registered loci and one monomorphic locus. The
// sums are those of these frequencies (sample sizes in brackets):
//   locus 1: (0.6 0.4)[10]  (0.2 0.8)[20]  (0.5 0.5)[16]
//   locus 2: (0.5 0.3 0.2)[12]  (0.1 0.6 0.3)[8]  (0 0.25 0.75)[10]
// each formed as the loading pass forms it. Without another number of loci
// the third locus is the monomorphic one.
struct ThreePopulations : Records {
  explicit ThreePopulations(Count loci_count = 3) : Records(loci_count, 3, 2) {
    locus(0).diversity = 0.49111111111111105;
    locus(0).mean_diversity = 0.43333333333333324;
    set_estimates(0, {0.46666666666666667, 0.66315789473684228, 0.46666666666666667});
    set_products(0, {0.44000000000000006, 0.5, 0.5});
    set_root_products(0, {0.91209558646301359, 0.99493615300512395, 0.94868329805051377});
    locus(1).diversity = 0.63944444444444448;
    locus(1).mean_diversity = 0.51166666666666671;
    set_estimates(1, {0.32363636363636367, 0.38285714285714284, 0.58333333333333337});
    set_products(1, {0.28999999999999998, 0.22500000000000003, 0.375});
    set_root_products(1, {0.89281984074022525, 0.66115961337332474, 0.86163998364599859});
    set_weights({1, 1});
  }
};

// The weight vectors of `replicates` bootstrap replicates drawn from
// `seed`, zeros and repeats included.
struct BootstrapWeights {
  std::vector<Count> data;
  std::vector<Tvcdata> vectors;
  BootstrapWeights(std::int16_t seed, Count replicates, Count registered, Count number_loci)
      : data(std::size_t{replicates} * registered), vectors(replicates) {
    for (Count r = 0; r < replicates; ++r) {
      vectors[r] = Tvcdata{registered, data.data() + r * registered, nullptr};
      rsmplc(&seed, number_loci, registered, &vectors[r]);
    }
  }
};

inline std::string warning(const char *message) {
  return std::string("\n Run-Time Warning: ") + message + "\n";
}

inline std::string error(const char *message) {
  return std::string("\n Run-Time Error: ") + message + "\n";
}

// Exactly `count` file-and-line errors of a module, whatever their lines.
inline bool file_line_errors(const std::string &text, const char *module, int count = 1) {
  const std::string head = std::string("\n Run-Time Error: File(") + module + ") Line(";
  std::size_t at = 0;
  for (int error = 0; error < count; ++error) {
    if (text.compare(at, head.size(), head) != 0) return false;
    at += head.size();
    const std::size_t digits = text.find_first_not_of("0123456789", at);
    if (digits == at || digits == std::string::npos) return false;
    at = digits;
    if (text.compare(at, 2, ")\n") != 0) return false;
    at += 2;
  }
  return at == text.size();
}

}  // namespace stats_test
