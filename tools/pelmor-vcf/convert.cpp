// Reading VCF and BCF through htslib: one hts_open reads plain, gzip, bgzip
// and BCF alike; a region goes through the file's index with the synced
// reader. Every site is counted as it is read and only what is kept stays.
#include "convert.h"

#include <htslib/hts.h>
#include <htslib/synced_bcf_reader.h>
#include <htslib/vcf.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "data_file.h"

namespace vcf_convert {

namespace {

constexpr std::size_t longest_allele_name = 24;

// Either a plain stream of records or, with a region, the records of the
// region found through the index.
class Vcf_reader {
 public:
  Vcf_reader(const vcf_settings::Settings &settings, unsigned threads) {
    try {
      if (settings.region.empty())
        open_stream(settings.input, threads);
      else
        open_region(settings, threads);
    } catch (...) {
      release();  // no destructor runs for a constructor that throws
      throw;
    }
  }
  ~Vcf_reader() { release(); }
  Vcf_reader(const Vcf_reader &) = delete;
  Vcf_reader &operator=(const Vcf_reader &) = delete;

  bcf_hdr_t *header() const { return header_; }

  // The next record, or nullptr at the end; throws when a record cannot be
  // read (htslib has then said why on the standard error).
  bcf1_t *next(const std::string &last_site) {
    if (synced_) {
      if (bcf_sr_next_line(synced_)) return bcf_sr_get_line(synced_, 0);
      if (synced_->errnum) throw unreadable(last_site);
      return nullptr;
    }
    const int status = bcf_read(file_, header_, record_);
    if (status == 0) return record_;
    if (status == -1) return nullptr;
    throw unreadable(last_site);
  }

 private:
  static Input_error unreadable(const std::string &last_site) {
    return Input_error(last_site.empty() ? "" : last_site,
                       last_site.empty() ? "the first record cannot be read"
                                         : "the record after this one cannot be read");
  }

  void release() {
    if (record_) bcf_destroy(record_);
    if (header_ && !synced_) bcf_hdr_destroy(header_);
    if (file_) hts_close(file_);
    if (synced_) bcf_sr_destroy(synced_);
    record_ = nullptr;
    header_ = nullptr;
    file_ = nullptr;
    synced_ = nullptr;
  }

  void open_stream(const std::string &path, unsigned threads) {
    errno = 0;
    file_ = hts_open(path.c_str(), "r");
    if (!file_)
      throw Input_error("", std::string("cannot be opened: ") + (errno ? std::strerror(errno) : "not a readable file"));
    const htsFormat *format = hts_get_format(file_);
    if (format->format != vcf && format->format != bcf) {
      char *description = hts_format_description(format);  // malloc'd
      const std::string what = std::string("is not a VCF or BCF file (htslib reads it as ") + description + ")";
      std::free(description);
      throw Input_error("", what);
    }
    if (threads > 1) hts_set_threads(file_, static_cast<int>(threads));
    header_ = bcf_hdr_read(file_);
    if (!header_) throw Input_error("", "the VCF header cannot be read");
    record_ = bcf_init();
  }

  void open_region(const vcf_settings::Settings &settings, unsigned threads) {
    synced_ = bcf_sr_init();
    bcf_sr_set_opt(synced_, BCF_SR_REQUIRE_IDX);
    if (bcf_sr_set_regions(synced_, settings.region.c_str(), 0) < 0)
      throw Input_error("", "--region " + settings.region + " is not CHR or CHR:FROM-TO");
    if (threads > 1) bcf_sr_set_threads(synced_, static_cast<int>(threads));
    if (!bcf_sr_add_reader(synced_, settings.input.c_str())) {
      switch (synced_->errnum) {
        case idx_load_failed:
        case not_bgzf:
          throw Input_error("", "--region needs an index of the file (" + settings.input + ".csi or .tbi beside it), "
                                "and there is none: make one with `bcftools index " + settings.input +
                                "` (a plain or gzip VCF must first be compressed with bgzip)");
        default:
          throw Input_error("", std::string("cannot be opened: ") + bcf_sr_strerror(synced_->errnum));
      }
    }
    header_ = bcf_sr_get_header(synced_, 0);
  }

