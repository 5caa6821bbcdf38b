/*
 * Gathers the diagnostic records of the run's stages into a list of warnings and writes each as
 * one line. A record's code is looked up in a table that gives its text, the place it is told
 * under and the subjects to search the evidence for; an unlisted code keeps its own message.
 * Records with the same place and text end in one warning, which collects whether the observed
 * data showed it, in how many replicates it came up, the subjects concerned and the actions taken.
 * warning_line then puts these parts together.
 */
#include "warnings.h"

#include <algorithm>
#include <string_view>

#include "export.h"

namespace run {

// Its code is in the table below, so a warning made from it takes the table's text and is told
// under the average heterozygosity, whatever the place.
diag::Record negative_variance_found() {
  return diag::record_of("pelmor-run", diag::Code::negative_heterozygosity_variance,
                         diag::Form::warning,
                         "pelmor-run: negative variance of an average heterozygosity");
}

// Records of one fact share its text, each adding what was done about it.
struct KnownMessage {
  // What a fact is told under: the stage that printed it, the distance
  // whose values it concerns (whichever tree found it), or the
  // heterozygosities.
  enum class Scope { stage, distance, heterozygosity };
  // Which pairs or populations a fact concerns, as the evidence shows them.
  enum class Subjects {
    none,
    negative_distances,
    largest_distances,
    // Here the evidence shows the result, not the cause: a negative sampling variance has had its
    // standard error set to 0, so the pairs are found by an error of exactly 0.
    zero_errors,
    negative_variances,
    estimates_out_of_range
  };

