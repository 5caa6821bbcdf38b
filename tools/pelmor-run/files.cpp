// The tables, PHYLIP matrices, trees and drawings of a run, and its summary.
#include "files.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "export.h"
#include "genotypes.h"
#include "pictures.h"

namespace run {

namespace {

using exports::number_text;
using exports::table_field;

// The tables, matrices and NEXUS files use these converted names; the tree files start from the
// raw names in the results.
std::vector<std::string> utf8_names(const Results &results) {
  std::vector<std::string> names;
  for (const auto &name : results.names) names.push_back(exports::utf8_name(name));
  return names;
}

// The populations that share a name with an earlier one, as "NAME (2 and 5)".
std::vector<std::string> repeated_names(const std::vector<std::string> &names) {
  // Gathers the numbers, from 1, of all populations under each name, so that the second pass can
  // list them in the order of the populations.
  std::map<std::string, std::vector<std::size_t>> numbers;
  for (std::size_t k = 0; k < names.size(); ++k) numbers[names[k]].push_back(k + 1);
  std::vector<std::string> repeated;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const auto &found = numbers[names[k]];
    // A shared name is written once, when the loop stands at its first population; names held by a
    // single population are skipped.
    if (found.size() < 2 || found.front() != k + 1) continue;
    std::string list;
    // The last number is joined by " and ", those before it by commas: 2, 5 and 7.
    for (std::size_t at = 0; at < found.size(); ++at)
      list += (at == 0 ? "" : at + 1 == found.size() ? " and " : ", ") + std::to_string(found[at]);
    repeated.push_back("'" + names[k] + "' (populations " + list + ")");
  }
  return repeated;
}

// The share of the total diversity that lies between populations: Ht 0.5 and Hs 0.4 give 0.2. An
// Ht of 0, or one that is NaN, fails the comparison and gives NaN instead of a division by zero.
double gst_of(double ht, double hs) { return ht > 0 ? (ht - hs) / ht : std::nan(""); }

// The results hold variances, so the standard error is derived here, as it is again in the
// summary.
std::string heterozygosity_table(const Results &results, const std::vector<std::string> &names) {
  exports::Table table{{"population", "heterozygosity", "se"}, {}};
  for (std::size_t k = 0; k < names.size(); ++k)
    table.rows.push_back({table_field(names[k]), number_text(results.heterozygosity[k]),
                          number_text(standard_error(results.variance[k]))});
  return exports::table_text(table);
}

// The first row is all loci together; with -g a row per registered locus
// follows, a locus without diversity (Ht 0) marked monomorphic.
// With a bootstrap, the intervals of Gst, Ht and Hs over all loci follow
// in the first row, nan in the loci's.
std::string gst_table(const Settings &settings, const Results &results) {
  // These five columns are fixed. The interval columns are appended behind them, and the code that
  // fills them counts on starting at index 5.
  exports::Table table{{"locus", "gst", "ht", "hs", "monomorphic"}, {}};
  const bool intervals = !results.overall.empty();
  if (intervals)
    for (const char *name : {"gst", "ht", "hs"})
      for (const char *column : {"_boot_se", "_lo", "_hi"})
        table.header.push_back(name + std::string(column));
  // With intervals, the row is first padded with "nan" to the width of the header, so every row
  // has the same number of fields; the all-loci row gets its numbers afterwards.
  const auto row = [&](const std::string &name, double ht, double hs) {
    table.rows.push_back({table_field(exports::utf8_name(name)), number_text(gst_of(ht, hs)),
                          number_text(ht), number_text(hs), ht == 0 ? "TRUE" : "FALSE"});
    if (intervals) table.rows.back().resize(table.header.size(), "nan");
  };
  row("all loci", results.ht, results.hs);
  if (intervals) {
    // The intervals are stored as Ht, Hs, Gst but the header runs Gst, Ht, Hs, hence the indexes
    // 2, 0, 1. The inner order (standard error, low, high) must also match the header's suffixes.
    // All nine values go into the first row, which has to exist by now.
    std::size_t column = 5;
    for (std::size_t k : {2u, 0u, 1u})  // Gst, Ht, Hs
      for (double value :
           {results.overall[k].standard_error, results.overall[k].low, results.overall[k].high})
        table.rows.front()[column++] = number_text(value);
  }
  // The loci come after the all-loci row because the intervals are written into the front row.
  if (settings.per_locus)
    for (const auto &locus : results.loci) row(locus.title, locus.ht, locus.hs);
  return exports::table_text(table);
}

// Wraps the packed triangle without copying it. The const_cast is there because Utmtx holds a
// plain pointer; whoever receives the view must not write through it, and the vector must outlive
// it.
Utmtx packed(const std::vector<double> &values, std::size_t populations) {
  return Utmtx{static_cast<Count>(values.size()), const_cast<double *>(values.data()),
               static_cast<Count>(populations), nullptr};
}

// One line per pair of populations, with the columns of all distances side by side; 4 populations
// give 6 lines. A distance adds its optional columns only when it has the values for them.
std::string pairs_table(const Results &results, const std::vector<std::string> &names) {
  exports::Table table{{"pair", "population1", "population2"}, {}};
  for (const auto &distance : results.distances) {
    // The tests and their order here must stay the same as in the loop that fills the rows, or
    // values would land under the wrong headings.
    table.header.push_back(distance.kind->name);
    if (!distance.errors.empty()) table.header.push_back(std::string(distance.kind->name) + "_se");
    if (!distance.intervals.empty())
      for (const char *column : {"_boot_se", "_lo", "_hi"})
        table.header.push_back(distance.kind->name + std::string(column));
    if (!distance.jackknife_errors.empty())
      table.header.push_back(distance.kind->name + std::string("_jack_se"));
  }
  const std::size_t n = names.size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      std::vector<std::string> row{table_field(names[i] + " / " + names[j]), table_field(names[i]),
                                   table_field(names[j])};
      // The vectors of a distance, its errors and its intervals share one packed order, so a
      // single index serves them all. It is asked for with i below j.
      const std::size_t pair = pair_index(i, j, n);
      for (const auto &distance : results.distances) {
        row.push_back(number_text(distance.values[pair]));
        if (!distance.errors.empty()) row.push_back(number_text(distance.errors[pair]));
        if (!distance.intervals.empty()) {
          const bootstrap::Interval &interval = distance.intervals[pair];
          for (double value : {interval.standard_error, interval.low, interval.high})
            row.push_back(number_text(value));
        }
        if (!distance.jackknife_errors.empty())
          row.push_back(number_text(distance.jackknife_errors[pair]));
      }
      table.rows.push_back(std::move(row));
    }
  return exports::table_text(table);
}

