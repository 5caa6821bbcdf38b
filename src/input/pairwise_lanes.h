// The pairwise sums of one locus from its columns, for `lanes` pairs (a, b),
// (a, b + 1), ... side by side. Included once per instruction set, inside a
// namespace that first defines the vector type `Lanes` of `lanes` doubles and
// its correctly rounded square root `root`, with PAIRWISE_LANES_TARGET the
// attribute that compiles a function for that instruction set (GCC and clang
// alike); the arithmetic of each lane is
// that of one pair in the plain loop: the product x_aj x_bj, then each sum
// plus the product (or its root), for j = 0 ... k - 1, from 0.
//
// No include guard: it is meant to be included more than once.

// `vectors` groups of lanes for the pairs (a, b) ... (a, b + vectors x lanes
// - 1), of which the first `count` are stored as the pairs from `pair` on of
// `products` and `roots`.
template <int vectors>
PAIRWISE_LANES_TARGET [[gnu::always_inline]] inline void sum_group(
    const size_r *columns, std::size_t stride, std::size_t a, std::size_t b, Count number_alleles,
    std::size_t count, const Pairwise<size_r> &products, const Pairwise<size_r> &roots,
    std::size_t pair) {
  Lanes product_sum[vectors];
  Lanes root_sum[vectors];
  for (int v = 0; v < vectors; ++v) product_sum[v] = root_sum[v] = Lanes{};
  for (Count allele = 0; allele < number_alleles; ++allele) {
    const size_r *column = columns + stride * allele;
    const size_r x_a = column[a];
    for (int v = 0; v < vectors; ++v) {
      Lanes x_b;
      std::memcpy(&x_b, column + b + std::size_t{lanes} * v, sizeof x_b);
      const Lanes product = x_a * x_b;
      product_sum[v] = product_sum[v] + product;
      root_sum[v] = root_sum[v] + root(product);
    }
  }
  size_r values[vectors * lanes];
  std::memcpy(values, product_sum, sizeof values);
  store_pairs(products, pair, values, count);
  std::memcpy(values, root_sum, sizeof values);
  store_pairs(roots, pair, values, count);
}

// The pairs in packed order: those of population a are (a, a + 1) ...
// (a, P - 1), one after the other.
PAIRWISE_LANES_TARGET inline void sum_pairs(const size_r *columns, std::size_t stride,
                                            Count number_populations, Count number_alleles,
                                            const Pairwise<size_r> &products,
                                            const Pairwise<size_r> &roots) {
  constexpr std::size_t group = 4 * lanes;
  std::size_t pair = 0;
  for (std::size_t a = 0; a + 1 < number_populations; ++a) {
    std::size_t b = a + 1;
    for (; b + group <= number_populations; b += group, pair += group)
      sum_group<4>(columns, stride, a, b, number_alleles, group, products, roots, pair);
    // The last few pairs of a: the lanes past P - 1 read the zeros after
    // the column and are not stored.
    for (; b < number_populations; b += lanes) {
      const std::size_t count = std::min<std::size_t>(lanes, number_populations - b);
      sum_group<1>(columns, stride, a, b, number_alleles, count, products, roots, pair);
      pair += count;
    }
  }
}
