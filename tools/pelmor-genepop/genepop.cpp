// Reading a GENEPOP genotype file: the title, the locus names, then one line
// per individual, population by population. Every fault is reported at its
// line and field, so that a user can mend the file rather than guess.
#include "genepop.h"

#include <algorithm>

namespace genepop {

namespace {

constexpr std::size_t longest_shown_genotype = 24;

struct Line {
  std::string_view text;
  std::size_t number = 0;
};

// Splits the text into lines; "\n", "\r\n" and a lone "\r" (old Mac files)
// all end a line, and a final line without a line end still counts.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  bool next(Line &line) {
    if (position_ >= text_.size()) return false;
    std::size_t end = position_;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
    line = {text_.substr(position_, end - position_), ++count_};
    position_ = end;
    if (position_ < text_.size()) {
      bool crlf =
          text_[position_] == '\r' && position_ + 1 < text_.size() && text_[position_ + 1] == '\n';
      position_ += crlf ? 2 : 1;
    }
    return true;
  }

  std::size_t count() const { return count_; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t count_ = 0;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// GENEPOP writes the separator of populations in any case: Pop, POP, pop.
// Programs that write GENEPOP files often name the population after it,
// "Pop Borgou"; an individual's line has a comma, so a line with one is never
// a Pop line ("Pop1 , 0101" is an individual). Sets `name` to the text after
// the word, trimmed (empty for a bare "Pop").
bool is_pop_line(std::string_view text, std::string &name) {
  std::string_view line = trim(text);
  if (line.size() < 3 || line.find(',') != std::string_view::npos) return false;
  if ((line[0] | 0x20) != 'p' || (line[1] | 0x20) != 'o' || (line[2] | 0x20) != 'p') return false;
  if (line.size() > 3 && !is_blank(line[3])) return false;
  name = std::string(trim(line.substr(3)));
  return true;
}

std::string locus_field(std::size_t field, const Locus &locus) {
  return "field " + std::to_string(field) + " (locus " + locus.name + ")";
}

std::string quoted(std::string_view genotype) {
  if (genotype.size() <= longest_shown_genotype) return "\"" + std::string(genotype) + "\"";
  return "\"" + std::string(genotype.substr(0, longest_shown_genotype)) + "...\"";
}

// Names on one header line: "Loc1, Loc2" or just "Loc1". A comma at the end
// of the line (names continued on the next line) leaves no empty name.
void add_locus_names(const Line &line, std::vector<Locus> &loci) {
  if (trim(line.text).empty()) return;
  std::string_view rest = line.text;
  for (std::size_t field = 1;; ++field) {
    std::size_t comma = rest.find(',');
    std::string_view name = trim(rest.substr(0, comma));
    bool last = comma == std::string_view::npos;
    if (name.empty() && !(last && field > 1))
      throw Input_error(line.number, "field " + std::to_string(field),
                        "empty locus name in the list of locus names");
    if (!name.empty()) loci.push_back(Locus{std::string(name), line.number});
    if (last) return;
    rest.remove_prefix(comma + 1);
  }
}

[[noreturn]] void width_fault(std::string_view genotype, const Locus &locus, const Line &line,
                              std::size_t field) {
  std::size_t width = genotype.size();
  bool valid = width == 2 || width == 3 || width == 4 || width == 6;
  // An odd width is a dropped or doubled digit unless the locus is haploid,
  // where 3 digits are as good a width as 2.
  bool odd = width % 2 == 1 && !(valid && locus.width != 0 && !locus.diploid());
  std::string what = "genotype " + quoted(genotype) + " has ";
  what += odd ? "an odd number of digits (" + std::to_string(width) + ")"
              : "the wrong width (" + std::to_string(width) + " digits)";
  if (locus.width != 0)
    what += "; the genotypes of locus " + locus.name + " have " + std::to_string(locus.width) +
            " digits, as on line " + std::to_string(locus.width_line);
  else
    what += "; a genotype has 4 or 6 digits (diploid, 2 or 3 per gene) or 2 or 3 digits (haploid)";
  throw Input_error(line.number, locus_field(field, locus), what);
}

void count_gene(Locus_tally &tally, std::uint16_t code) {
  ++tally.genes;
  for (Allele_count &allele : tally.alleles) {
    if (allele.code == code) {
      ++allele.count;
      return;
    }
  }
  tally.alleles.push_back({code, 1});
}

void tally_genotype(std::string_view genotype, Locus &locus, Locus_tally &tally, const Line &line,
                    std::size_t field) {
  for (char c : genotype)
    if (c < '0' || c > '9')
      throw Input_error(line.number, locus_field(field, locus),
                        "genotype " + quoted(genotype) + " is not written in digits only");
  int width = static_cast<int>(genotype.size());
  bool valid = width == 2 || width == 3 || width == 4 || width == 6;
  if (!valid || (locus.width != 0 && width != locus.width))
    width_fault(genotype, locus, line, field);
  if (locus.width == 0) {
    locus.width = width;
    locus.width_line = line.number;
  }
  const int digits = locus.digits_per_gene();
  for (int gene = 0; gene * digits < width; ++gene) {
    std::uint16_t code = 0;
    for (int d = 0; d < digits; ++d)
      code = static_cast<std::uint16_t>(code * 10 + (genotype[gene * digits + d] - '0'));
    // Code 0 is a gene that was not typed: it is no allele and no sample.
    if (code != 0) count_gene(tally, code);
  }
}

std::string counted(std::size_t number, const char *one, const char *many) {
  return std::to_string(number) + " " + (number == 1 ? one : many);
}

std::string genotypes_against_header(std::size_t genotypes, std::size_t loci) {
  return "the line has " + counted(genotypes, "genotype", "genotypes") +
         " where the header names " + counted(loci, "locus", "loci");
}

std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!is_blank(text[i]) && (i == 0 || is_blank(text[i - 1]))) ++words;
  return words;
}