// The labels must be those made from the same names in the same order, since row k pairs label k
// with name k.
std::string phylip_names_table(const std::vector<std::string> &labels,
                               const std::vector<std::string> &names) {
  exports::Table table{{"phylip_name", "population"}, {}};
  for (std::size_t k = 0; k < names.size(); ++k)
    table.rows.push_back({table_field(labels[k]), table_field(names[k])});
  return exports::table_text(table);
}

// The majority-rule consensus of the replicates' trees and its drawing,
// and on request the replicates' trees themselves.
// The drawing names the distance in the words of the tree's own drawing.
void add_consensus_files(const TreeResult &tree, const std::string &stem,
                         const std::string &distance, const exports::DrawingStyle &style,
                         std::vector<OutputFile> &files) {
  // The consensus is optional, and the replicates' trees are tested apart from it, so either can
  // be written without the other.
  if (tree.consensus) {
    files.push_back({stem + "_consensus.nwk", exports::newick(*tree.consensus) + "\n"});
    // The caption is built by hand, not from a file name, and the flag set below marks the drawing
    // as a consensus.
    exports::DrawingCaption caption{stem + "_consensus.nwk", tree.method, distance, {}};
    caption.consensus = true;
    files.push_back({stem + "_consensus.svg", exports::svg(*tree.consensus, caption, style)});
  }
  if (tree.replicate_trees.empty()) return;
  // One tree per line, in the order of the replicates as stored.
  std::string lines;
  for (const auto &line : tree.replicate_trees) lines += line + "\n";
  files.push_back({stem + "_replicates.nwk", std::move(lines)});
}

