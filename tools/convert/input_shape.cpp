// The shapes of GENEPOP and VCF files, told from their first bytes.
#include "input_shape.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace input_shape {

namespace {

std::string_view trimmed(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

// Setting bit 0x20 folds ASCII capitals to small letters, so Pop, POP and pop all match. A fourth
// character must be a blank, which refuses "Pop1" and "Population". The caller has already trimmed
// the line.
bool is_pop_line(std::string_view line) {
  if (line.size() < 3) return false;
  const bool pop = (line[0] | 0x20) == 'p' && (line[1] | 0x20) == 'o' && (line[2] | 0x20) == 'p';
  return pop && (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
}

bool is_individual(std::string_view line) {
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return false;
  // A line of locus names such as "Loc1, Loc2" fails here, because letters follow its comma.
  const std::string_view genotypes = trimmed(line.substr(comma + 1));
  return !genotypes.empty() && std::all_of(genotypes.begin(), genotypes.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '\t';
  });
}

}  // namespace

std::string first_bytes(const std::string &path, std::size_t limit) {
  struct stat status;
  // The check comes before the open because opening a pipe can block, and bytes read from it would
  // be lost to a later reader.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  std::string text(limit, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

bool looks_like_genepop(std::string_view text) {
  std::size_t number = 0;
  bool after_pop = false;
  std::size_t start = 0;
  while (start < text.size()) {
    // A "\r\n" gives an extra empty line between its two characters, which the blank-line skip
    // drops before it is counted.
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    ++number;
    if (after_pop) return is_individual(line);
    after_pop = number > 1 && is_pop_line(line);
  }
  return false;
}

bool looks_like_vcf(std::string_view start) {
  return start.substr(0, 16) == "##fileformat=VCF" || is_gzip(start);
}

bool is_gzip(std::string_view start) {
  return start.size() >= 2 && start[0] == '\x1f' && start[1] == '\x8b';
}

}  // namespace input_shape
