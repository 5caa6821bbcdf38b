// From allele tallies to the text of a pelmor data file: a comment block
// that says where the data came from and what was left out, "#P" with the
// population names, "#M" with the number of monomorphic loci, and one "@L"
// block per polymorphic locus with the allele frequencies and the number of
// typed genes of every population.
#include "pelmor_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace pelmor_file {

namespace {

// Reasons listed in one note before the rest is only counted.
constexpr std::size_t listed_shortfalls = 10;

using data_file::append_frequency;
using data_file::comment_safe;
using data_file::title_safe;

// Both indices count in file order, not by position in plan.populations, and neither is checked.
// The reference lives as long as data.
const genepop::Locus_tally &tally(const genepop::Genotypes &data, std::size_t population,
                                  std::size_t locus) {
  return data.populations[population].loci[locus];
}

// Looks just at the populations it is given, so the same test serves the whole file in usable_loci
// and the written populations in drop_short_loci. The result keeps their order; an empty one means
// that none of them falls short.
std::vector<Shortfall> shortfalls_of_locus(const genepop::Genotypes &data, std::size_t locus,
                                           const std::vector<std::size_t> &populations) {
  std::vector<Shortfall> found;
  for (std::size_t population : populations) {
    std::uint64_t genes = tally(data, population, locus).genes;
    if (genes < min_genes) found.push_back({population, locus, genes});
  }
  return found;
}

std::vector<std::size_t> all_populations(const genepop::Genotypes &data) {
  std::vector<std::size_t> populations(data.populations.size());
  for (std::size_t p = 0; p < populations.size(); ++p) populations[p] = p;
  return populations;
}

// The loci typed well enough somewhere; the others are left out in any mode.
std::vector<std::size_t> usable_loci(const genepop::Genotypes &data, Plan &plan) {
  std::vector<std::size_t> usable;
  const std::vector<std::size_t> everyone = all_populations(data);
  for (std::size_t locus = 0; locus < data.loci.size(); ++locus) {
    std::vector<Shortfall> short_in = shortfalls_of_locus(data, locus, everyone);
    // With three populations, typed genes of 0, 1 and 0 make three shortfalls out of three and the
    // locus goes. With 0, 1 and 8 it stays usable for now, and the later steps decide whether the
    // locus or the two short populations are left out.
    if (short_in.size() == everyone.size())
      plan.left_out_loci.push_back({locus, true, std::move(short_in)});
    else
      usable.push_back(locus);
  }
  return usable;
}

// Measures each population against the usable loci alone. A locus typed nowhere would otherwise
// count against every population and leave none. One shortfall is enough to leave a population
// out, but the loop goes on through the other loci so that the note can list them all.
void drop_short_populations(const genepop::Genotypes &data, const std::vector<std::size_t> &loci,
                            Plan &plan) {
  for (std::size_t population = 0; population < data.populations.size(); ++population) {
    std::vector<Shortfall> short_at;
    for (std::size_t locus : loci) {
      std::uint64_t genes = tally(data, population, locus).genes;
      if (genes < min_genes) short_at.push_back({population, locus, genes});
    }
    if (short_at.empty())
      plan.populations.push_back(population);
    else
      plan.left_out_populations.push_back({population, std::move(short_at)});
  }
}

// One short population is enough to lose a locus here. It reads plan.populations, which must be
// settled first: after drop_short_populations no written population is short at these loci, so all
// of them are kept.
std::vector<std::size_t> drop_short_loci(const genepop::Genotypes &data,
                                         const std::vector<std::size_t> &loci, Plan &plan) {
  std::vector<std::size_t> kept;
  for (std::size_t locus : loci) {
    std::vector<Shortfall> short_in = shortfalls_of_locus(data, locus, plan.populations);
    if (short_in.empty())
      kept.push_back(locus);
    else
      plan.left_out_loci.push_back({locus, false, std::move(short_in)});
  }
  // Loci short everywhere were appended earlier by usable_loci. If those are loci 1 and 4 and
  // locus 2 is added here, the list 1, 4, 2 becomes 1, 2, 4, so the notes follow the file.
  std::sort(plan.left_out_loci.begin(), plan.left_out_loci.end(),
            [](const Left_out_locus &a, const Left_out_locus &b) { return a.locus < b.locus; });
  return kept;
}

// A locus is monomorphic when every typed gene of the written populations
// carries one allele; pelmor then only counts it.
void classify(const genepop::Genotypes &data, std::size_t locus, Plan &plan) {
  std::vector<std::uint16_t> codes;
  for (std::size_t population : plan.populations)
    for (const genepop::Allele_count &allele : tally(data, population, locus).alleles)
      codes.push_back(allele.code);
  // unique removes only neighbouring repeats, so the sort must come first; write_block also relies
  // on it for its binary search. Tallies of 124, 120 and 124, 118 give 118, 120, 124.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  // A kept locus has typed genes in each written population, so there is at least one code. The
  // list is empty only when no population is left, and check_limits then throws before the block
  // is used.
  if (codes.size() == 1)
    plan.monomorphic.push_back({locus, codes.front()});
  else
    plan.blocks.push_back({locus, std::move(codes)});
}

// Needs the final names and the classified loci, so it runs last in plan_conversion. An empty plan
// is refused first, with its own explanation. Loci left out do not count towards the limit.
void check_limits(const Plan &plan) {
  if (plan.populations.empty())
    throw Limit_error(
        "no population is left: every population lacks typed genes at some locus "
        "(without --drop-population the loci are left out instead)");
  data_file::check_populations(plan.names,
                               "shorten the names of the Pop lines or of the first individuals");
  data_file::check_loci(plan.blocks.size() + plan.monomorphic.size(), "");
}

// The number counts from 1 over the whole file, including populations left out, and the name is
// the one before any suffix. The Pop line tells apart two populations of the same name.
std::string population_label(const genepop::Genotypes &data, std::size_t population) {
  return "population " + std::to_string(population + 1) + " (" + population_name(data, population) +
         ", Pop on line " + std::to_string(data.populations[population].pop_line) + ")";
}

// Meant for shortfalls alone: the singular "gene" is right because 1 is the only count between
// none and the 2 that are needed.
std::string genes_phrase(std::uint64_t genes) {
  return genes == 0 ? "no typed gene"
                    : "only " + std::to_string(genes) + " typed gene (pelmor needs 2)";
}

// With 13 shortfalls the first 10 are described and the text ends in "; and 3 more". With exactly
// 10 nothing is added.
template <typename Describe>
std::string listed(const std::vector<Shortfall> &shortfalls, Describe describe) {
  std::string text;
  for (std::size_t i = 0; i < shortfalls.size() && i < listed_shortfalls; ++i) {
    if (i > 0) text += "; ";
    text += describe(shortfalls[i]);
  }
  if (shortfalls.size() > listed_shortfalls)
    text += "; and " + std::to_string(shortfalls.size() - listed_shortfalls) + " more";
  return text;
}

std::string locus_note(const genepop::Genotypes &data, const Left_out_locus &left_out) {
  std::string text = "locus " + data.loci[left_out.locus].name + " left out: ";
  // No population is named when all fall short. Counts of 0, 0, 0 read "no typed gene in any
  // population", while 0, 1, 0 read "fewer than 2 typed genes in every population".
  if (left_out.short_everywhere) {
    bool none_typed = std::all_of(left_out.shortfalls.begin(), left_out.shortfalls.end(),
                                  [](const Shortfall &s) { return s.genes == 0; });
    return text + (none_typed ? "no typed gene in any population"
                              : "fewer than 2 typed genes in every population");
  }
  return text + listed(left_out.shortfalls, [&](const Shortfall &s) {
           return genes_phrase(s.genes) + " in " + population_label(data, s.population);
         });
}

std::string population_note(const genepop::Genotypes &data, const Left_out_population &left_out) {
  return population_label(data, left_out.population) +
         " left out: " + listed(left_out.shortfalls, [&](const Shortfall &s) {
           return genes_phrase(s.genes) + " at locus " + data.loci[s.locus].name;
         });
}

// Gives back the leading zeros that the number lost: code 45 is "045" at a locus with 3 digits per
// gene and "45" with 2. Codes end at 999, so the buffer has room.
std::string allele_text(std::uint16_t code, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*u", digits, static_cast<unsigned>(code));
  return text;
}

// How the written populations got their names: from their Pop lines
// ("Pop Borgou") or, for a bare "Pop", from their first individuals.
std::string naming(const genepop::Genotypes &data, const Plan &plan) {
  // Adds each comparison as 0 or 1, over the written populations only.
  std::size_t named = 0;
  for (std::size_t population : plan.populations)
    named += !data.populations[population].name.empty();
  if (named == plan.populations.size()) return "each named on its Pop line";
  if (named == 0) return "each named after its first individual";
  return std::to_string(named) +
         " named on their Pop lines, the others after their first individual";
}

std::size_t individuals_written(const genepop::Genotypes &data, const Plan &plan) {
  std::size_t individuals = 0;
  for (std::size_t population : plan.populations)
    individuals += data.populations[population].individuals;
  return individuals;
}

void write_comment(std::string &out, const genepop::Genotypes &data, const Plan &plan,
                   std::string_view source) {
  // The comment opened here is closed by the last text this function appends, so further lines
  // must go between them. The title and the source name come from outside and could hold the mark
  // that ends a comment, hence comment_safe.
  out += "/* pelmor data file converted by pelmor-genepop from the GENEPOP file " +
         comment_safe(source) + "\n";
  out += "   GENEPOP title: " + comment_safe(data.title) + "\n";
  out += "   " + std::to_string(plan.populations.size()) + " populations (" +
         std::to_string(individuals_written(data, plan)) + " individuals), " + naming(data, plan) +
         "; " + std::to_string(plan.left_out_populations.size()) + " left out\n";
  // The three counts add up to the loci of the source, for instance 12 = 8 + 3 + 1, since the plan
  // puts a locus in exactly one of the lists.
  out += "   " + std::to_string(data.loci.size()) +
         " loci in the source: " + std::to_string(plan.blocks.size()) + " written as blocks, " +
         std::to_string(plan.monomorphic.size()) + " monomorphic (counted in #M), " +
         std::to_string(plan.left_out_loci.size()) + " left out\n";
  if (!plan.monomorphic.empty()) {
    std::vector<std::string> items;
    for (const Monomorphic &locus : plan.monomorphic)
      items.push_back(data.loci[locus.locus].name + " (allele " +
                      allele_text(locus.code, data.loci[locus.locus].digits_per_gene()) + ")");
    data_file::append_wrapped(out, "monomorphic:", items);
  }
  // The same notes that convert_text hands to the user, here without the "note: " prefix.
  for (const std::string &note : notes(data, plan)) out += "   " + comment_safe(note) + "\n";
  for (const std::string &rename : plan.renamed) out += "   " + comment_safe(rename) + "\n";
  out +=
      "   alleles in increasing code order, named in #A; the allele code 0 (gene not typed) is not "
      "counted;\n";
  out += "   frequency = allele count / genes typed in the population at the locus;\n";
  out +=
      "   sample size = genes typed (2 per diploid individual typed at both genes, 1 per haploid "
      "one) */\n";
}

// The order of block.codes sets the columns, in #A and in every row below it. A row holds one
// frequency per code and then the number of typed genes.
void write_block(std::string &out, const genepop::Genotypes &data, const Plan &plan,
                 const Block &block) {
  const genepop::Locus &locus = data.loci[block.locus];
  out += "@L " + title_safe(locus.name) + "\n#A = (";
  for (std::size_t a = 0; a < block.codes.size(); ++a) {
    if (a > 0) out += ',';
    out += allele_text(block.codes[a], locus.digits_per_gene());
  }
  out += ")\n";
  std::vector<std::uint64_t> counts(block.codes.size());
  for (std::size_t population : plan.populations) {
    const genepop::Locus_tally &genes = tally(data, population, block.locus);
    // The vector is reused from row to row. Without the reset, an allele absent from this
    // population would keep the count of the one before.
    std::fill(counts.begin(), counts.end(), 0);
    for (const genepop::Allele_count &allele : genes.alleles) {
      // The search finds the code itself, because classify gathered the codes from these same
      // populations. With codes 118, 120, 124 and a tally of 124 four times and 120 six times, the
      // counts become 0, 6, 4 out of 10 genes.
      auto at = std::lower_bound(block.codes.begin(), block.codes.end(), allele.code);
      counts[static_cast<std::size_t>(at - block.codes.begin())] = allele.count;
    }
    for (std::uint64_t count : counts) {
      // The divisor is not zero: a population written at this locus has at least min_genes typed
      // genes.
      append_frequency(out, count, genes.genes);
      out += ' ';
    }
    out += std::to_string(genes.genes);
    out += '\n';
  }
}

// pelmor tells populations apart by their rows alone, but a user reading a
// tree with two "Borgou" leaves could not: a repeated name gets a suffix.
void name_populations(const genepop::Genotypes &data, Plan &plan) {
  for (std::size_t population : plan.populations)
    plan.names.push_back(population_name(data, population));
  data_file::make_unique(plan.names, [&](std::size_t i, const std::string &old_name,
                                         const std::string &new_name) {
    // Names were pushed in the order of plan.populations, so position i in one list is position i
    // in the other.
    plan.renamed.push_back(population_label(data, plan.populations[i]) + " renamed " + new_name +
                           ": the name " + old_name + " is taken by an earlier population");
  });
}

}  // namespace