// The tree as pelmor-tree shows pelmor's tree file of the same run: the
// same Newick text and the same drawing, captioned with that file's name.
// Returns the rooted tree, none when the tree has no Newick file.
std::optional<exports::RootedTree> add_tree_files(const TreeResult &tree, const Settings &settings,
                                                  Results &results,
                                                  std::vector<OutputFile> &files) {
  // The stem names this tree's files and its warnings, as in ds_nj for ds_nj.nwk and ds_nj.svg.
  const std::string stem = std::string(tree.kind->name) + "_" + tree_method_name(tree.method);
  // Otulist takes pointers to writable characters, so the names are copied first. The pointers
  // lead into those copies: raw must not grow or change once they are taken, and must live while
  // otus is in use.
  std::vector<std::string> raw = results.names;
  std::vector<char *> pointers;
  for (auto &name : raw) pointers.push_back(name.data());
  const Otulist otus{static_cast<Count>(raw.size()), pointers.data(), nullptr};
  // The root of a UPGMA tree is part of the method.
  const Tree_method method = tree.method;
  const exports::RootChoice root =
      method == Tree_method::upgma ? exports::RootChoice{} : settings.root;
  exports::TreeFile file;
  // A tree that cannot be made into a tree file costs a warning and its own files, and the run
  // goes on with the others. A root that does not fit, below, stops the run, because it comes from
  // the user's --root option.
  try {
    file = exports::tree_file_of_branches(tree.branches, otus,
                                          static_cast<Count>(settings.replicates));
  } catch (const exports::InputError &error) {
    results.warnings.add(stem, std::string("no Newick file and no drawing: ") + error.what());
    return {};
  }
  exports::RootedTree rooted;
  try {
    rooted = exports::root_tree(file, method, root);
  } catch (const exports::InputError &error) {
    throw RunError(stem + " tree: --root " + settings.root_text + ": " + error.what());
  }
  // A distance pelmor has no tree file of is named by its own file.
  const std::string caption =
      tree.kind->file_stem != nullptr
          ? std::string(tree.kind->file_stem) + tree_method_name(tree.method) + ".tre"
          : stem + ".nwk";
  // Everything that can fail with an InputError is handled above, so no file of a tree is added
  // before its rooting has succeeded.
  files.push_back({stem + ".nwk", exports::newick(rooted) + "\n"});
  // The caption's distance comes from the file name passed in. For a distance without a pelmor
  // file stem the title replaces it, and the consensus drawing is then given the same words.
  auto drawing = exports::caption_of_tree_file(caption, method, root);
  if (tree.kind->file_stem == nullptr) drawing.distance = tree.kind->title;
  files.push_back({stem + ".svg", exports::svg(rooted, drawing, settings.style)});
  add_consensus_files(tree, stem, drawing.distance, settings.style, files);
  return rooted;
}

// The populations in the order of the tree's tips, for the heatmap.
TipOrder tip_order(const TreeResult &tree, const exports::RootedTree &rooted) {
  // The tips are the nodes without children, met in preorder, which is their order down the drawn
  // tree. Otu numbers count from 1 and tip indexes from 0, hence the subtraction.
  TipOrder order{tree.method == Tree_method::upgma ? "UPGMA" : "neighbor-joining", {}};
  for (auto at : rooted.preorder())
    if (rooted.nodes[at].children.empty()) order.tips.push_back(rooted.nodes[at].otu - 1);
  return order;
}

// The data file as the user finds it after the run: a data file converted
// from genotypes is in the output folder.
std::string shown_data_file(const Settings &settings) {
  // Sums files merged are one genome's sums, however many files held them.
  if (!settings.sums.empty()) return "genome-block sums";
  // A run on a data file shows the path it was given; a converted genotype file is shown by its
  // place in the output folder, so the path still leads somewhere after the run.
  return settings.input.empty() ? settings.data_file : settings.out_dir + "/" + converted_name;
}