  htsFile *file_ = nullptr;
  bcf_hdr_t *header_ = nullptr;
  bcf1_t *record_ = nullptr;
  bcf_srs_t *synced_ = nullptr;
};

// splitmix64: the same stream of draws on every platform and compiler, so
// that --max-loci with a seed always picks the same loci.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}
  // Uniform on 0 ... bound - 1 (bound > 0), without the bias of a plain
  // remainder.
  std::uint64_t below(std::uint64_t bound) {
    const std::uint64_t limit = ~std::uint64_t{0} - (~std::uint64_t{0} % bound);
    std::uint64_t value;
    do value = next(); while (value >= limit);
    return value % bound;
  }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

// Keeps a uniform random subset of at most `size` loci of a stream of
// unknown length (reservoir sampling), or every locus when size is 0.
class Subset {
 public:
  Subset(std::uint64_t size, std::uint64_t seed) : size_(size), draws_(seed) {}

  // Returns false when the locus was not drawn (or displaced one).
  bool offer(vcf_site::Locus &&locus, std::vector<vcf_site::Locus> &kept) {
    locus.order = offered_++;
    if (size_ == 0 || kept.size() < size_) {
      kept.push_back(std::move(locus));
      return true;
    }
    const std::uint64_t slot = draws_.below(offered_);
    if (slot < size_) kept[slot] = std::move(locus);
    return false;
  }

 private:
  std::uint64_t size_;
  std::uint64_t offered_ = 0;
  Draws draws_;
};

bool is_base(char c) {
  switch (c | 0x20) {
    case 'a': case 'c': case 'g': case 't': case 'n': return true;
    default: return false;
  }
}

bool only_pass(const bcf_hdr_t *header, bcf1_t *record) {
  bcf_unpack(record, BCF_UN_FLT);
  const int pass = bcf_hdr_id2int(header, BCF_DT_ID, "PASS");
  for (int i = 0; i < record->d.n_flt; ++i)
    if (record->d.flt[i] != pass) return false;
  return true;
}

bool is_snp(bcf1_t *record) {
  if (record->n_allele < 2) return false;
  for (int i = 0; i < record->n_allele; ++i) {
    const char *allele = record->d.allele[i];
    if (allele[0] == '\0' || allele[1] != '\0' || !is_base(allele[0])) return false;
  }
  return true;
}

std::string allele_name(const char *allele) {
  std::string name = data_file::list_safe(allele);
  if (name.size() > longest_allele_name) name = name.substr(0, longest_allele_name - 3) + "...";
  return name;
}

class Pass {
 public:
  Pass(const popmap::Population_map &map, const vcf_settings::Settings &settings, Conversion &result)
      : map_(map), settings_(settings), result_(result), subset_(settings.max_loci, settings.seed) {}
  ~Pass() { std::free(gt_); }
  Pass(const Pass &) = delete;
  Pass &operator=(const Pass &) = delete;

  void run() {
    Vcf_reader reader(settings_, settings_.threads == 0 ? usable_cpus() : settings_.threads);
    header_ = reader.header();
    std::vector<std::string> vcf_samples;
    for (int s = 0; s < bcf_hdr_nsamples(header_); ++s) vcf_samples.emplace_back(header_->samples[s]);
    result_.samples = match_samples(map_, vcf_samples);
    while (bcf1_t *record = reader.next(site_)) {
      bcf_unpack(record, BCF_UN_STR);
      site_ = std::string(bcf_seqname_safe(header_, record)) + ":" + std::to_string(record->pos + 1);
      // htslib reads a POS that is not a number as 0.
      if (record->pos < 0) throw Input_error(site_, "POS is 0 or not a number; a site lies at position 1 or later");
      ++result_.counters.read;
      take(record);
    }
  }

 private:
  bool passes_record_filters(bcf1_t *record) {
    Counters &counters = result_.counters;
    if (settings_.pass && !only_pass(header_, record)) return ++counters.failed_pass, false;
    if (settings_.biallelic && record->n_allele != 2) return ++counters.not_biallelic, false;
    if (settings_.snps && !is_snp(record)) return ++counters.not_snp, false;
    return true;
  }

  void count(bcf1_t *record) {
    tally_.reset(map_.populations.size(), static_cast<std::size_t>(record->n_allele));
    const int values = bcf_get_genotypes(header_, record, &gt_, &gt_size_);
    if (values == -3) return;  // no GT at this site: nothing called
    if (values < 0) throw Input_error(site_, "the GT field cannot be read as genotypes");
    const std::size_t samples = result_.samples.population_of.size();
    if (samples == 0) return;
    vcf_site::Bad_allele bad{};
    if (!vcf_site::count_genotypes(gt_, samples, static_cast<std::size_t>(values) / samples,
                                   result_.samples.population_of, tally_, bad))
      throw Input_error(site_, "sample " + std::string(header_->samples[bad.sample]) + " has the allele " +
                                   std::to_string(bad.allele) + " in GT, and the site has only " +
                                   std::to_string(record->n_allele) + " (REF and " +
                                   std::to_string(record->n_allele - 1) + " ALT)");
  }

