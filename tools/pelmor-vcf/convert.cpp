// Reading VCF and BCF through htslib: one hts_open reads plain, gzip, bgzip
// and BCF alike; a region goes through the file's index with the synced
// reader. Every site is counted as it is read and only what is kept stays.
#include "convert.h"

#include <htslib/hts.h>
#include <htslib/synced_bcf_reader.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string_view>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "data_file.h"
#include "text_encoding.h"
#include "header_view.h"
#include "input_shape.h"
#include "missing.h"
#include "pool.h"

namespace vcf_convert {

namespace {

constexpr std::size_t longest_allele_name = 24;

// Either a plain stream of records or, with a region, the records of the
// region found through the index.
class Vcf_reader {
 public:
  Vcf_reader(const vcf_settings::Settings &settings, unsigned threads) {
    // "-" is the standard input, whatever file of that name there is.
    const auto wide =
        settings.input == "-" ? std::nullopt : text_encoding::wide_encoding_of_file(settings.input);
    if (wide)
      throw Input_error("", text_encoding::conversion_advice(*wide, settings.input, "pelmor-vcf"));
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
  bool synced() const { return synced_ != nullptr; }
  bool is_text() const { return file_ && hts_get_format(file_)->format == vcf; }

  // The next line of VCF text or the next BCF record: 0, -1 at the end,
  // below -1 when it cannot be read.
  int read_line(kstring_t &line) {
    const int status = hts_getline(file_, '\n', &line);
    return status >= 0 ? 0 : status;
  }
  int read_record(bcf1_t *record) { return bcf_read(file_, header_, record); }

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

  static Input_error unreadable(const std::string &last_site) {
    return Input_error(last_site.empty() ? "" : last_site,
                       last_site.empty() ? "the first record cannot be read"
                                         : "the record after this one cannot be read");
  }

 private:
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
      throw Input_error("", std::string("cannot be opened: ") +
                                (errno ? std::strerror(errno) : "not a readable file"));
    const htsFormat *format = hts_get_format(file_);
    if (format->format != vcf && format->format != bcf) {
      char *description = hts_format_description(format);  // malloc'd
      std::string what =
          std::string("is not a VCF or BCF file (htslib reads it as ") + description + ")";
      if (input_shape::looks_like_genepop(input_shape::first_bytes(path)))
        what +=
            "; it looks like a GENEPOP file, which pelmor-genepop converts and pelmor-run reads as "
            "it is";
      std::free(description);
      throw Input_error("", what);
    }
    // Decompression threads help bgzip and BCF alike; plain and gzip text
    // is read on one.
    if (threads > 1 && format->compression == bgzf)
      hts_set_threads(file_, static_cast<int>(threads));
    header_ = bcf_hdr_read(file_);
    if (!header_) throw Input_error("", "the VCF header cannot be read");
    record_ = bcf_init();
  }