// D.nex: the populations, the matrix of distance D and its trees.
std::string nexus_file(
    const Settings &settings, const DistanceResult &distance, const std::vector<std::string> &names,
    const std::vector<std::pair<const TreeResult *, exports::RootedTree>> &trees) {
  // Trees are matched to the distance by the address of its kind, so both must point to the same
  // table entry. The list holds pointers to the rooted trees of the caller, which must stay in
  // place until the text is made.
  std::vector<exports::NexusTree> of_distance;
  for (const auto &[tree, rooted] : trees)
    if (tree->kind == distance.kind)
      of_distance.push_back({tree_method_name(tree->method), &rooted});
  const std::string title = std::string("pelmor-run ") + PELMOR_RUN_VERSION + ": " +
                            distance.kind->title + " (" + distance.kind->name + ") of " +
                            shown_data_file(settings);
  return exports::nexus(names, packed(distance.values, names.size()), of_distance, title);
}

}  // namespace

// Besides returning the files, this adds warnings to the results, so it has to run before
// summary_text if the summary is to show them.
std::vector<OutputFile> result_files(const Settings &settings, Results &results) {
  const auto names = utf8_names(results);
  std::vector<OutputFile> files;
  files.push_back({"heterozygosity.tsv", heterozygosity_table(results, names)});
  files.push_back({"gst.tsv", gst_table(settings, results)});

  // D.phy holds the unique ten-character names PHYLIP's own programs need;
  // D_relaxed.phy, on request, the full names for readers of relaxed PHYLIP.
  const auto repeated = repeated_names(names);
  // Repeated names rule out PHYLIP matrices and trees, where a name is the sole key to a
  // population; the tables are still written.
  const bool phylip = repeated.empty();
  const auto labels = exports::phylip_strict_names(names);
  const auto full_labels = exports::phylip_full_names(names);
  // Full names can clash after conversion although the originals differ, as "Oak Hill" and
  // "Oak_Hill" do, so uniqueness is tested again on the converted names. The strict files do not
  // depend on this test.
  const bool relaxed = settings.phylip_relaxed && phylip && repeated_names(full_labels).empty();
  // Both warnings concern matrices, so a run without distances gives neither. Repeated names are
  // reported first and alone, since they already exclude the relaxed matrix.
  if (!results.distances.empty() && !repeated.empty())
    results.warnings.add(
        "data file", "repeated population names: no PHYLIP matrix, no Newick file and no drawing");
  else if (!results.distances.empty() && settings.phylip_relaxed && !relaxed)
    results.warnings.add("data file",
                         "names that differ only in blanks and '_': no relaxed PHYLIP matrix");

  const std::size_t n = names.size();
  // The square table is written for each distance; the PHYLIP forms and the standard errors follow
  // only where the names or the method allow them.
  for (const auto &distance : results.distances) {
    const std::string name = distance.kind->name;
    files.push_back(
        {name + ".tsv", exports::table_text(exports::square_table(names, packed(distance.values, n),
                                                                  "population"))});
    if (phylip)
      files.push_back({name + ".phy", exports::phylip_matrix(labels, packed(distance.values, n))});
    if (relaxed)
      files.push_back(
          {name + "_relaxed.phy", exports::phylip_matrix(full_labels, packed(distance.values, n))});
    if (!distance.errors.empty())
      files.push_back({name + "_se.tsv",
                       exports::table_text(exports::square_table(names, packed(distance.errors, n),
                                                                 "population"))});
  }
  if (!results.distances.empty()) files.push_back({"pairs.tsv", pairs_table(results, names)});
  if (!results.distances.empty() && phylip)
    files.push_back({"phylip_names.tsv", phylip_names_table(labels, names)});
  TipOrders orders;
  // With repeated names the run ends here without trees or NEXUS files. The pictures are still
  // asked for, with an empty set of tip orders and the flag false.
  if (!repeated.empty()) {
    add_distance_pictures(settings, results, names, false, orders, files);
    return files;
  }
  // Holds pointers into results.trees, so that vector must not grow or be reordered before the
  // NEXUS files are written.
  std::vector<std::pair<const TreeResult *, exports::RootedTree>> trees;
  for (const auto &tree : results.trees)
    if (auto rooted = add_tree_files(tree, settings, results, files)) {
      // The first tree of a distance that yields files sets its heatmap order; later ones leave it
      // alone. This has to come before the next line, which moves the rooted tree away.
      if (orders.count(tree.kind->name) == 0) orders[tree.kind->name] = tip_order(tree, *rooted);
      trees.emplace_back(&tree, std::move(*rooted));
    }
  // Waits until all trees are rooted, because one NEXUS file gathers every tree of its distance. A
  // distance without trees still gets a file with its matrix.
  for (const auto &distance : results.distances)
    files.push_back(
        {std::string(distance.kind->name) + ".nex", nexus_file(settings, distance, names, trees)});
  add_distance_pictures(settings, results, names, true, orders, files);
  return files;
}

