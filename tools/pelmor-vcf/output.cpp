// The text of the data file pelmor-vcf writes.
#include "output.h"

#include <algorithm>

#include "data_file.h"

namespace vcf_output {

namespace {

using data_file::comment_safe;
using data_file::counted;

std::string left_out(std::uint64_t number, const std::string &reason) {
  return std::to_string(number) + " " + reason;
}

void write_comment(std::string &out, const Source &source,
                   const vcf_convert::Conversion &conversion) {
  const vcf_convert::Samples &samples = conversion.samples;
  std::size_t mapped = 0;
  // `kept` holds indices into `per_population`, so samples of populations left out are not counted
  // here.
  for (std::size_t p : samples.kept) mapped += samples.per_population[p];
  out += "/* pelmor data file converted by pelmor-vcf from the VCF file " +
         comment_safe(source.input) + "\n";
  out += "   population map " + comment_safe(source.popmap) + ": " +
         counted(source.names.size(), "population", "populations") + " of " +
         counted(mapped, "sample", "samples") + " of the VCF;\n";
  out += "   " + counted(samples.ignored, "sample", "samples") +
         " of the VCF not in the map (ignored), " +
         counted(samples.missing.size(), "sample", "samples") + " of the map not in the VCF\n";
  std::vector<std::string> sizes;
  // `names` and `kept` run in parallel, while `per_population` is indexed through `kept`: with
  // kept = {0, 2}, names[1] is paired with per_population[2], not per_population[1].
  for (std::size_t p = 0; p < source.names.size(); ++p)
    sizes.push_back(source.names[p] + " " +
                    std::to_string(samples.per_population[samples.kept[p]]));
  data_file::append_wrapped(out, "samples per population:", sizes);
  if (!source.left_out.empty()) {
    std::vector<std::string> left_out;
    for (const std::string &item : source.left_out) left_out.push_back(comment_safe(item));
    data_file::append_wrapped(out, "populations left out:", left_out);
  }
  const std::vector<std::string> filters = source.settings->filter_options();
  if (filters.empty()) {
    out += "   filters: none\n";
  } else {
    std::string line = "   filters:";
    for (const std::string &filter : filters) line += " " + filter;
    out += comment_safe(line) + "\n";
  }
  out += "   " + comment_safe(summary(conversion, *source.settings)) + "\n";
  // Monomorphic loci get no block. This number has to agree with the #M line and with the loci
  // that write_data_file skips, so all three ask the conversion or its loci.
  const std::size_t monomorphic = conversion.monomorphic();
  out += "   " + counted(conversion.loci.size(), "locus", "loci") +
         " written: " + std::to_string(conversion.loci.size() - monomorphic) + " as blocks, " +
         std::to_string(monomorphic) + " monomorphic (counted in #M)\n";
  for (const std::string &rename : source.renamed) out += "   " + comment_safe(rename) + "\n";
  out += "   each site a locus named by its ID, or CHROM_POS when it has none;\n";
  out +=
      "   alleles in VCF order (REF, then ALT), named in #A; an allele no population carries is "
      "left out;\n";
  out += "   frequency = allele count / called alleles of the population at the site;\n";
  out +=
      "   sample size = called alleles (GT of any ploidy; a missing allele . is not counted) */\n";
}

// Appends one locus: its name, its alleles, then one row per population with the frequencies in
// the order of #A and the called alleles last. `populations` must be the number the locus was
// counted for, because the rows are found by position alone.
void write_block(std::string &out, const vcf_site::Locus &locus, std::size_t populations) {
  out += "@L " + locus.name + "\n#A = (";
  for (std::size_t a = 0; a < locus.alleles.size(); ++a) {
    if (a > 0) out += ',';
    out += locus.alleles[a];
  }
  out += ")\n";
  const std::size_t alleles = locus.alleles.size();
  for (std::size_t population = 0; population < populations; ++population) {
    const std::uint32_t called = locus.called[population];
    for (std::size_t a = 0; a < alleles; ++a) {
      // The counts lie in one flat array, population after population: with 3 alleles, allele 1 of
      // population 2 is at 2 * 3 + 1 = 7.
      data_file::append_frequency(out, locus.counts[population * alleles + a], called);
      out += ' ';
    }
    out += std::to_string(called);
    out += '\n';
  }
}

}  // namespace

// A filter's count is named only when that filter was asked for, so a zero shows that it ran and
// removed nothing. The count of sites with too few called alleles is always given, as that rule
// needs no option.
std::string summary(const vcf_convert::Conversion &conversion,
                    const vcf_settings::Settings &settings) {
  const vcf_convert::Counters &c = conversion.counters;
  std::vector<std::string> reasons;
  if (settings.pass) reasons.push_back(left_out(c.failed_pass, "not PASS"));
  if (settings.biallelic) reasons.push_back(left_out(c.not_biallelic, "not biallelic"));
  if (settings.snps) reasons.push_back(left_out(c.not_snp, "not SNPs"));
  std::string few =
      left_out(c.too_few_called, "with fewer than 2 called alleles in some population");
  // The first such site is named only when there is one, for `first_too_few` has no site to tell
  // of otherwise.
  if (c.too_few_called > 0) few += " (the first at " + c.first_too_few + ")";
  reasons.push_back(few);
  if (settings.min_maf > 0) reasons.push_back(left_out(c.below_maf, "below --min-maf"));
  if (settings.thin > 0) reasons.push_back(left_out(c.thinned, "by --thin"));
  if (settings.max_loci > 0) reasons.push_back(left_out(c.not_drawn, "not drawn by --max-loci"));
  std::string text = counted(c.read, "site", "sites") + " read; left out: ";
  for (std::size_t i = 0; i < reasons.size(); ++i) text += (i > 0 ? ", " : "") + reasons[i];
  return text;
}

// The empty case is refused first, with the summary in the message so that the user sees which
// filter took the sites. Otherwise the count goes to the shared check with advice on options that
// reduce it; monomorphic loci are included in that count.
void check_loci(const vcf_convert::Conversion &conversion, const vcf_settings::Settings &settings) {
  if (conversion.loci.empty())
    throw data_file::Limit_error("no site is left to write (" + summary(conversion, settings) +
                                 ")");
  data_file::check_loci(
      conversion.loci.size(),
      " after filtering: keep fewer with --thin BP (one site per BP bases) or --max-loci N "
      "(a random subset of N)");
}

std::vector<std::string> write_data_file(const Source &source,
                                         const vcf_convert::Conversion &conversion,
                                         pool::Pool &threads) {
  // The blocks are written in runs of loci, one thread each, kept in file
  // order: formatting the frequencies is most of the writing.
  const std::vector<vcf_site::Locus> &loci = conversion.loci;
  // At most one run per thread, and no more than one per 256 loci, so that small files are not
  // split: 1000 loci on 8 threads give min(8, 3) = 3 runs, and fewer than 512 loci give one.
  const std::size_t runs =
      std::max<std::size_t>(1,
                            std::min<std::size_t>(std::max(1u, threads.size()), loci.size() / 256));
  // Rounded up so that the runs cover every locus: 1000 loci in 3 runs have length 334, and the
  // last run takes the 332 that remain.
  const std::size_t run_length = (loci.size() + runs - 1) / runs;
  // Piece 0 is the head and piece 1 + run the blocks of that run. The vector gets its full size
  // now because `head` and the tasks refer to its elements, which must not move.
  std::vector<std::string> pieces(1 + runs);
  std::string &head = pieces[0];
  write_comment(head, source, conversion);
  data_file::append_populations(head, source.names);
  head += "#M = " + std::to_string(conversion.monomorphic()) + "\n";
  // Each task appends to its own piece only, so no lock is needed. The tasks refer to local
  // variables, so all of them must have ended before `pieces` is returned.
  threads.run(runs, [&](std::size_t run) {
    const std::size_t end = std::min(loci.size(), (run + 1) * run_length);
    for (std::size_t i = run * run_length; i < end; ++i)
      if (!loci[i].monomorphic()) write_block(pieces[1 + run], loci[i], source.names.size());
  });
  return pieces;
}

}  // namespace vcf_output
