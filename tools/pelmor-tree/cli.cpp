// The command line of pelmor-tree: which file, how its tree was built, and
// whether to draw it. Everything that goes wrong ends in one line on the
// error stream and exit status 1; nothing is written to the standard output
// unless the whole run succeeded.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "cli.h"
#include "export.h"

namespace pelmor_tree {

using namespace exports;

namespace {

constexpr char program[] = "pelmor-tree";

constexpr char usage[] =
    "usage: pelmor-tree [--nj | --upgma] [--svg OUT.svg] FILE.tre\n"
    "Prints the tree of a pelmor tree file as one line of Newick.\n"
    "  --nj           the file holds a neighbor-joining tree (as stdnj.tre, danj.tre):\n"
    "                 the root lies in the middle of the first branch\n"
    "  --upgma        the file holds a UPGMA tree (as stdupgma.tre, daupgma.tre):\n"
    "                 the root lies where the heights of its two sides put it\n"
    "  --svg OUT.svg  also draw the tree into OUT.svg\n"
    "  --help         show this text\n"
    "Without --nj or --upgma the file name tells how the tree was built.\n";

constexpr char no_drawing_name[] = "--svg needs the name of the SVG file";

struct Options {
  std::optional<Method> method;
  std::string file;
  std::string drawing;
  bool help = false;
};

const char *method_name(Method method) {
  return method == Method::upgma ? "UPGMA" : "neighbor-joining";
}

void choose_method(Options &options, Method method) {
  if (options.method && *options.method != method)
    throw InputError(0, "--nj and --upgma exclude each other");
  options.method = method;
}

Options parse(const std::vector<std::string> &arguments) {
  Options options;
  bool only_files = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string &argument = arguments[at];
    if (only_files || argument.size() < 2 || argument[0] != '-') {
      if (!options.file.empty())
        throw InputError(0, "one tree file at a time ('" + options.file + "' and '" + argument + "')");
      options.file = argument;
    } else if (argument == "--") {
      only_files = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--nj") {
      choose_method(options, Method::neighbor_joining);
    } else if (argument == "--upgma") {
      choose_method(options, Method::upgma);
    } else if (argument == "--svg" || argument.rfind("--svg=", 0) == 0) {
      const bool joined = argument.size() > 5;
      if (!joined && at + 1 == arguments.size()) throw InputError(0, no_drawing_name);
      options.drawing = joined ? argument.substr(6) : arguments[++at];
      if (options.drawing.empty()) throw InputError(0, no_drawing_name);
    } else {
      throw InputError(0, "unknown option '" + argument + "'");
    }
  }
  if (!options.help && options.file.empty()) throw InputError(0, "no tree file given");
  return options;
}

// The file name decides unless a flag does; a flag that contradicts the
// name wins, with a warning, since the user may have renamed the file.
Method decide_method(const Options &options, std::ostream &err) {
  const auto named = method_from_file_name(options.file);
  if (!options.method && !named)
    throw InputError(0, "cannot tell from the name '" + options.file +
                            "' how its tree was built: give --nj for a neighbor-joining "
                            "tree or --upgma for a UPGMA tree");
  if (options.method && named && *named != *options.method)
    err << program << ": warning: " << options.file << " is named like a " << method_name(*named)
        << " tree; it is read as a " << method_name(*options.method) << " tree, as "
        << (*options.method == Method::upgma ? "--upgma" : "--nj") << " says\n";
  return options.method ? *options.method : *named;
}

TreeFile read_file(const std::string &path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) throw InputError(0, "is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(0, std::string("cannot open it: ") + std::strerror(errno));
  return read_tree_file(in);
}

void warn_about_names(const Options &options, const RootedTree &tree, std::ostream &err) {
  std::map<std::string, std::size_t> first_otu;
  for (std::size_t otu = 1; otu <= tree.names.size(); ++otu) {
    auto [seen, fresh] = first_otu.emplace(tree.names[otu - 1], otu);
    if (!fresh)
      err << program << ": warning: " << options.file << ": OTUs " << seen->second << " and "
          << otu << " have the same name '" << tree.names[otu - 1]
          << "'; Newick readers may not tell them apart\n";
  }
}

void warn_about_heights(const Options &options, const RootedTree &tree, std::ostream &err) {
  if (tree.ultrametric_excess <= 0) return;
  char excess[400];
  std::snprintf(excess, sizeof excess, "%.6f", tree.ultrametric_excess);
  err << program << ": warning: " << options.file
      << ": the tree is not ultrametric (heights disagree by up to " << excess
      << " beyond rounding), so it hardly is a UPGMA tree; the root is placed by the heights "
         "all the same\n";
}

// The drawing goes to its file whole or not at all; what failed half-way is
// removed, unless it is no plain file (a device such as /dev/stdout).
void write_drawing(const Options &options, const std::string &document) {
  std::ofstream out(options.drawing, std::ios::binary | std::ios::trunc);
  if (!out) throw InputError(0, "cannot write " + options.drawing + ": " + std::strerror(errno));
  out << document;
  out.close();
  if (!out) {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(options.drawing, ignored))
      std::filesystem::remove(options.drawing, ignored);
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

int run(const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err) {
  Options options;
  try {
    options = parse(arguments);
  } catch (const InputError &error) {
    fail(err, "", error);
    err << usage;
    return 1;
  }
  if (options.help) {
    out << usage;
    return out.flush() ? 0 : 1;
  }
  try {
    const Method method = decide_method(options, err);
    RootedTree tree;
    try {
      tree = root_tree(read_file(options.file), method);
    } catch (const InputError &error) {
      return fail(err, options.file + ": ", error);
    }
    warn_about_names(options, tree, err);
    if (method == Method::upgma) warn_about_heights(options, tree, err);
    if (!options.drawing.empty()) {
      const auto name = std::filesystem::path(options.file).filename().string();
      write_drawing(options, svg(tree, {name, method}));
    }
    out << newick(tree) << '\n';
    if (!out.flush()) throw InputError(0, "cannot write the Newick line to the standard output");
  } catch (const InputError &error) {
    return fail(err, "", error);
  }
  return 0;
}

}  // namespace pelmor_tree
