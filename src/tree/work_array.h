// The work arrays of one call of a tree stage: zero-filled, taken through
// the allocation seam and released on every path that leaves the call.
#pragma once

#include <cstddef>

#include "diag.h"
#include "memory.h"
#include "records.h"

namespace tree {

// A work array of one call of a tree stage; allocate answers false when the
// block cannot be had, and the caller reports it with the line of its own
// check.
template <typename T>
using WorkArray = mem::Block<T>;

// Branches of an unrooted tree over n OTUs; a list over fewer than two OTUs
// is empty, as the data store allocates it.
constexpr long branch_count(long number_otus) { return number_otus >= 2 ? 2 * number_otus - 3 : 0; }

// Pairs of a packed matrix over n items, in a width that cannot wrap.
constexpr long comparison_count(long number_otus) { return number_otus * (number_otus - 1) / 2; }

// A warning of the pair at `element` of the packed matrix.
inline void warn_at_pair(const char *module, const diag::Message &message, std::size_t element) {
  diag::Record record = diag::record_of(module, message.code, diag::Form::warning, message.text);
  record.pair = static_cast<long>(element);
  diag::report(std::move(record));
}

// The distance checks both builders make, each with its own messages: one
// warning per negative element before anything is allocated ...
inline void warn_negative(const char *module, const Utmtx *dst, const diag::Message &detected) {
  for (std::size_t element = 0; element < dst->size; ++element)
    if (dst->data[element] < 0) warn_at_pair(module, detected, element);
}

// ... and the working copy, each pair (i, j) handed to `store` in packed
// order: a negative distance is clustered as 0, the largest distance is kept
// but warned about, as its sums and averages can overflow to infinity.
template <typename Store>
void copy_distances(const char *module, const Utmtx *dst, Count number_otus,
                    const diag::Message &converted, const diag::Message &too_large, Store store) {
  const size_r *element = dst->data;
  for (std::size_t i = 0; i + 1 < number_otus; ++i)
    for (std::size_t j = i + 1; j < number_otus; ++j, ++element) {
      const size_r value = *element;
      if (value < 0) {
        warn_at_pair(module, converted, static_cast<std::size_t>(element - dst->data));
        store(i, j, size_r{0});
        continue;
      }
      store(i, j, value);
      if (value == MAXDISTANCE)
        warn_at_pair(module, too_large, static_cast<std::size_t>(element - dst->data));
    }
}

}  // namespace tree