void read_individual(const Line &line, std::vector<Locus> &loci, Population &population) {
  std::size_t comma = line.text.find(',');
  if (comma == std::string_view::npos)
    throw Input_error(line.number, "name field",
                      "no comma after the individual's name (an individual's line reads: name , "
                      "genotype genotype ...)");
  if (population.individuals++ == 0) {
    population.first_individual = std::string(trim(line.text.substr(0, comma)));
    population.first_line = line.number;
  }
  std::string_view rest = line.text.substr(comma + 1);
  std::size_t field = 0;
  std::size_t i = 0;
  while (true) {
    while (i < rest.size() && is_blank(rest[i])) ++i;
    if (i == rest.size()) break;
    std::size_t end = i;
    while (end < rest.size() && !is_blank(rest[end])) ++end;
    if (field == loci.size())
      throw Input_error(line.number, "field " + std::to_string(field + 1),
                        "one genotype too many: " +
                            genotypes_against_header(count_words(rest), loci.size()));
    tally_genotype(rest.substr(i, end - i), loci[field], population.loci[field], line, field + 1);
    ++field;
    i = end;
  }
  if (field < loci.size())
    throw Input_error(line.number, locus_field(field + 1, loci[field]),
                      "missing genotype: " + genotypes_against_header(field, loci.size()));
}

void open_population(Genotypes &data, std::size_t pop_line, std::string name) {
  Population population;
  population.pop_line = pop_line;
  population.name = std::move(name);
  population.loci.resize(data.loci.size());
  data.populations.push_back(std::move(population));
}

void check_not_empty(const Population &population, const std::string &what_follows) {
  if (population.individuals == 0)
    throw Input_error(population.pop_line, "",
                      "empty population: this Pop line is followed by " + what_follows +
                          " without an individual");
}

}  // namespace

std::string describe(const Input_error &error) {
  std::string text = "line " + std::to_string(error.line);
  if (!error.field.empty()) text += ", " + error.field;
  return text + ": " + error.what();
}

Genotypes read_genepop(std::string_view text) {
  Genotypes data;
  Lines lines(text);
  Line line;
  if (!lines.next(line))
    throw Input_error(1, "", "the file is empty (a GENEPOP file begins with a title line)");
  data.title = std::string(line.text);

  bool pop_found = false;
  std::string name;
  while (!pop_found && lines.next(line)) {
    if (is_pop_line(line.text, name))
      pop_found = true;
    else
      add_locus_names(line, data.loci);
  }
  if (!pop_found)
    throw Input_error(lines.count(), "",
                      "end of file without a Pop line (the populations of a GENEPOP file begin "
                      "with a line that reads Pop)");
  if (data.loci.empty())
    throw Input_error(line.number, "",
                      "Pop line before any locus name (the locus names follow the title line)");

  open_population(data, line.number, name);
  while (lines.next(line)) {
    if (trim(line.text).empty()) continue;
    if (is_pop_line(line.text, name)) {
      check_not_empty(data.populations.back(),
                      "the Pop line on line " + std::to_string(line.number));
      open_population(data, line.number, name);
      continue;
    }
    read_individual(line, data.loci, data.populations.back());
  }
  check_not_empty(data.populations.back(), "the end of the file");
  return data;
}

}  // namespace genepop
