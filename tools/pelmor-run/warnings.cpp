#include "warnings.h"

#include <algorithm>
#include <set>

namespace run {

namespace {

constexpr std::string_view prefixes[] = {"Run-Time Warning:", "Run-Time Error:"};

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::vector<std::string> stage_messages(const std::string &printed) {
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start <= printed.size()) {
    std::size_t end = printed.find('\n', start);
    if (end == std::string::npos) end = printed.size();
    std::string line;
    for (char c : std::string_view(printed).substr(start, end - start))
      if (c != '\r') line += c;
    line = trimmed(line);
    for (const auto prefix : prefixes)
      if (line.compare(0, prefix.size(), prefix) == 0) line = trimmed(std::string_view(line).substr(prefix.size()));
    if (!line.empty()) messages.push_back(line);
    start = end + 1;
  }
  return messages;
}

void Warnings::add(const std::string &where, const std::string &text) {
  for (const auto &warning : warnings_)
    if (warning.where == where && warning.text == text && warning.of == 0) return;
  warnings_.push_back({where, text, 0, 0});
}

void Warnings::add_printed(const std::string &where, const std::string &printed) {
  for (const auto &text : stage_messages(printed)) add(where, text);
}

void Warnings::add_replicate(const std::string &where, const std::string &printed, unsigned of) {
  // A message counts once per replicate, however often the replicate printed it.
  std::set<std::string> counted;
  for (const auto &text : stage_messages(printed)) {
    if (!counted.insert(text).second) continue;
    auto found = std::find_if(warnings_.begin(), warnings_.end(), [&](const Warning &warning) {
      return warning.where == where && warning.text == text && warning.of != 0;
    });
    if (found == warnings_.end()) found = warnings_.insert(warnings_.end(), {where, text, 0, of});
    ++found->replicates;
  }
}

std::string warning_line(const Warning &warning) {
  std::string line = warning.where + ": " + warning.text;
  if (warning.of != 0)
    line += " (in " + std::to_string(warning.replicates) + " of " + std::to_string(warning.of) + " replicates)";
  return line;
}

}  // namespace run