// Each step builds on the one before: loci typed nowhere go first, then populations if asked, then
// loci still short. If one of three populations is untyped at one of five loci, the default writes
// three populations at four loci, and drop_population two populations at five.
Plan plan_conversion(const genepop::Genotypes &data, const Options &options) {
  Plan plan;
  std::vector<std::size_t> loci = usable_loci(data, plan);
  if (options.drop_population)
    drop_short_populations(data, loci, plan);
  else
    plan.populations = all_populations(data);
  loci = drop_short_loci(data, loci, plan);
  // Comes after the populations are settled, since a locus can become monomorphic when the one
  // population carrying its second allele is left out.
  for (std::size_t locus : loci) classify(data, locus, plan);
  name_populations(data, plan);
  check_limits(plan);
  return plan;
}

std::vector<std::string> notes(const genepop::Genotypes &data, const Plan &plan) {
  std::vector<std::string> lines;
  for (const Left_out_population &population : plan.left_out_populations)
    lines.push_back(population_note(data, population));
  for (const Left_out_locus &locus : plan.left_out_loci) lines.push_back(locus_note(data, locus));
  return lines;
}

// Where neither the Pop line nor the first individual gives a name, the third population of the
// file becomes "pop3". Names may repeat here; name_populations makes the written ones unique.
std::string population_name(const genepop::Genotypes &data, std::size_t population) {
  const genepop::Population &read = data.populations[population];
  const std::string &name = read.name.empty() ? read.first_individual : read.name;
  if (name.empty()) return "pop" + std::to_string(population + 1);
  return data_file::list_safe(name);
}