  // --thin keeps the first site of each stretch of BP bases, which is only
  // defined when the positions of a chromosome ascend.
  bool thinned_out(bcf1_t *record) {
    if (settings_.thin == 0) return false;
    auto [last, first_on_chromosome] = last_kept_.try_emplace(record->rid, record->pos);
    if (first_on_chromosome) return false;
    if (record->pos < last->second)
      throw Input_error(site_, "the sites are not sorted by position, and --thin needs them sorted "
                               "(sort the file with bcftools sort)");
    if (static_cast<std::uint64_t>(record->pos - last->second) < settings_.thin) return ++result_.counters.thinned, true;
    last->second = record->pos;
    return false;
  }

  std::string locus_name(bcf1_t *record) const {
    if (record->d.id && std::strcmp(record->d.id, ".") != 0) return record->d.id;
    return std::string(bcf_seqname_safe(header_, record)) + "_" + std::to_string(record->pos + 1);
  }

  void take(bcf1_t *record) {
    if (!passes_record_filters(record)) return;
    count(record);
    Counters &counters = result_.counters;
    if (!vcf_site::every_population_called(tally_, data_file::min_genes)) {
      if (counters.too_few_called++ == 0) counters.first_too_few = site_;
      return;
    }
    if (settings_.min_maf > 0 && vcf_site::minor_allele_frequency(tally_) < settings_.min_maf) {
      ++counters.below_maf;
      return;
    }
    if (thinned_out(record)) return;
    std::vector<std::string> alleles;
    for (int i = 0; i < record->n_allele; ++i) alleles.push_back(allele_name(record->d.allele[i]));
    if (!subset_.offer(vcf_site::make_locus(tally_, alleles, data_file::title_safe(locus_name(record))),
                       result_.loci))
      ++counters.not_drawn;
  }

  const popmap::Population_map &map_;
  const vcf_settings::Settings &settings_;
  Conversion &result_;
  Subset subset_;
  bcf_hdr_t *header_ = nullptr;
  std::string site_;
  vcf_site::Tally tally_;
  std::int32_t *gt_ = nullptr;
  int gt_size_ = 0;
  std::unordered_map<int, hts_pos_t> last_kept_;
};

}  // namespace

std::size_t Conversion::monomorphic() const {
  return static_cast<std::size_t>(
      std::count_if(loci.begin(), loci.end(), [](const vcf_site::Locus &locus) { return locus.monomorphic(); }));
}

Samples match_samples(const popmap::Population_map &map, const std::vector<std::string> &vcf_samples) {
  Samples samples;
  samples.in_vcf = vcf_samples.size();
  samples.per_population.assign(map.populations.size(), 0);
  samples.population_of.assign(vcf_samples.size(), -1);
  std::unordered_map<std::string, std::size_t> column;
  for (std::size_t s = 0; s < vcf_samples.size(); ++s) column.emplace(vcf_samples[s], s);
  for (const popmap::Sample &sample : map.samples) {
    auto found = column.find(sample.name);
    if (found == column.end()) {
      samples.missing.push_back(sample.name);
      continue;
    }
    samples.population_of[found->second] = static_cast<int>(sample.population);
    ++samples.per_population[sample.population];
  }
  samples.ignored = static_cast<std::size_t>(std::count(samples.population_of.begin(), samples.population_of.end(), -1));
  for (const popmap::Sample &sample : map.samples)
    if (samples.per_population[sample.population] == 0)
      throw Input_error(std::to_string(sample.line),
                        "population " + map.populations[sample.population] +
                            " has no sample in the VCF (none of its samples is a sample of the VCF)",
                        true);
  return samples;
}

Conversion convert(const popmap::Population_map &map, const vcf_settings::Settings &settings) {
  Conversion result;
  Pass(map, settings, result).run();
  std::sort(result.loci.begin(), result.loci.end(),
            [](const vcf_site::Locus &a, const vcf_site::Locus &b) { return a.order < b.order; });
  return result;
}

unsigned usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return 1;
}

}  // namespace vcf_convert
