// The command line of pelmor-tree: which file, how its tree was built, where
// to root it, and whether to draw it. Everything that goes wrong ends in one
// line on the error stream and exit status 1; nothing is written to the
// standard output unless the whole run succeeded, and no file but the
// drawing named with --svg is ever written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cli.h"
#include "export.h"

namespace pelmor_tree {

using namespace exports;

namespace {

constexpr char program[] = "pelmor-tree";

constexpr char usage[] =
    "usage: pelmor-tree [--nj | --upgma] [--root R] [--svg OUT.svg] FILE\n"
    "Prints the tree of a pelmor tree file (FILE.tre) or of a Newick file\n"
    "(as pelmor-run, ape and PHYLIP write them) as one line of Newick.\n"
    "  --nj           the file holds a neighbor-joining tree (as stdnj.tre, danj.tre)\n"
    "  --upgma        the file holds a UPGMA tree (as stdupgma.tre, daupgma.tre):\n"
    "                 the root lies where the heights of its two sides put it\n"
    "  --root R       where to root a neighbor-joining tree:\n"
    "                   file      in the middle of the first branch (the default);\n"
    "                             where a Newick file has it\n"
    "                   midpoint  in the middle of the longest path between two populations\n"
    "                   outgroup:NAME[,NAME...]  on the branch between these populations\n"
    "                             and the rest\n"
    "  --svg OUT.svg  also draw the tree into OUT.svg (a new file, or an SVG drawing\n"
    "                 to replace; never the tree file or any other file)\n"
    "  --font-size PX the names' font in the drawing, 6 to 72 (default 12); the\n"
    "                 rows, the other texts and the caption follow it\n"
    "  --width PX     the drawing's width, 200 to 20000 (default: the tree 600 wide)\n"
    "  --layout L     phylogram (the default: branches to scale) or cladogram\n"
    "                 (every tip at the same depth)\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "Without --nj or --upgma the file name tells how the tree was built\n"
    "(stdnj.tre, daupgma.tre, ...; pelmor-run's ds_nj.nwk, da_upgma.nwk, ...).\n";

// PELMOR_VERSION has to be a string literal macro: the compiler joins it with its neighbours into
// one text.
constexpr char version[] = "pelmor-tree " PELMOR_VERSION "\n";

// What parse gathers from the arguments. An empty file or drawing means that none was given, and a
// method without a value leaves the choice to the file name.
struct Options {
  std::optional<Tree_method> method;
  RootChoice root;
  std::string file;
  std::string drawing;
  DrawingStyle style;
  bool help = false;
  bool version = false;
};

const char *method_name(Tree_method method) {
  return method == Tree_method::upgma ? "UPGMA" : "neighbor-joining";
}

// The same flag given twice is accepted; only a flag that differs from the earlier one is refused.
void choose_method(Options &options, Tree_method method) {
  if (options.method && *options.method != method)
    throw InputError(0, "--nj and --upgma exclude each other");
  options.method = method;
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; empty
// when the argument is another option.
std::optional<std::string> option_value(const std::vector<std::string> &arguments, std::size_t &at,
                                        const std::string &name, const std::string &missing) {
  const std::string &argument = arguments[at];
  std::string value;
  if (argument == name) {
    if (at + 1 == arguments.size()) throw InputError(0, missing);
    // Moving `at` consumes the value, so the loop in parse does not meet it again as an argument.
    // The value is taken as it stands, even when it begins with a dash.
    value = arguments[++at];
  } else if (argument.rfind(name + "=", 0) == 0) {
    // For "--svg=a.svg" the name has 5 characters, so the value starts at 6: "a.svg". An argument
    // such as "--svgx" matches neither form and falls through to the next option.
    value = argument.substr(name.size() + 1);
  } else {
    return {};
  }
  // Both "--svg=" and an empty next argument end here, so a returned value is never empty. The
  // tests of options.drawing.empty() rely on that.
  if (value.empty()) throw InputError(0, missing);
  return value;
}

// The value of a drawing option, read by the engine's reader; its
// message is given the option's name.
template <typename Reader>
auto drawing_option(const std::string &name, const std::string &value, Reader reader) {
  try {
    return reader(value);
  } catch (const InputError &error) {
    throw InputError(0, name + " " + error.what());
  }
}

// Goes through the arguments from left to right and throws at the first one it cannot take. What
// depends on several options together is checked after the loop, so their order on the command
// line does not matter. A --help does not end the parsing: a wrong option after it is still an
// error.
Options parse(const std::vector<std::string> &arguments) {
  Options options;
  bool only_files = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string &argument = arguments[at];
    // A lone "-" is shorter than 2 characters and so counts as a file name, as does whatever
    // follows "--". An empty argument leaves options.file empty and ends in the "no tree file
    // given" below.
    if (only_files || argument.size() < 2 || argument[0] != '-') {
      if (!options.file.empty())
        throw InputError(0,
                         "one tree file at a time ('" + options.file + "' and '" + argument + "')");
      options.file = argument;
    } else if (argument == "--") {
      only_files = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--nj") {
      choose_method(options, Tree_method::nj);
    } else if (argument == "--upgma") {
      choose_method(options, Tree_method::upgma);
    } else if (auto drawing =
                   option_value(arguments, at, "--svg", "--svg needs the name of the SVG file")) {
      // Where option_value finds another option it returns empty without moving `at`, so the chain
      // can try one name after the other. A repeated option with a value replaces the earlier one,
      // whereas a second tree file is refused.
      options.drawing = *drawing;
    } else if (auto size = option_value(arguments, at, "--font-size",
                                        "--font-size needs a size in pixels")) {
      options.style.font_size = drawing_option("--font-size", *size, parse_font_size);
    } else if (auto width =
                   option_value(arguments, at, "--width", "--width needs a width in pixels")) {
      options.style.width = drawing_option("--width", *width, parse_width);
    } else if (auto layout = option_value(arguments, at, "--layout",
                                          "--layout needs phylogram or cladogram")) {
      options.style.layout = drawing_option("--layout", *layout, parse_layout);
    } else if (auto root = option_value(arguments, at, "--root",
                                        "--root needs file, midpoint or outgroup:NAME[,NAME...]")) {
      try {
        options.root = parse_root_choice(*root);
      } catch (const InputError &error) {
        throw InputError(0, std::string("--root: ") + error.what());
      }
    } else {
      throw InputError(0, "unknown option '" + argument + "'");
    }
  }
  if (!options.help && !options.version && options.file.empty())
    throw InputError(0, "no tree file given");
  const DrawingStyle plain;
  // Styled means different from a default DrawingStyle, so an option that spells out the default
  // value passes without --svg.
  const bool styled = options.style.font_size != plain.font_size ||
                      options.style.width != plain.width || options.style.layout != plain.layout;
  if (styled && options.drawing.empty())
    throw InputError(
        0, "--font-size, --width and --layout are for the drawing: give --svg OUT.svg as well");
  return options;
}

// The file name decides unless a flag does; a flag that contradicts the
// name wins, with a warning, since the user may have renamed the file.
Tree_method decide_method(const Options &options, std::ostream &err) {
  const auto named = method_from_file_name(options.file);
  if (!options.method && !named)
    throw InputError(0, "cannot tell from the name '" + options.file +
                            "' how its tree was built: give --nj for a neighbor-joining "
                            "tree or --upgma for a UPGMA tree");
  if (options.method && named && *named != *options.method)
    err << program << ": warning: " << options.file << " is named like a " << method_name(*named)
        << " tree; it is read as a " << method_name(*options.method) << " tree, as "
        << (*options.method == Tree_method::upgma ? "--upgma" : "--nj") << " says\n";
  // Dereferencing `named` is valid here: without a flag and without a telling name the function
  // has already thrown.
  return options.method ? *options.method : *named;
}

// Reads the whole file as bytes, without translating line ends. The messages leave out the file's
// name because run puts it in front of them.
std::string file_text(const std::string &path) {
  std::error_code ignored;
  // Asked first because on Linux a stream can open a directory and fail only when reading, which
  // would look like an empty file. A path that cannot be examined counts as no directory here, and
  // the opening below reports it.
  if (std::filesystem::is_directory(path, ignored)) throw InputError(0, "is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(0, std::string("cannot open it: ") + std::strerror(errno));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A pelmor tree file or a Newick tree, told apart by their first character.
RootedTree read_tree(const std::string &text, Tree_method method, const RootChoice &root) {
  if (is_newick(text)) return root_newick(read_newick(text), method, root);
  std::istringstream in(text);
  return root_tree(read_tree_file(in), method, root);
}

// OTUs are numbered from 1, the names stored from 0. With the names A, B, A the third emplace
// finds A taken and reports OTUs 1 and 3; a further A is again compared with the first, as 1 and
// 4.
void warn_about_names(const Options &options, const RootedTree &tree, std::ostream &err) {
  std::map<std::string, std::size_t> first_otu;
  for (std::size_t otu = 1; otu <= tree.names.size(); ++otu) {
    auto [seen, fresh] = first_otu.emplace(tree.names[otu - 1], otu);
    if (!fresh)
      err << program << ": warning: " << options.file << ": OTUs " << seen->second << " and " << otu
          << " have the same name '" << tree.names[otu - 1]
          << "'; Newick readers may not tell them apart\n";
  }
}

void warn_about_heights(const Options &options, const RootedTree &tree, std::ostream &err) {
  if (tree.ultrametric_excess <= 0) return;
  // Room for the largest double: "%.6f" writes up to 309 digits, the point and 6 decimals, 316
  // characters and the closing NUL.
  char excess[400];
  std::snprintf(excess, sizeof excess, "%.6f", tree.ultrametric_excess);
  err << program << ": warning: " << options.file
      << ": the tree is not ultrametric (heights disagree by up to " << excess
      << " beyond rounding), so it hardly is a UPGMA tree; the root is placed by the heights "
         "all the same\n";
}

// An SVG document: its first element, after the XML declaration,
// comments and a document type, is <svg>.
bool is_svg_document(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Cut to the bytes really read. A file that cannot be opened gives none, so the answer is no and
  // check_drawing_target refuses to replace it.
  head.resize(static_cast<std::size_t>(in.gcount()));
  // A UTF-8 byte order mark takes 3 bytes and may stand before the declaration.
  std::size_t at = head.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  // Each turn skips white space and one piece of the prologue. For `<?xml version="1.0"?>`, a line
  // feed and `<svg`, `at` goes from 0 to 21, then to 22, where the element is found. A prologue
  // that fills all 4096 bytes counts as no SVG.
  while (true) {
    at = head.find_first_not_of(" \t\r\n", at);
    if (at == std::string::npos) return false;
    // Tests for one kind of prologue piece at `at` and, if it is there, moves `at` behind its end,
    // or to npos when the end is not within the bytes read.
    const auto prologue = [&](const char *open, const char *close) {
      if (head.compare(at, std::strlen(open), open) != 0) return false;
      const auto end = head.find(close, at);
      at = end == std::string::npos ? std::string::npos : end + std::strlen(close);
      return true;
    };
    // The && stops at the first piece that matches. That matters because `at` may then be npos, a
    // position at which head.compare would throw.
    if (!prologue("<?", "?>") && !prologue("<!--", "-->") && !prologue("<!DOCTYPE", ">"))
      return head.compare(at, 4, "<svg") == 0;
    if (at == std::string::npos) return false;
  }
}

// The drawing may go to a new file or replace a drawing; it never replaces
// the tree file it is drawn from nor any other file (a tree file, a report,
// data), which the user may not have meant to lose.
void check_drawing_target(const Options &options) {
  namespace fs = std::filesystem;
  std::error_code fault;
  const auto status = fs::status(options.drawing, fault);
  // A name that is free or cannot be examined passes; in the second case opening the output in
  // write_drawing reports the trouble.
  if (fault || !fs::exists(status)) return;
  // Compares the files themselves, not their names, so another spelling of the path or a link to
  // the tree file is caught too. A missing tree file gives false here and is reported when it is
  // read.
  if (fs::equivalent(options.drawing, options.file, fault))
    throw InputError(0, "will not write the drawing " + options.drawing +
                            " over the tree file it is drawn from");
  if (fs::is_directory(status))
    throw InputError(0, "cannot write " + options.drawing + ": it is a directory");
  // Devices are not regular files and pass, for write_drawing to write to directly.
  if (fs::is_regular_file(status) && !is_svg_document(options.drawing))
    throw InputError(0, "will not write the drawing over " + options.drawing +
                            ": it exists and is no SVG drawing (remove it or name another file)");
}

// Takes over `out` and closes it whatever happens.
void write_all(std::FILE *out, const std::string &document, const std::string &name) {
  const bool written = std::fwrite(document.data(), 1, document.size(), out) == document.size();
  // fclose stands first in the condition so that it runs even after a short write. Its result
  // counts as well, since buffered bytes may reach the disk, and fail to, only at the close.
  if (std::fclose(out) != 0 || !written) throw InputError(0, "cannot write " + name);
}

// A plain file is written whole under a temporary name beside it and then
// renamed over the drawing's name, so that a failed run leaves the old
// drawing (or nothing) there and never half a document. A device (such as
// /dev/stdout) is written directly.
void write_drawing(const Options &options, const std::string &document) {
  namespace fs = std::filesystem;
  std::error_code fault;
  const auto status = fs::status(options.drawing, fault);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    std::FILE *out = std::fopen(options.drawing.c_str(), "wb");
    if (out == nullptr)
      throw InputError(0, "cannot write " + options.drawing + ": " + std::strerror(errno));
    write_all(out, document, options.drawing);
    return;
  }
  const fs::path target(options.drawing);
  std::string temporary;
  std::FILE *out = nullptr;
  for (unsigned attempt = 0; out == nullptr && attempt < 100; ++attempt) {
    // For "out/tree.svg" the first try is "out/.tree.svg.part0". Staying in the target's directory
    // keeps both names on one file system, which a rename needs.
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".part" + std::to_string(attempt);
    temporary = (target.parent_path() / hidden).string();
    out = std::fopen(temporary.c_str(), "wbx");  // never an existing file
    // A taken name only leads to the next number, part1 after part0; another fault, such as a
    // directory without write permission, would meet the other numbers too and ends the search.
    if (out == nullptr && errno != EEXIST)
      throw InputError(0, "cannot write " + options.drawing + ": " + std::strerror(errno));
  }
  if (out == nullptr)
    throw InputError(0, "cannot write " + options.drawing + ": no free temporary name");
  try {
    // The file is closed by the time it is renamed, so the new name appears only once the document
    // is complete.
    write_all(out, document, options.drawing);
    fs::rename(temporary, target);
  } catch (...) {
    // The error code keeps a failed removal from throwing. The InputError after it also stands in
    // for the filesystem_error of a failed rename, which the handlers in run would not catch.
    fs::remove(temporary, fault);
    throw InputError(0, "cannot write " + options.drawing);
  }
}

int fail(std::ostream &err, const std::string &where, const InputError &error) {
  err << program << ": " << where;
  if (error.line() != 0) err << "line " << error.line() << ": ";
  err << error.what() << "\n";
  return 1;
}

}  // namespace

// Parses, settles the method and the drawing's target, reads and roots the tree, warns, draws, and
// prints the Newick line last.
int run(const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err) {
  Options options;
  try {
    options = parse(arguments);
  } catch (const InputError &error) {
    // The line above says what is wrong; the whole usage would bury it.
    fail(err, "", error);
    err << "Try '" << program << " --help' for the options.\n";
    return 1;
  }
  if (options.help || options.version) {
    out << (options.help ? usage : version);
    // Flushed here so that a failed write shows in the exit status. With both options given, the
    // help text wins.
    return out.flush() ? 0 : 1;
  }
  try {
    const Tree_method method = decide_method(options, err);
    // Checked before the tree is read, so that a refused target costs no work.
    if (!options.drawing.empty()) check_drawing_target(options);
    RootedTree tree;
    bool from_newick = false;
    // Has its own handler because only faults of the tree file get its name in front; the others
    // name their subject themselves and go to the outer one.
    try {
      const std::string text = file_text(options.file);
      from_newick = is_newick(text);
      tree = read_tree(text, method, options.root);
    } catch (const InputError &error) {
      return fail(err, options.file + ": ", error);
    }
    warn_about_names(options, tree, err);
    if (method == Tree_method::upgma) warn_about_heights(options, tree, err);
    if (!options.drawing.empty()) {
      auto caption = caption_of_tree_file(options.file, method, options.root);
      // Set separately, since the caption is made from the file's name, method and root choice,
      // not from its content.
      caption.newick = from_newick;
      write_drawing(options, svg(tree, caption, options.style));
    }
    // Comes after the drawing, so that a drawing that cannot be written leaves the standard output
    // empty.
    out << newick(tree) << '\n';
    if (!out.flush()) throw InputError(0, "cannot write the Newick line to the standard output");
  } catch (const InputError &error) {
    return fail(err, "", error);
  }
  return 0;
}

}  // namespace pelmor_tree