// Fills one row per population of the file, written or not, and then corrects those that the plan
// keeps.
std::vector<missing::Row> missing_rows(const genepop::Genotypes &data, const Plan &plan) {
  std::vector<missing::Row> rows;
  for (std::size_t p = 0; p < data.populations.size(); ++p) {
    const genepop::Population &population = data.populations[p];
    // Every row starts as left out by --drop-population, the one option that removes populations;
    // the loop at the end clears this for those written.
    missing::Row row{population_name(data, p), population.individuals, 0, 0, 0,
                     "--drop-population"};
    for (std::size_t locus = 0; locus < data.loci.size(); ++locus) {
      // Counts the genes that full typing would give: 20 individuals add 40 at a diploid locus and
      // 20 at a haploid one. Loci left out of the data file are included.
      row.genes += population.individuals * (data.loci[locus].diploid() ? 2 : 1);
      row.called += population.loci[locus].genes;
      row.short_units += population.loci[locus].genes < min_genes;
    }
    rows.push_back(std::move(row));
  }
  for (std::size_t k = 0; k < plan.populations.size(); ++k) {
    // Rows go by file order and names by position in the plan. If populations 0 and 2 are written,
    // rows[2] takes names[1], which may carry a suffix.
    rows[plan.populations[k]].population = plan.names[k];
    rows[plan.populations[k]].left_out.clear();
  }
  return rows;
}

// The plan must come from this same data, as its indices are used unchecked. Blocks follow the
// locus order of the file, because plan_conversion classifies the loci in that order.
std::string write_pelmor(const genepop::Genotypes &data, const Plan &plan,
                         std::string_view source_name) {
  std::string out;
  write_comment(out, data, plan, source_name);
  data_file::append_populations(out, plan.names);
  out += "#M = " + std::to_string(plan.monomorphic.size()) + "\n";
  for (const Block &block : plan.blocks) write_block(out, data, plan, block);
  return out;
}

}  // namespace pelmor_file