  diag::Code code;
  Scope scope;
  Subjects subjects;
  const char *text;
  const char *observed_action;   // null: nothing to say
  const char *replicate_action;  // null: as on the observed data
};

namespace {

using Scope = KnownMessage::Scope;
using Subjects = KnownMessage::Subjects;

// So many subjects are named; the rest are counted.
constexpr std::size_t named_subjects = 3;

// Entries that share a text and a place fall into one warning and add their actions to it. Such
// entries must also have the same Subjects, since the warning marks the subjects already named by
// index alone, and an index means a pair for one kind and a population for another.
constexpr char negative_distances[] = "negative distances";
constexpr char set_to_zero[] = "set to 0 before the trees were built";
constexpr char largest_distances[] = "distances at the largest number, 1.7976931348623157e+308";
constexpr char kept_largest[] = "kept in the trees, whose sums of them may overflow to inf or nan";
constexpr char negative_variance[] = "negative variance";
constexpr char out_of_range[] =
    "unbiased estimates of the sum of squared allele frequencies outside 0 to 1";

using diag::Code;

// Both tree builders' records of the same fact share their entry.
constexpr KnownMessage known[] = {
    {Code::negative_distances, Scope::distance, Subjects::negative_distances, negative_distances,
     set_to_zero, nullptr},
    {Code::negative_distance_zeroed, Scope::distance, Subjects::negative_distances,
     negative_distances, set_to_zero, nullptr},
    {Code::complete_differentiation, Scope::distance, Subjects::largest_distances,
     largest_distances, "set there as the two populations share no allele at any locus counted",
     nullptr},
    {Code::complete_differentiation_errors, Scope::distance, Subjects::largest_distances,
     largest_distances, "their standard errors set to the same", nullptr},
    {Code::distances_too_large, Scope::distance, Subjects::largest_distances, largest_distances,
     kept_largest, nullptr},
    {Code::negative_heterozygosity_variance, Scope::heterozygosity, Subjects::negative_variances,
     negative_variance, "its standard error written as nan", nullptr},
    {Code::heterozygosity_variance_out_of_range, Scope::heterozygosity,
     Subjects::negative_variances, negative_variance, "taken as it is in the standard errors of ds",
     "not used by the replicates' distances"},
    {Code::negative_variance, Scope::distance, Subjects::zero_errors, "negative sampling variances",
     "their standard errors set to 0", nullptr},
    {Code::no_variance, Scope::distance, Subjects::none, "one locus only: no sampling variance",
     "no standard errors written", "not used by the replicates"},
    {Code::estimates_out_of_range, Scope::heterozygosity, Subjects::estimates_out_of_range,
     out_of_range, "used as they are", nullptr},
    {Code::no_heterozygosity_variance, Scope::heterozygosity, Subjects::none,
     "one locus only: no variance of the average heterozygosities",
     "their standard errors set to 0", "not used by the replicates"},
};

// The first entry with the record's code wins; null means that the code is not listed. The entry
// lives in the static table, so the pointer stays valid.
const KnownMessage *known_message(const diag::Record &record) {
  for (const KnownMessage &entry : known)
    if (record.code == entry.code) return &entry;
  return nullptr;
}

// Telling a fact under its distance lets the nj and the upgma tree of the same distance share one
// warning; under the stage each would have its own. A place without a distance falls back to the
// stage.
std::string where_of(const KnownMessage *entry, const Place &place) {
  if (entry == nullptr || entry->scope == Scope::stage) return place.where;
  if (entry->scope == Scope::heterozygosity) return "average heterozygosity";
  return place.distance.empty() ? place.where : place.distance;
}

// A population's name spelt in UTF-8, as every file of the run spells it.
std::string name(const Evidence &evidence, std::size_t k) {
  // Without a name the population is told by its number from 1: index 2 gives "population 3".
  if (evidence.names == nullptr || k >= evidence.names->size())
    return "population " + std::to_string(k + 1);
  return exports::utf8_name((*evidence.names)[k]);
}

// The pairs of a packed matrix whose value passes `test`, by their index.
template <typename Test>
std::vector<std::size_t> pairs(const Utmtx *matrix, Test test) {
  std::vector<std::size_t> found;
  if (matrix == nullptr || matrix->data == nullptr) return found;
  for (std::size_t pair = 0; pair < matrix->size; ++pair)
    if (test(matrix->data[pair])) found.push_back(pair);
  return found;
}

// "A / B": the pair of the packed matrix's index.
std::string pair_name(const Evidence &evidence, std::size_t pair) {
  const std::size_t n = evidence.names != nullptr ? evidence.names->size() : 0;
  // The matrix lists the pairs row by row, and row i of n populations has n - 1 - i of them. With
  // populations A to D and pair 4, the first row of 3 is taken off, which leaves i = 1 and pair =
  // 1, less than the next row's 2: the result is "B / D".
  std::size_t i = 0, row = n > 0 ? n - 1 : 0;
  while (i + 1 < n && pair >= row) pair -= row--, ++i;
  return name(evidence, i) + " / " + name(evidence, i + 1 + pair);
}

std::vector<std::size_t> negative_variances(const Evidence &evidence) {
  std::vector<std::size_t> found;
  if (evidence.heterozygosity == nullptr || evidence.heterozygosity->variance == nullptr)
    return found;
  const Rvcdata &variance = *evidence.heterozygosity->variance;
  for (std::size_t k = 0; k < variance.size; ++k)
    if (variance.data[k] < 0) found.push_back(k);
  return found;
}

// The first locus speaks for all: the index arithmetic below relies on each locus having as many
// populations.
std::size_t population_count(const Evidence &evidence) {
  return evidence.loci != nullptr && evidence.loci->size > 0 ? evidence.loci->locus[0].size : 0;
}

// Each population at each locus whose estimate J lies outside [0, 1], as
// locus * populations + population.
std::vector<std::size_t> estimates_out_of_range(const Evidence &evidence) {
  std::vector<std::size_t> found;
  if (evidence.loci == nullptr || evidence.loci->locus == nullptr) return found;
  const std::size_t populations = population_count(evidence);
  for (std::size_t i = 0; i < evidence.loci->size; ++i) {
    const Popdata *population = evidence.loci->locus[i].population;
    for (std::size_t k = 0; population != nullptr && k < populations; ++k) {
      const size_r estimate = population[k].unbiased_estimate_sum_square;
      if (estimate < 0 || estimate > 1) found.push_back(i * populations + k);
    }
  }
  return found;
}

// "Oak at Adh".
std::string estimate_name(const Evidence &evidence, std::size_t index) {
  // Undoes the index made by estimates_out_of_range: with 5 populations, index 17 is locus 3 and
  // population 2, both from 0. The maximum with 1 keeps a count of zero out of the division.
  const std::size_t populations = std::max<std::size_t>(1, population_count(evidence));
  const std::size_t locus = index / populations;
  const std::string title = evidence.titles != nullptr && locus < evidence.titles->size()
                                ? (*evidence.titles)[locus]
                                : "locus " + std::to_string(locus + 1);
  return name(evidence, index % populations) + " at " + title;
}

// What an index means depends on the kind: a pair, a population, or a locus and population
// together. subject_name must therefore get the same kind as the search that found the index.
std::vector<std::size_t> subjects_of(Subjects subjects, const Evidence &evidence) {
  switch (subjects) {
    case Subjects::negative_distances:
      return pairs(evidence.distances, [](size_r d) { return d < 0; });
    case Subjects::largest_distances:
      return pairs(evidence.distances, [](size_r d) { return d == MAXDISTANCE; });
    case Subjects::zero_errors: return pairs(evidence.errors, [](size_r e) { return e == 0; });
    case Subjects::negative_variances: return negative_variances(evidence);
    case Subjects::estimates_out_of_range: return estimates_out_of_range(evidence);
    case Subjects::none: break;
  }
  return {};
}

std::string subject_name(Subjects subjects, const Evidence &evidence, std::size_t index) {
  switch (subjects) {
    case Subjects::negative_variances: return name(evidence, index);
    case Subjects::estimates_out_of_range: return estimate_name(evidence, index);
    default: return pair_name(evidence, index);
  }
}

template <typename T>
void add_once(std::vector<T> &list, const T &item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// "in 12 of 300 bootstrap replicates of the nj tree and 3 of 300 of the
// upgma tree"; what `where` names already is not said again.
std::string replicate_counts(const std::string &where, const std::vector<ReplicateCount> &counts) {
  std::string text;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    std::string of_what = counts[k].of_what;
    // With where "ds" and of_what "ds, nj tree" only "nj tree" is left; the 2 stands for the comma
    // and the blank. The words "bootstrap replicates" are said for the first count only.
    if (of_what.compare(0, where.size() + 2, where + ", ") == 0)
      of_what = of_what.substr(where.size() + 2);
    text += k == 0 ? "in " : k + 1 == counts.size() ? " and " : ", ";
    text += std::to_string(counts[k].replicates) + " of " + std::to_string(counts[k].of);
    if (k == 0) text += " bootstrap replicates";
    if (of_what != where) text += " of the " + of_what;
  }
  return text;
}

}  // namespace

// New warnings go to the end, so they keep the order in which they were first found. The reference
// returned holds only until the next call, which may grow the list and move its elements.
Warning &Warnings::find(const std::string &where, const std::string &text) {
  for (auto &warning : warnings_)
    if (warning.where == where && warning.text == text) return warning;
  warnings_.push_back(Warning{where, text, {}, {}, false, {}, {}});
  return warnings_.back();
}

void Warnings::add(const std::string &where, const std::string &text) {
  find(where, text).observed = true;
}

namespace {

// What one message adds to its warning: the subjects the evidence shows,
// each named once, and what was done about it.
void told(Warning &warning, const KnownMessage &entry, const char *action,
          const Evidence &evidence) {
  if (action != nullptr) add_once(warning.actions, std::string(action));
  for (const std::size_t subject : subjects_of(entry.subjects, evidence)) {
    // The marks outlast the call, so a subject that many replicates report is named once. They
    // grow as needed, since a later replicate may concern a higher index.
    if (subject >= warning.seen.size()) warning.seen.resize(subject + 1);
    if (warning.seen[subject]) continue;
    warning.seen[subject] = true;
    warning.subjects.push_back(subject_name(entry.subjects, evidence, subject));
  }
}

// A stage reports some records once per pair or population concerned: the
// records of one check (its module and code, and its text where the code
// is a front end's own) are taken once per call, their subjects found once.
bool first_time(std::vector<const diag::Record *> &taken, const diag::Record &record) {
  // The list keeps pointers to the caller's records and must not outlive them.
  for (const diag::Record *seen : taken)
    if (std::string_view(seen->stage) == record.stage && seen->code == record.code &&
        seen->text == record.text)
      return false;
  taken.push_back(&record);
  return true;
}

bool told_as_warning(const diag::Record &record) {
  return record.severity() != diag::Severity::note;
}

}  // namespace

Warning &Warnings::fact(const Place &place, const diag::Record &record,
                        const KnownMessage *&entry) {
  // The entry is set in either case; null tells the caller that the code has no actions or
  // subjects to add.
  entry = known_message(record);
  return find(where_of(entry, place), entry != nullptr ? entry->text : diag::message_of(record));
}

void Warnings::add_records(const Place &place, const std::vector<diag::Record> &records,
                           const Evidence &evidence) {
  std::vector<const diag::Record *> taken;
  for (const diag::Record &record : records) {
    if (!told_as_warning(record) || !first_time(taken, record)) continue;
    const KnownMessage *entry;
    Warning &warning = fact(place, record, entry);
    warning.observed = true;
    if (entry != nullptr) told(warning, *entry, entry->observed_action, evidence);
  }
}

void Warnings::add_replicate(const Place &place, const std::vector<diag::Record> &records,
                             const Evidence &evidence, unsigned of) {
  // A fact counts once per replicate, however often the replicate reported
  // it and in however many records.
  std::vector<const diag::Record *> taken;
  std::vector<std::size_t> counted;
  for (const diag::Record &record : records) {
    if (!told_as_warning(record) || !first_time(taken, record)) continue;
    const KnownMessage *entry;
    Warning &warning = fact(place, record, entry);
    // The warning is remembered by its index, as a pointer would dangle once find makes the list
    // grow.
    const auto index = static_cast<std::size_t>(&warning - warnings_.data());
    if (std::find(counted.begin(), counted.end(), index) != counted.end()) continue;
    counted.push_back(index);
    // Each place has its own count, so the replicates of two trees are not mixed; the total is
    // taken from the call that starts the count.
    auto count = std::find_if(warning.counts.begin(), warning.counts.end(),
                              [&](const ReplicateCount &c) { return c.of_what == place.where; });
    if (count == warning.counts.end())
      count = warning.counts.insert(warning.counts.end(), {place.where, 0, of});
    ++count->replicates;
    if (entry != nullptr)
      told(warning, *entry,
           entry->replicate_action != nullptr ? entry->replicate_action : entry->observed_action,
           evidence);
  }
}

// Three subjects are named in full; five give "A, B, C and 2 more".
std::string subject_list(const std::vector<std::string> &subjects) {
  std::string text;
  const std::size_t named = std::min(subjects.size(), named_subjects);
  for (std::size_t k = 0; k < named; ++k) text += (k == 0 ? "" : ", ") + subjects[k];
  if (subjects.size() > named) text += " and " + std::to_string(subjects.size() - named) + " more";
  return text;
}

// A full line reads "ds: negative distances (Oak / Elm), in the observed data and in 12 of 300
// bootstrap replicates: set to 0 before the trees were built". Without counts the observed data
// are not mentioned, as the warning can then come only from them.
std::string warning_line(const Warning &warning) {
  std::string line = warning.where + ": " + warning.text;
  if (!warning.subjects.empty()) line += " (" + subject_list(warning.subjects) + ")";
  if (!warning.counts.empty())
    line += std::string(warning.observed ? ", in the observed data and " : ", ") +
            replicate_counts(warning.where, warning.counts);
  for (std::size_t k = 0; k < warning.actions.size(); ++k)
    line += (k == 0 ? ": " : "; ") + warning.actions[k];
  return line;
}

}  // namespace run
