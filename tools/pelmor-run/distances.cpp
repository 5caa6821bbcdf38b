// The engine's distances with pelmor-run's words for them. A distance the
// engine gains is offered at once; a line here gives it its title.
#include "distances.h"

#include <cstring>

namespace run {

namespace {

struct Words {
  const char *name;
  const char *title;
  const char *pelmor_name;
  const char *pelmor_option;
  bool standard_errors;
};

// Rows are matched to the engine's table by name, so their order is free and the engine's order
// decides what is offered.
constexpr Words words[] = {
    {"ds", "Nei's standard genetic distance", "std", "-ds", true},
    {"da", "DA distance (Nei, Tajima and Tateno)", "da", "-da", false},
    {"nei72", "Nei's 1972 distance", nullptr, nullptr, false},
    {"dm", "Nei's minimum distance", nullptr, nullptr, false},
    {"chord", "Cavalli-Sforza and Edwards' chord distance", nullptr, nullptr, false},
    {"reynolds", "Reynolds, Weir and Cockerham's distance", nullptr, nullptr, false},
    {"edwards", "Edwards' angular distance", nullptr, nullptr, false},
    {"rogers", "Rogers' distance", nullptr, nullptr, false},
    {"provesti", "Prevosti's distance", nullptr, nullptr, false},
};

// A distance without a row here still works: its name serves as its title, and it has no pelmor
// names and no standard errors.
DistanceKind kind_of(const Distance_stage &stage) {
  for (const Words &word : words)
    if (std::strcmp(word.name, stage.name) == 0)
      return {&stage, stage.name, word.title, word.pelmor_name, word.pelmor_option, word.standard_errors};
  return {&stage, stage.name, stage.name, nullptr, nullptr, false};
}

}  // namespace

const std::vector<DistanceKind> &distance_table() {
  // Built once, at the first call. The entries keep pointers into the engine's table, which must
  // therefore live as long as this one.
  static const std::vector<DistanceKind> table = [] {
    std::size_t count = 0;
    const Distance_stage *stages = distance_stages(&count);
    std::vector<DistanceKind> kinds;
    for (std::size_t k = 0; k < count; ++k) kinds.push_back(kind_of(stages[k]));
    return kinds;
  }();
  return table;
}

// Compares the whole name, case included, and gives null for an unknown one. The pointer stays
// valid, since the table does not change once built.
const DistanceKind *find_distance(std::string_view name) {
  for (const auto &kind : distance_table())
    if (name == kind.name) return &kind;
  return nullptr;
}

// The lookup is dereferenced at once, so the kind must carry a name the bootstrap knows.
const bootstrap::Distance &bootstrap_distance(const DistanceKind &kind) {
  return *bootstrap::distance_named(kind.name);
}

}  // namespace run