  void open_region(const vcf_settings::Settings &settings, unsigned threads) {
    synced_ = bcf_sr_init();
    bcf_sr_set_opt(synced_, BCF_SR_REQUIRE_IDX);
    // A site belongs to the region that holds its POS, not to every region
    // its REF reaches into: regions that follow each other then share no
    // site, and shards of a contig add up to the whole.
    bcf_sr_set_opt(synced_, BCF_SR_REGIONS_OVERLAP, 0);
    if (bcf_sr_set_regions(synced_, settings.region.c_str(), 0) < 0)
      throw Input_error("", "--region " + settings.region + " is not CHR or CHR:FROM-TO");
    if (threads > 1) bcf_sr_set_threads(synced_, static_cast<int>(threads));
    if (!bcf_sr_add_reader(synced_, settings.input.c_str())) {
      switch (synced_->errnum) {
        case idx_load_failed:
        case not_bgzf:
          throw Input_error("", "--region needs an index of the file (" + settings.input +
                                    ".csi or .tbi beside it), "
                                    "and there is none: make one with `bcftools index " +
                                    settings.input +
                                    "` (a plain or gzip VCF must first be compressed with bgzip)");
        default:
          throw Input_error("",
                            std::string("cannot be opened: ") + bcf_sr_strerror(synced_->errnum));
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
    do value = next();
    while (value >= limit);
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
    case 'a':
    case 'c':
    case 'g':
    case 't':
    case 'n': return true;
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

// htslib ends the program when the values of a site's GT field have no
// integer type (as after a FORMAT column ":GT", whose empty first key throws
// the columns out of step); here such a site is a fault of the file.
bool genotypes_readable(const bcf_hdr_t *header, bcf1_t *record) {
  const bcf_fmt_t *gt = bcf_get_fmt(header, record, "GT");
  return gt == nullptr || gt->type == BCF_BT_INT8 || gt->type == BCF_BT_INT16 ||
         gt->type == BCF_BT_INT32;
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

// What one record becomes, found on any thread: the reason it is left out,
// its locus, or the fault that stops the conversion.
struct Outcome {
  enum Kind {
    failed_pass,
    not_biallelic,
    not_snp,
    too_few_called,
    below_maf,
    kept,
    fault
  } kind = fault;
  std::string chromosome;
  hts_pos_t pos = 0;  // from 0, as htslib counts
  std::string site;   // CHROM:POS, POS from 1
  std::string what;   // of a fault
  vcf_site::Locus locus;
};

// Examines records with its own tally and genotype buffer, so that each
// thread has one.
class Examiner {
 public:
  Examiner(const vcf_settings::Settings &settings, const Samples &samples, std::size_t populations)
      : settings_(settings), samples_(samples), populations_(populations) {
    calls_.reset(populations);
  }
  ~Examiner() { std::free(gt_); }

  const Calls &calls() const { return calls_; }
  Examiner(const Examiner &) = delete;
  Examiner &operator=(const Examiner &) = delete;

  Outcome examine(const bcf_hdr_t *header, bcf1_t *record) {
    Outcome outcome;
    bcf_unpack(record, BCF_UN_STR);
    outcome.chromosome = bcf_seqname_safe(header, record);
    outcome.pos = record->pos;
    outcome.site = outcome.chromosome + ":" + std::to_string(record->pos + 1);
    // htslib reads a POS that is not a number as 0.
    if (record->pos < 0)
      return faulty(outcome, "POS is 0 or not a number; a site lies at position 1 or later");
    if (settings_.pass && !only_pass(header, record))
      return left_out(outcome, Outcome::failed_pass);
    if (settings_.biallelic && record->n_allele != 2)
      return left_out(outcome, Outcome::not_biallelic);
    if (settings_.snps && !is_snp(record)) return left_out(outcome, Outcome::not_snp);
    if (!count(header, record, outcome)) return outcome;
    calls_.add(tally_);
    if (!vcf_site::every_population_called(tally_, data_file::min_genes))
      return left_out(outcome, Outcome::too_few_called);
    if (settings_.min_maf > 0 && vcf_site::minor_allele_frequency(tally_) < settings_.min_maf)
      return left_out(outcome, Outcome::below_maf);
    std::vector<std::string> alleles;
    for (int i = 0; i < record->n_allele; ++i) alleles.push_back(allele_name(record->d.allele[i]));
    outcome.locus =
        vcf_site::make_locus(tally_, alleles, data_file::title_safe(locus_name(outcome, record)));
    outcome.kind = Outcome::kept;
    return outcome;
  }

 private:
  static Outcome &left_out(Outcome &outcome, Outcome::Kind kind) {
    outcome.kind = kind;
    return outcome;
  }
  static Outcome &faulty(Outcome &outcome, std::string what) {
    outcome.kind = Outcome::fault;
    outcome.what = std::move(what);
    return outcome;
  }

  bool count(const bcf_hdr_t *header, bcf1_t *record, Outcome &outcome) {
    tally_.reset(populations_, static_cast<std::size_t>(record->n_allele));
    if (!genotypes_readable(header, record))
      return faulty(outcome, "the GT field cannot be read as genotypes"), false;
    const int values = bcf_get_genotypes(header, record, &gt_, &gt_size_);
    if (values == -3) return true;  // no GT at this site: nothing called
    if (values < 0) return faulty(outcome, "the GT field cannot be read as genotypes"), false;
    const std::size_t samples = samples_.population_of.size();
    if (samples == 0) return true;
    vcf_site::Bad_allele bad{};
    if (vcf_site::count_genotypes(gt_, samples, static_cast<std::size_t>(values) / samples,
                                  samples_.population_of, tally_, bad))
      return true;
    faulty(outcome, bad_allele(header, record, bad));
    return false;
  }

  static std::string bad_allele(const bcf_hdr_t *header, const bcf1_t *record,
                                const vcf_site::Bad_allele &bad) {
    const std::string what = "sample " + std::string(header->samples[bad.sample]) +
                             " has the allele " + std::to_string(bad.allele) + " in GT";
    if (bad.allele < 0) return what + ", and the alleles of a site are numbered from 0 (REF)";
    return what + ", and the site has only " + std::to_string(record->n_allele) + " (REF and " +
           std::to_string(record->n_allele - 1) + " ALT)";
  }

  static std::string locus_name(const Outcome &outcome, bcf1_t *record) {
    if (record->d.id && std::strcmp(record->d.id, ".") != 0) return record->d.id;
    return outcome.chromosome + "_" + std::to_string(record->pos + 1);
  }

  const vcf_settings::Settings &settings_;
  const Samples &samples_;
  std::size_t populations_;
  vcf_site::Tally tally_;
  Calls calls_;
  std::int32_t *gt_ = nullptr;
  int gt_size_ = 0;
};

// Takes the outcomes in file order: the counts, --thin and --max-loci,
// which depend on the sites before.
class Collector {
 public:
  Collector(const vcf_settings::Settings &settings, Conversion &result, const Site_sink &sink)
      : settings_(settings),
        result_(result),
        sink_(sink),
        subset_(settings.max_loci, settings.seed) {}

  const std::string &last_site() const { return last_site_; }

  void take(Outcome &&outcome) {
    Counters &counters = result_.counters;
    if (outcome.kind == Outcome::fault) throw Input_error(outcome.site, outcome.what);
    ++counters.read;
    last_site_ = outcome.site;
    switch (outcome.kind) {
      case Outcome::failed_pass: ++counters.failed_pass; return;
      case Outcome::not_biallelic: ++counters.not_biallelic; return;
      case Outcome::not_snp: ++counters.not_snp; return;
      case Outcome::too_few_called:
        if (counters.too_few_called++ == 0) counters.first_too_few = outcome.site;
        return;
      case Outcome::below_maf: ++counters.below_maf; return;
      default: break;
    }
    if (thinned_out(outcome)) return;
    if (sink_) {
      ++result_.streamed;
      sink_(outcome.chromosome, outcome.pos + 1, std::move(outcome.locus));
      return;
    }
    if (!subset_.offer(std::move(outcome.locus), result_.loci)) ++counters.not_drawn;
  }

 private:
  // --thin keeps the first site of each stretch of BP bases, which is only
  // defined when the positions of a chromosome ascend.
  bool thinned_out(const Outcome &outcome) {
    if (settings_.thin == 0) return false;
    auto [last, first_on_chromosome] = last_kept_.try_emplace(outcome.chromosome, outcome.pos);
    if (first_on_chromosome) return false;
    if (outcome.pos < last->second)
      throw Input_error(outcome.site,
                        "the sites are not sorted by position, and --thin needs them sorted "
                        "(sort the file with bcftools sort)");
    if (static_cast<std::uint64_t>(outcome.pos - last->second) < settings_.thin)
      return ++result_.counters.thinned, true;
    last->second = outcome.pos;
    return false;
  }

  const vcf_settings::Settings &settings_;
  Conversion &result_;
  const Site_sink &sink_;
  Subset subset_;
  std::string last_site_;
  std::unordered_map<std::string, hts_pos_t> last_kept_;
};

// CHROM:POS of a VCF line htslib could not read (it has then replaced some
// of the tabs by NULs).
std::string site_of_line(const kstring_t &line) {
  const std::string_view text(line.s ? line.s : "", line.l);
  const auto field_end = [&](std::size_t from) {
    const std::size_t end = text.find_first_of(std::string_view("\t\0", 2), from);
    return end == std::string_view::npos ? text.size() : end;
  };
  const std::size_t chromosome_end = field_end(0);
  if (chromosome_end == text.size()) return std::string(text);
  const std::size_t pos_end = field_end(chromosome_end + 1);
  return std::string(text.substr(0, chromosome_end)) + ":" +
         std::string(text.substr(chromosome_end + 1, pos_end - chromosome_end - 1));
}

// One thread's share of the decoding: VCF text parsed through its view of
// the header, BCF records examined as read.
struct Worker {
  vcf_header::View view;
  bcf_hdr_t *header = nullptr;  // the view, for VCF text
  bcf1_t *record = nullptr;
  std::unique_ptr<Examiner> examiner;
  ~Worker() {
    if (record) bcf_destroy(record);
  }
};

// Records read in file order by one thread and decoded by all, a round at a
// time: while the workers decode one round, the next is read.
struct Round {
  std::vector<kstring_t> lines;   // VCF text
  std::vector<bcf1_t *> records;  // BCF
  std::size_t count = 0;
  std::size_t bytes = 0;
  bool unreadable = false;  // reading stopped at a record that cannot be read
  bool end = false;
  // lines[count] is read, and adds to the header: it waits until no worker
  // parses.
  bool waiting = false;
  std::vector<Outcome> outcomes;

  void restart() {
    count = bytes = 0;
    unreadable = end = waiting = false;
  }
  ~Round() {
    for (kstring_t &line : lines) ks_free(&line);
    for (bcf1_t *record : records) bcf_destroy(record);
  }
};

constexpr std::size_t records_per_worker = 64;
// A round also ends once its records hold this many bytes, so that files of
// many samples do not hold thousands of long lines at once.
constexpr std::size_t round_bytes = std::size_t{32} << 20;

// The samples of the #CHROM line. htslib takes an empty column there (two
// tabs in a row) as part of a neighbour's name, which then holds a tab.
std::vector<std::string> sample_names(const bcf_hdr_t *header) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(bcf_hdr_nsamples(header)));
  for (int s = 0; s < bcf_hdr_nsamples(header); ++s) {
    names.emplace_back(header->samples[s]);
    if (names.back().empty() || names.back().find('\t') != std::string::npos)
      throw Input_error(
          "", "the VCF header cannot be read: a sample of the #CHROM line has an empty name");
  }
  return names;
}

class Pass {
 public:
  Pass(const popmap::Population_map &map, const vcf_settings::Settings &settings,
       pool::Pool &threads, const std::vector<bool> &left_out, Conversion &result,
       const Site_sink &sink)
      : map_(map),
        settings_(settings),
        pool_(threads),
        left_out_(left_out),
        result_(result),
        collector_(settings, result, sink) {}
  ~Pass() {
    ks_free(&scratch_line_);
    if (scratch_record_) bcf_destroy(scratch_record_);
  }
  Pass(const Pass &) = delete;
  Pass &operator=(const Pass &) = delete;

  void run() {
    const unsigned threads = std::max(1u, pool_.size());
    Vcf_reader reader(settings_, threads);
    const std::vector<std::string> vcf_samples = sample_names(reader.header());
    result_.samples = match_samples(map_, vcf_samples, settings_, left_out_);
    result_.calls.reset(populations());
    if (reader.synced())
      run_in_order(reader);
    else
      run_in_rounds(reader, threads);
  }

 private:
  // A region: the synced reader hands out the records one by one.
  void run_in_order(Vcf_reader &reader) {
    Examiner examiner(settings_, result_.samples, populations());
    while (bcf1_t *record = reader.next(collector_.last_site()))
      collector_.take(examiner.examine(reader.header(), record));
    result_.calls.add(examiner.calls());
  }

  std::size_t populations() const { return result_.samples.kept.size(); }

  void run_in_rounds(Vcf_reader &reader, unsigned threads) {
    const bool text = reader.is_text();
    std::vector<Worker> workers(threads);
    for (Worker &worker : workers) {
      worker.examiner = std::make_unique<Examiner>(settings_, result_.samples, populations());
      if (text) {
        worker.record = bcf_init();
        if (!worker.record) throw std::bad_alloc();
      }
    }
    Round rounds[2];
    for (Round &round : rounds) {
      if (text)
        round.lines.assign(threads * records_per_worker, kstring_t{0, 0, nullptr});
      else
        for (std::size_t i = 0; i < threads * records_per_worker; ++i)
          round.records.push_back(bcf_init());
    }
    std::size_t current = 0;
    read_round(reader, rounds[current], false);
    while (rounds[current].count > 0 || rounds[current].unreadable) {
      Round &round = rounds[current];
      Round &next = rounds[1 - current];
      next.restart();
      for (Worker &worker : workers) worker.header = worker.view.of(reader.header());
      auto decoding =
          std::async(std::launch::async, [&] { decode_round(reader.header(), workers, round); });
      if (!round.end && !round.unreadable)
        read_round(reader, next, true);
      else
        next.end = true;
      decoding.get();
      if (next.waiting) read_round(reader, next, false);
      for (Outcome &outcome : round.outcomes) collector_.take(std::move(outcome));
      if (round.unreadable) throw reader.unreadable(collector_.last_site());
      current = 1 - current;
    }
    for (const Worker &worker : workers) result_.calls.add(worker.examiner->calls());
  }

  // A line that uses a contig or tag the header does not define (VCFv4.0
  // files have no ##contig lines): parsed here once against the header
  // itself, while no worker parses, so that htslib warns once and adds the
  // definition there for every worker to see.
  void learn_definitions(bcf_hdr_t *header, const kstring_t &line) {
    const std::string_view text(line.s ? line.s : "", line.l);
    const std::string chromosome(text.substr(0, text.find('\t')));
    if (bcf_hdr_name2id(header, chromosome.c_str()) < 0)
      result_.undefined_contigs.push_back(chromosome);
    scratch_line_.l = 0;
    kputsn(line.s, line.l, &scratch_line_);
    if (!scratch_record_) scratch_record_ = bcf_init();
    if (!scratch_record_) throw std::bad_alloc();
    (void)vcf_parse(&scratch_line_, header, scratch_record_);  // a fault is the worker's to report
  }

  // Reads records into `round` after those it holds. While the workers
  // parse (`workers_busy`), a line that would add to the header ends the
  // reading and waits in the round until it is called again.
  void read_round(Vcf_reader &reader, Round &round, bool workers_busy) {
    const bool text = reader.is_text();
    const std::size_t capacity = text ? round.lines.size() : round.records.size();
    while (round.count < capacity && round.bytes < round_bytes) {
      const int status = round.waiting ? 0
                         : text        ? reader.read_line(round.lines[round.count])
                                       : reader.read_record(round.records[round.count]);
      if (status == -1) {
        round.end = true;
        return;
      }
      if (status < -1) {
        round.unreadable = true;
        return;
      }
      if (text) {
        const kstring_t &line = round.lines[round.count];
        if (!vcf_header::defines_all_of(reader.header(), std::string_view(line.s, line.l))) {
          round.waiting = workers_busy;
          if (workers_busy) return;
          learn_definitions(reader.header(), line);
        }
      }
      round.waiting = false;
      round.bytes +=
          text ? round.lines[round.count].l
               : round.records[round.count]->shared.l + round.records[round.count]->indiv.l;
      ++round.count;
    }
  }

  // Each worker's share is one task of the pool; a pool that could start
  // fewer threads than workers runs the rest of the shares in turn.
  void decode_round(const bcf_hdr_t *shared_header, std::vector<Worker> &workers, Round &round) {
    round.outcomes.resize(round.count);
    const std::size_t share = (round.count + workers.size() - 1) / workers.size();
    const std::size_t shares = share == 0 ? 0 : (round.count + share - 1) / share;
    pool_.run(shares, [&](std::size_t w) {
      decode_share(shared_header, workers[w], round, w * share, share);
    });
  }

  static void decode_share(const bcf_hdr_t *shared_header, Worker &worker, Round &round,
                           std::size_t first, std::size_t share) {
    const std::size_t last = std::min(round.count, first + share);
    for (std::size_t i = first; i < last; ++i) {
      if (round.lines.empty()) {
        round.outcomes[i] = worker.examiner->examine(shared_header, round.records[i]);
      } else if (vcf_parse(&round.lines[i], worker.header, worker.record) < 0) {
        Outcome &outcome = round.outcomes[i];
        outcome.kind = Outcome::fault;
        outcome.site = site_of_line(round.lines[i]);
        outcome.what = "the record cannot be read";
      } else {
        round.outcomes[i] = worker.examiner->examine(worker.header, worker.record);
      }
    }
  }

  const popmap::Population_map &map_;
  const vcf_settings::Settings &settings_;
  pool::Pool &pool_;
  const std::vector<bool> &left_out_;
  Conversion &result_;
  Collector collector_;
  kstring_t scratch_line_{0, 0, nullptr};
  bcf1_t *scratch_record_ = nullptr;
};

}  // namespace

std::size_t Conversion::monomorphic() const {
  return static_cast<std::size_t>(
      std::count_if(loci.begin(), loci.end(),
                    [](const vcf_site::Locus &locus) { return locus.monomorphic(); }));
}

void Calls::reset(std::size_t populations) {
  sites = 0;
  genes.assign(populations, 0);
  called.assign(populations, 0);
  short_sites.assign(populations, 0);
}

void Calls::add(const vcf_site::Tally &tally) {
  ++sites;
  for (std::size_t p = 0; p < genes.size(); ++p) {
    genes[p] += tally.genes[p];
    called[p] += tally.called[p];
    if (tally.called[p] < data_file::min_genes) ++short_sites[p];
  }
}

void Calls::add(const Calls &other) {
  sites += other.sites;
  for (std::size_t p = 0; p < genes.size(); ++p) {
    genes[p] += other.genes[p];
    called[p] += other.called[p];
    short_sites[p] += other.short_sites[p];
  }
}

namespace {

constexpr std::size_t listed_empty_populations = 5;

// Without --skip-empty-populations, a population of the map with no sample
// in the VCF stops the conversion, at the map line of its first sample.
[[noreturn]] void refuse_empty(const popmap::Population_map &map,
                               const std::vector<std::size_t> &empty) {
  std::size_t line = 0;
  for (const popmap::Sample &sample : map.samples)
    if (sample.population == empty.front()) {
      line = sample.line;
      break;
    }
  if (empty.size() == 1)
    throw Input_error(std::to_string(line),
                      "population " + map.populations[empty.front()] +
                          " has no sample in the VCF (none of its samples is a sample of the VCF); "
                          "--skip-empty-populations leaves it out",
                      true);
  std::vector<std::string> names;
  for (std::size_t p : empty) names.push_back(map.populations[p]);
  throw Input_error(std::to_string(line),
                    std::to_string(empty.size()) + " populations have no sample in the VCF (" +
                        missing::first_names(names, listed_empty_populations) +
                        "); --skip-empty-populations leaves them out",
                    true);
}

}  // namespace

Samples match_samples(const popmap::Population_map &map,
                      const std::vector<std::string> &vcf_samples,
                      const vcf_settings::Settings &settings, const std::vector<bool> &left_out) {
  Samples samples;
  samples.in_vcf = vcf_samples.size();
  samples.per_population.assign(map.populations.size(), 0);
  std::vector<int> population_in_map(vcf_samples.size(), -1);
  // The samples of the map looked up, not those of the VCF, which may be a
  // million where the map names a few.
  std::unordered_map<std::string_view, std::size_t> in_map;
  in_map.reserve(map.samples.size());
  for (std::size_t i = 0; i < map.samples.size(); ++i) in_map.emplace(map.samples[i].name, i);
  std::vector<bool> found(map.samples.size(), false);
  for (std::size_t s = 0; s < vcf_samples.size(); ++s) {
    const auto sample = in_map.find(vcf_samples[s]);
    if (sample == in_map.end() || found[sample->second]) continue;
    found[sample->second] = true;
    const std::size_t population = map.samples[sample->second].population;
    population_in_map[s] = static_cast<int>(population);
    ++samples.per_population[population];
  }
  for (std::size_t i = 0; i < map.samples.size(); ++i)
    if (!found[i]) samples.missing.push_back(map.samples[i].name);
  std::vector<int> place(map.populations.size(), -1);
  for (std::size_t p = 0; p < map.populations.size(); ++p) {
    if (samples.per_population[p] == 0)
      samples.empty.push_back(p);
    else if (left_out.empty() || !left_out[p])
      place[p] = static_cast<int>(samples.kept.size()), samples.kept.push_back(p);
  }
  if (!samples.empty.empty() && !settings.skip_empty_populations) refuse_empty(map, samples.empty);
  samples.population_of.assign(vcf_samples.size(), -1);
  for (std::size_t s = 0; s < vcf_samples.size(); ++s) {
    if (population_in_map[s] < 0)
      ++samples.ignored;
    else if (place[population_in_map[s]] < 0)
      ++samples.left_out;
    else
      samples.population_of[s] = place[population_in_map[s]];
  }
  return samples;
}

Conversion convert(const popmap::Population_map &map, const vcf_settings::Settings &settings,
                   pool::Pool &threads, const std::vector<bool> &left_out, const Site_sink &sink) {
  hts_set_log_level(HTS_LOG_OFF);  // every fault is reported in pelmor's words
  Conversion result;
  Pass(map, settings, threads, left_out, result, sink).run();
  std::sort(result.loci.begin(), result.loci.end(),
            [](const vcf_site::Locus &a, const vcf_site::Locus &b) { return a.order < b.order; });
  return result;
}

}  // namespace vcf_convert