namespace {

// The pelmor run of the same numbers and support counts, when pelmor has
// every distance chosen.
std::string pelmor_command(const Settings &settings) {
  // One distance without a pelmor option is enough to give up the whole command, and the text
  // returned then names that distance. Otherwise the options follow the order of the settings,
  // with -tu for UPGMA and -tn for the other method.
  std::string options;
  for (const Distance_stage *kind : settings.distances) {
    if (kind->pelmor_option == nullptr)
      return std::string("none: pelmor has no distance ") + kind->name;
    options += std::string(" ") + kind->pelmor_option;
  }
  for (const auto method : settings.trees)
    options += method == Tree_method::upgma ? " -tu" : " -tn";
  if (settings.per_locus) options += " -g";
  return "echo y | pelmor -o" + options + " -r" + std::to_string(settings.replicates) + " -s" +
         std::to_string(settings.seed) + " -f" + shown_data_file(settings);
}

// Each line is a label, a tab and a value. Lines for genotype input, sums files and blocks appear
// only in runs that have them.
std::string settings_lines(const Settings &settings, const Results &results) {
  const Sizes &s = results.sizes;
  std::string distances, trees;
  for (const Distance_stage *kind : settings.distances)
    distances += (distances.empty() ? "" : ", ") + std::string(kind->name);
  for (const auto method : settings.trees)
    trees += (trees.empty() ? "" : ", ") + std::string(tree_method_name(method));
  // The loci without a block of their own: 10 loci with 8 registered leave 2. The subtraction is
  // unsigned, so the registered count must not exceed the total.
  const unsigned monomorphic = unsigned{s.number_loci} - s.number_registered_loci;
  std::string text;
  if (!settings.input.empty())
    text += "genotype file\t" + settings.input + " (" + settings.input_kind + ")\n";
  if (!settings.sums.empty()) {
    text += "sums files\t";
    // The last file is recognised by its address, which works only because the loop takes
    // references, not copies. It ends the line; the others are followed by a comma.
    for (const auto &file : settings.sums)
      text += file + (&file == &settings.sums.back() ? "\n" : ", ");
  } else {
    text += "data file\t" + shown_data_file(settings) + "\n";
  }
  text += "populations\t" + std::to_string(s.number_populations) + "\n";
  // A run over genome blocks describes itself in its own lines, so the counts of loci and alleles
  // are left out there.
  if (results.blocks.empty()) {
    text += "loci\t" + std::to_string(s.number_loci) + " (" +
            std::to_string(s.number_registered_loci) + " with a locus block, " +
            std::to_string(monomorphic) + " monomorphic)\n";
    text += "largest number of alleles\t" + std::to_string(s.max_number_alleles) + "\n";
  }
  for (const auto &line : results.blocks) text += line + "\n";
  text += "distances\t" + distances + "\n";
  text += "trees\t" + (trees.empty() ? std::string("none") : trees) + "\n";
  text += "bootstrap\t" + std::to_string(settings.replicates) + " replicates, seed " +
          std::to_string(settings.seed) + "\n";
  text +=
      "as pelmor\t" +
      (results.blocks.empty() ? pelmor_command(settings) : "none: pelmor has no genome blocks") +
      "\n";
  text += std::string("per-locus Gst\t") + (settings.per_locus ? "yes" : "no") + "\n";
  // The remark that UPGMA trees keep their root is dropped when the root choice is of the file
  // kind, as nothing is then overridden.
  text +=
      "root\t" + settings.root_text +
      (settings.root.kind == exports::RootChoice::Kind::file ? "" : " (UPGMA trees keep theirs)") +
      "\n";
  text +=
      std::string("PCoA correction\t") + ordination::correction_name(settings.correction) + "\n";
  for (const auto &note : results.ordination_notes) text += "PCoA " + note + "\n";
  text += std::string("PHYLIP names\t10 characters, in phylip_names.tsv") +
          (settings.phylip_relaxed ? "; full names in D_relaxed.phy" : "") + "\n";
  text += "output folder\t" + settings.out_dir + "\n";
  // Explains results that are absent by nature: a distance needs two populations and a tree three.
  // The second note is given only if trees were asked for.
  if (s.number_populations < 2)
    text += "note\tone population: no distances\n";
  else if (s.number_populations < 3 && !settings.trees.empty())
    text += "note\ttwo populations: no trees\n";
  return text;
}

// Uses the same derivations as the tables, so the numbers here agree with heterozygosity.tsv and
// the first row of gst.tsv.
std::string statistics_lines(const Results &results) {
  std::string text = "\nAverage heterozygosity and its standard error\n";
  for (std::size_t k = 0; k < results.names.size(); ++k)
    text += "  " + exports::utf8_name(results.names[k]) + "\t" +
            number_text(results.heterozygosity[k]) + " \u00b1 " +
            number_text(standard_error(results.variance[k])) + "\n";
  text += "\nGene differentiation over all loci\n";
  text += "  Gst " + number_text(gst_of(results.ht, results.hs)) + "  Ht " +
          number_text(results.ht) + "  Hs " + number_text(results.hs) + "\n";
  if (!results.overall.empty()) {
    text += "  bootstrap standard error and 2.5 % to 97.5 % percentiles:";
    // The labels follow the stored order of the intervals, while the loop prints Gst first through
    // the indexes 2, 0, 1. A change of the stored order has to be made here and in gst_table
    // alike.
    const char *names[3] = {"Ht", "Hs", "Gst"};
    for (std::size_t k : {2u, 0u, 1u}) {
      const auto &interval = results.overall[k];
      text += std::string("  ") + names[k] + " " + number_text(interval.standard_error) + " (" +
              number_text(interval.low) + " to " + number_text(interval.high) + ")";
    }
    text += "\n";
  }
  return text;
}

}  // namespace

// The caller passes the names of the files without the summary itself, which is appended as the
// last entry. Warnings must be complete by now, as they are printed from the results as they
// stand.
std::string summary_text(const Settings &settings, const Results &results,
                         const std::vector<std::string> &file_names) {
  std::string text = std::string("pelmor-run ") + PELMOR_RUN_VERSION + "\n\n" +
                     settings_lines(settings, results) + statistics_lines(results);
  // Present only when a genotype file was converted and left lines to show; the warnings section
  // below is printed even when empty, with "none".
  if (!results.conversion.empty()) {
    text += "\nConversion of the genotype file\n";
    for (const auto &line : results.conversion) text += "  " + line + "\n";
  }
  text += "\nWarnings\n";
  if (results.warnings.all().empty()) text += "  none\n";
  for (const auto &warning : results.warnings.all()) text += "  " + warning_line(warning) + "\n";
  text += "\nFiles\n";
  for (const auto &name : file_names) text += "  " + name + "\n";
  text += "  summary.txt\n";
  return text;
}

}  // namespace run
