// The text of the report. Numbers go through as_printed, so that a NaN
// reads the same on every CPU.
#include "report.h"

#include <cmath>
#include <ctime>

#include "control.h"
#include "diag.h"

namespace report {

namespace {

// Formats the report's text on a stdio stream that the caller opens and closes. The summary runs
// from header to heterozygosities to Gst, reading values already computed in the run's records.
// The distance sections hand a title and a packed matrix to prnutmtx. Both of them print the same
// matrix, run.dst, so each must be called while that matrix holds the distances its title names.
constexpr char MODULE[] = "PELMOR";

constexpr diag::Message neg_var{
    diag::Code::negative_heterozygosity_variance,
    "\r pelmor: negative variance for an average heterozygousity is detected\n"};
constexpr diag::Message neg_ht{diag::Code::negative_ht, "\r pelmor: negative ht is obtained\n"};

constexpr char title_std[] = "Standard genetic distances";
constexpr char title_stdse[] = "Standard error of standard genetic distances";
constexpr char title_da[] = "DA distances";

void write_header(std::FILE *report, const std::string &infile) {
  // ctime's text ends in its own newline, so a dated header is followed by a blank line; without a
  // clock reading the date is left out.
  std::time_t time_exe = std::time(nullptr);
  if (time_exe == static_cast<std::time_t>(-1))
    std::fprintf(report, " Input file: %s\n", infile.c_str());
  else
    std::fprintf(report, " Input file: %s at %s\n", infile.c_str(), std::ctime(&time_exe));
}

// The plus-minus sign is the single byte 0xF1 of code page 437.
void write_heterozygosities(std::FILE *report, const Records &run) {
  std::fputs("\n Average heterozygousity and its standard error\n", report);
  for (unsigned k = 0; k < run.sizes.number_populations; ++k) {
    const size_r mean = run.htrzgsty.mean->data[k];
    const size_r variance = run.htrzgsty.variance->data[k];
    // A negative variance has no real square root, so the mean is still printed, with n/a for its
    // error. A NaN fails this test and goes through the other branch.
    if (variance < 0) {
      DIAG_WARNING(neg_var);
      std::fprintf(report, "  (population %u) %s: %f \xF1 n/a\n", k + 1, run.poplist.name[k],
                   as_printed(mean));
    } else {
      std::fprintf(report, "  (population %u) %s: %f \xF1 %f\n", k + 1, run.poplist.name[k],
                   as_printed(mean), as_printed(std::sqrt(variance)));
    }
  }
}

void write_all_loci(std::FILE *report, const Diversity &all_loci) {
  const size_r ht = all_loci.ht;
  const size_r hs = all_loci.hs;
  // Gst is the share of Ht not found within populations: ht 0.5 and hs 0.4 give 0.2. Testing ht >
  // 0 first keeps the division from a zero ht; a NaN matches none of the three tests and writes
  // nothing.
  if (ht > 0)
    std::fprintf(report, "\n All loci  Gst %f Ht %f Hs %f\n", as_printed((ht - hs) / ht),
                 as_printed(ht), as_printed(hs));
  else if (ht == 0)
    std::fputs("\n Fail to obtain Gst since average Ht is zero\n", report);
  else if (ht < 0)
    DIAG_WARNING(neg_ht);
}

// The number printed is the position among the registered loci.
void write_each_locus(std::FILE *report, const Loclist &loci) {
  for (unsigned i = 0; i < loci.size; ++i) {
    const size_r ht = loci.locus[i].diversity;
    const size_r hs = loci.locus[i].mean_diversity;
    if (ht > 0)
      std::fprintf(report, " Locus %u  Gst %f Ht %f Hs %f\n", i + 1, as_printed((ht - hs) / ht),
                   as_printed(ht), as_printed(hs));
    else if (ht == 0)
      std::fprintf(report, " Locus %u  -- no diversity --\n", i + 1);
    else if (ht < 0)
      DIAG_WARNING(neg_ht);
  }
}

}  // namespace

void write_summary(std::FILE *report, const Records &run, const std::string &infile,
                   const Diversity &all_loci, bool per_locus) {
  write_header(report, infile);
  write_heterozygosities(report, run);
  write_all_loci(report, all_loci);
  if (per_locus) write_each_locus(report, run.loci);
}

void write_standard_distances(std::FILE *report, const Records &run) {
  prnutmtx(title_std, report, &run.dst);
  // The errors come from run.dstmtx, and the test counts all loci of the file, not just the
  // registered ones.
  if (run.sizes.number_loci > 1) prnutmtx(title_stdse, report, &run.dstmtx);
}

void write_da_distances(std::FILE *report, const Records &run) {
  prnutmtx(title_da, report, &run.dst);
}

}  // namespace report
