// Principal coordinates and heatmaps of the distance matrices: the numbers
// from the engine's ordination, the drawings from its export subsystem.
#include "pictures.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "export.h"
#include "ordination.h"

namespace run {

namespace {

using exports::number_text;
using exports::table_field;

// The full square matrix, row by row, from the packed pairs.
std::vector<double> square(const std::vector<double> &packed, std::size_t n) {
  // The zeros stay on the diagonal, the distance of a population to itself; the loop fills only
  // the pairs i < j and mirrors them.
  std::vector<double> full(n * n, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      full[i * n + j] = full[j * n + i] = packed[pair_index(i, j, n)];
  return full;
}

std::string percent(double share) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %%", 100 * share);
  return text;
}

// One row a population. The names must stand in the order of pcoa.coordinates, since both are read
// by the same k; with 2 axes the header is population, axis1, axis2.
std::string coordinates_table(const ordination::Coordinates &pcoa,
                              const std::vector<std::string> &names) {
  exports::Table table{{"population"}, {}};
  for (std::size_t axis = 0; axis < pcoa.axes; ++axis)
    table.header.push_back("axis" + std::to_string(axis + 1));
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::vector<std::string> row{table_field(names[k])};
    for (double value : pcoa.coordinates[k]) row.push_back(number_text(value));
    table.rows.push_back(std::move(row));
  }
  return exports::table_text(table);
}

std::string eigenvalues_table(const ordination::Coordinates &pcoa) {
  const auto shares = ordination::relative_eigenvalues(pcoa.eigenvalues);
  const auto totals = ordination::cumulative(shares);
  exports::Table table{{"axis", "eigenvalue", "relative", "cumulative"}, {}};
  // The shares and their running totals are read by the same index as the eigenvalues, so the
  // three columns of a row belong to one axis.
  for (std::size_t axis = 0; axis < shares.size(); ++axis)
    table.rows.push_back({std::to_string(axis + 1), number_text(pcoa.eigenvalues[axis]),
                          number_text(shares[axis]), number_text(totals[axis])});
  return exports::table_text(table);
}

// "3 negative eigenvalues (the most negative -0.0534); Cailliez's correction
// adds 0.0312"
std::string negatives_text(const ordination::Coordinates &pcoa, ordination::Correction correction) {
  // Without negative eigenvalues the text names no correction, even when the settings ask for one.
  if (pcoa.negatives == 0) return "no negative eigenvalue";
  std::string text = std::to_string(pcoa.negatives) + " negative eigenvalue" +
                     (pcoa.negatives == 1 ? "" : "s") + " (the most negative " +
                     number_text(pcoa.most_negative) + ")";
  // Lingoes' method adds twice its constant to the squared distances, Cailliez's adds its constant
  // to the distances themselves: a constant of 0.01 is told as 0.02 in the first case and as 0.01
  // in the second.
  if (correction == ordination::Correction::lingoes)
    text += "; Lingoes' correction adds " + number_text(2 * pcoa.constant) +
            " to each squared distance";
  else if (correction == ordination::Correction::cailliez)
    text += "; Cailliez's correction adds " + number_text(pcoa.constant) + " to each distance";
  return text;
}

// An axis past the last eigenvalue is labelled 0.00 %, so plot_of() can ask for two axes whatever
// the ordination found.
std::string axis_name(std::size_t axis, const std::vector<double> &shares) {
  return "Axis " + std::to_string(axis + 1) + " (" +
         percent(axis < shares.size() ? shares[axis] : 0) + ")";
}

exports::OrdinationPlot plot_of(const ordination::Coordinates &pcoa,
                                const std::vector<std::string> &names, const Distance_stage &kind,
                                const std::string &note) {
  const auto shares = ordination::relative_eigenvalues(pcoa.eigenvalues);
  exports::OrdinationPlot plot{"Principal coordinates, " + std::string(kind.title),
                               std::string(kind.name) + ".tsv: " + std::to_string(names.size()) +
                                   " populations; " + note,
                               names,
                               {},
                               {},
                               axis_name(0, shares),
                               axis_name(1, shares)};
  // With one axis every point gets y 0, and with none x is 0 too, so no row is read past its end.
  for (const auto &row : pcoa.coordinates) {
    plot.x.push_back(pcoa.axes > 0 ? row[0] : 0);
    plot.y.push_back(pcoa.axes > 1 ? row[1] : 0);
  }
  return plot;
}

void add_ordination(const Settings &settings, Results &results, const DistanceResult &distance,
                    const std::vector<std::string> &names, bool drawn,
                    std::vector<OutputFile> &files, std::vector<std::string> &notes) {
  const std::string name = distance.kind->name;
  ordination::Coordinates pcoa;
  // A matrix the ordination refuses with std::invalid_argument becomes a warning under the
  // distance's name: it gets no tables, no plot and no note, and the run goes on. Other exceptions
  // pass through to the caller.
  try {
    pcoa = ordination::principal_coordinates(square(distance.values, names.size()), names.size(),
                                             settings.correction);
  } catch (const std::invalid_argument &error) {
    results.warnings.add(name, std::string("no principal coordinates: ") + error.what());
    return;
  }
  const std::string note = negatives_text(pcoa, settings.correction);
  // For a distance ds with 3 axes this is "ds", a tab and "3 axes; no negative eigenvalue"; the
  // part after the semicolon also goes into the plot.
  notes.push_back(name + "\t" + std::to_string(pcoa.axes) + " axes; " + note);
  files.push_back({name + "_pcoa.tsv", coordinates_table(pcoa, names)});
  files.push_back({name + "_pcoa_eigenvalues.tsv", eigenvalues_table(pcoa)});
  if (drawn)
    files.push_back(
        {name + "_pcoa.svg", exports::ordination_svg(plot_of(pcoa, names, *distance.kind, note))});
}

void add_heatmap(const DistanceResult &distance, const std::vector<std::string> &names,
                 const TipOrders &orders, std::vector<OutputFile> &files) {
  const std::size_t n = names.size();
  const std::string name = distance.kind->name;
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  std::string told = "in the data file's order";
  // A tree's tips replace the whole order. They must be indices below n, as they go into names and
  // full unchecked.
  if (const auto found = orders.find(name); found != orders.end()) {
    order = found->second.tips;
    told = "in the order of the " + found->second.tree + " tree's tips";
  }
  exports::Heatmap heatmap{std::string(distance.kind->title),
                           name + ".tsv: " + std::to_string(n) + " populations " + told,
                           {},
                           {}};
  const auto full = square(distance.values, n);
  // Rows and columns follow the same order, so the picture stays symmetric with its zeros on the
  // diagonal. With 3 populations in the order 2, 0, 1 the first row takes elements 8, 6 and 7 of
  // full.
  for (auto row : order) {
    heatmap.names.push_back(names[row]);
    for (auto column : order) heatmap.values.push_back(full[row * n + column]);
  }
  files.push_back({name + "_heatmap.svg", exports::heatmap_svg(heatmap)});
}

}  // namespace

void add_distance_pictures(const Settings &settings, Results &results,
                           const std::vector<std::string> &names, bool drawn,
                           const TipOrders &orders, std::vector<OutputFile> &files) {
  // The calls change only the warnings and ordination_notes of results, so walking its distances
  // stays valid. The heatmap needs no ordination, so a matrix that was refused one is still drawn.
  for (const auto &distance : results.distances) {
    add_ordination(settings, results, distance, names, drawn, files, results.ordination_notes);
    if (drawn) add_heatmap(distance, names, orders, files);
  }
}

}  // namespace run
