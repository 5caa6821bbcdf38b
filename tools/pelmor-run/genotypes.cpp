// Converting a genotype file for the analysis. The options for it are the
// converters' own, checked and read by their own code: pelmor-run only
// forwards them.
#include "genotypes.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "genepop_conversion.h"
#include "vcf_input.h"

namespace run {

namespace {

// Reads in binary so that the bytes reach the converter unaltered, in pieces of up to 65536 bytes,
// and an empty file gives an empty string.
std::string read_whole(const std::string &path) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw RunError(path + ": cannot be opened: " + std::strerror(errno));
  std::string text;
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  // A short count of 0 ends the loop at the end of the file and on a read error alike; only this
  // test tells them apart, and it must come before fclose ends the stream.
  const bool ok = !std::ferror(file);
  std::fclose(file);
  if (!ok) throw RunError(path + ": cannot be read");
  return text;
}

// An option for a VCF given with a file of another kind is refused, rather
// than silently doing nothing.
void refuse_options(const Settings &settings, const Recognised &recognised) {
  const std::string &path = settings.data_file;
  for (const std::string &option : settings.genotype_options) {
    // A VCF takes every option, a GENEPOP file only --drop-population and a plain data file none,
    // so for the last the first option listed throws.
    const bool applies = recognised.kind == InputKind::vcf ||
                         (recognised.kind == InputKind::genepop && option == "--drop-population");
    if (applies) continue;
    throw RunError(
        path + (recognised.kind == InputKind::data_file ? ": is read as " : ": is ") +
        kind_name(recognised.kind) + ": " + option + " applies to " +
        (option == "--drop-population" ? "a VCF, BCF or GENEPOP file" : "a VCF or BCF file") +
        " only" +
        (recognised.kind == InputKind::genepop
             ? " (a GENEPOP file's populations are its Pop sections)"
             : ""));
  }
  if (recognised.kind == InputKind::vcf && !settings.popmap_given())
    throw RunError(path + ": is a VCF or BCF file (" + recognised.description +
                   "): give the population of each of its samples with --popmap MAP (a line per "
                   "sample: its name "
                   "and its population's)");
}

std::string temporary_folder() {
  // mkdtemp replaces the six X's inside this string, so what is returned is the name of the folder
  // really made.
  std::string pattern = (std::filesystem::temp_directory_path() / "pelmor-run-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw RunError(std::string("cannot make a temporary folder for the converted data file: ") +
                   std::strerror(errno));
  return pattern;
}

void write_whole(const std::string &path, const std::string &text) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first in the condition so that the file is closed even after a failed write; it
  // also flushes the buffer, so a full disk may show only here.
  if (file != nullptr) ok = std::fclose(file) == 0 && ok;
  if (!ok) throw RunError(path + ": cannot write the converted data file: " + std::strerror(errno));
}

}  // namespace

void check_genotype_options(const Settings &settings) { vcf_input::check_options(settings); }

Input::Input(const Settings &settings, const std::function<void(const std::string &)> &made)
    : analysed_(settings) {
  // A plain data file returns below with folder_ still empty, which is how the destructor and
  // add_to know that nothing was converted.
  const Recognised recognised = recognise(settings.data_file);
  refuse_options(settings, recognised);
  if (recognised.kind == InputKind::data_file) return;
  if (recognised.kind == InputKind::vcf) {
    vcf_input::Converted result = vcf_input::convert(settings);
    data_ = std::move(result.data);
    missing_ = std::move(result.missing);
    messages_ = std::move(result.messages);
    costliest_ = std::move(result.costliest);
    unit_ = "sites";
  } else {
    pelmor_file::Options options;
    // Other options were refused above; giving this one twice changes nothing.
    for (const std::string &option : settings.genotype_options)
      options.drop_population |= option == "--drop-population";
    try {
      genepop_conversion::Result result =
          genepop_conversion::convert_text(read_whole(settings.data_file), settings.data_file,
                                           options);
      data_ = std::move(result.data);
      missing_ = std::move(result.missing);
      messages_ = std::move(result.messages);
      costliest_ = std::move(result.costliest);
      unit_ = "loci";
    } catch (const genepop_conversion::Failure &failure) {
      // run_program catches RunError, so the converter's own exception is turned into one, its
      // text kept.
      throw RunError(failure.what());
    }
  }
  // Made only once the conversion has succeeded, so a file that cannot be converted leaves no
  // folder behind.
  folder_ = temporary_folder();
  if (made) made(folder_);
  // data_file is about to point at the converted copy; the user's own path is kept here, and
  // main.cpp compares output names with it to avoid replacing that file.
  analysed_.input = settings.data_file;
  analysed_.input_kind = recognised.description;
  analysed_.data_file = folder_ + "/" + converted_name;
  write_whole(analysed_.data_file, data_);
}

Input::~Input() {
  if (folder_.empty()) return;
  // With an error code remove_all reports a failure instead of throwing, which a destructor must
  // not do.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void Input::add_to(Results &results, std::vector<OutputFile> &files) const {
  if (folder_.empty()) return;
  for (const std::string &message : messages_) {
    // The prefix is 9 characters long, and rfind from position 0 matches it only at the start.
    // Other messages lose everything through their first ": ", so "a: b: c" becomes "b: c".
    if (message.rfind("warning: ", 0) == 0)
      results.warnings.add("genotype file", message.substr(9));
    else
      results.conversion.push_back(message.substr(message.find(": ") + 2));
  }
  results.conversion.push_back("the populations lacking calls at most " + unit_ + ": " +
                               costliest_ + " (every population in missing.tsv)");
  files.insert(files.begin(), {{converted_name, data_}, {"missing.tsv", missing_}});
}

}  // namespace run
