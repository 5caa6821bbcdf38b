// The command line: which rule roots the tree, the refusals, the warnings,
// and runs of the built program with its exit status and its streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cli.h"
#include "tree_text.h"

namespace {

// The build supplies the folder as a macro. This constant must stay above the paths built from it,
// as globals in one file are initialised in the order they are written.
const std::string fixtures = PTREE_FIXTURES;
const std::string worked_nj = fixtures + "/worked-nj/stdnj.tre";
const std::string worked_upgma = fixtures + "/worked-upgma/stdupgma.tre";
// The name contains 'nj' but is not one the program recognises, so this file needs a flag.
const std::string renamed_nj = fixtures + "/renamed/cattle-nj.tre";

// The file's first branch, 2 long, joins D to the rest; the root in its middle leaves 1.000000 on
// either side.
const std::string nj_newick =
    "(D:1.000000,((A:1.000000,B:3.000000):2.000000,C:2.000000):1.000000);\n";
// The four populations are equally far from the root: 0.05 + 0.175 and 0.15 + 0.075 both make
// 0.225.
const std::string upgma_newick =
    "((A:0.050000,B:0.050000):0.175000,(C:0.150000,D:0.150000):0.075000);\n";

// What one run leaves behind, whether it was a call inside this process or the built program.
struct Run {
  int status;
  std::string out, err;
};

// Calls the command line's entry point in this process with string streams in place of the real
// ones. The built program's exit status and streams are left to program() further down.
Run run(const std::vector<std::string> &arguments) {
  std::ostringstream out, err;
  const int status = pelmor_tree::run(arguments, out, err);
  return {status, out.str(), err.str()};
}

// ctest runs the tests of this program side by side: each test keeps its
// files in a folder of its own, under their own names.
std::string temporary(const std::string &name) {
  // This is null outside a running test; the files then go straight into the shared folder.
  const auto *test = testing::UnitTest::GetInstance()->current_test_info();
  auto folder = std::filesystem::path(testing::TempDir()) / "pelmor-tree-tests";
  if (test != nullptr) folder /= std::string(test->test_suite_name()) + "." + test->name();
  // An existing folder is no error here, so a test can ask for several names and can be run again.
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a missing
// drawing shows up as a failed search for its text.
std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(PelmorTreeCli, PelmorsFileNamesTellTheMethod) {
  EXPECT_EQ(run({worked_nj}).out, nj_newick);
  EXPECT_EQ(run({worked_upgma}).out, upgma_newick);
  // Name and method agree here, so not even a warning may appear.
  const auto quiet = run({worked_nj});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

// The refusal is about the file's name, not its content: the same file gives the usual tree once a
// flag names the method.
TEST(PelmorTreeCli, ARenamedFileNeedsAFlag) {
  const auto refused = run({renamed_nj});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "pelmor-tree: cannot tell from the name '" + renamed_nj +
                             "' how its tree was built: give --nj for a neighbor-joining tree "
                             "or --upgma for a UPGMA tree\n");
  EXPECT_EQ(run({"--nj", renamed_nj}).out, nj_newick);
  // The flag may also follow the file.
  EXPECT_EQ(run({renamed_nj, "--nj"}).out, nj_newick);
}

TEST(PelmorTreeCli, NewickFilesAreReadByTheirContent) {
  // pelmor-run's file names tell the method and the distance, as pelmor's
  // do; any other name needs a flag, whatever the file holds.
  const auto named = temporary("ds_nj.nwk"), other = temporary("outtree"),
             drawing = temporary("ds_nj.svg");
  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // program reads it. The name needs no flag, and 62 is the support of the branch above A and B.
  std::ofstream(named) << "[pelmor-run]\n((A:1,B:3)62:2,(C:2,D:2):0);\n";
  std::ofstream(other) << "(A:1.0,B:3.0,(C:2.0,D:2.0):2.0);\n";
  // Newick still goes to the standard output when a drawing is asked for. The bracketed comment is
  // dropped, the support stays and the lengths get six decimals.
  const auto read = run({"--svg", drawing, named});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "((A:1.000000,B:3.000000)62:2.000000,(C:2.000000,D:2.000000):0.000000);\n");
  const auto document = contents(drawing);
  EXPECT_NE(document.find(">Neighbor-joining tree, standard genetic distance</text>"),
            std::string::npos);
  EXPECT_NE(document.find(
                ">ds_nj.nwk: 4 populations; bootstrap support in %; root where the Newick file has "
                "it</text>"),
            std::string::npos);
  EXPECT_EQ(run({other}).status, 1);
  // No root is asked for, so the top node keeps its three branches as the file has them.
  EXPECT_EQ(run({"--upgma", other}).out,
            "(A:1.000000,B:3.000000,(C:2.000000,D:2.000000):2.000000);\n");
  // D's node hangs from D with its branch towards the old root first.
  EXPECT_EQ(run({"--nj", "--root", "outgroup:D", other}).out,
            "(D:1.000000,((A:1.000000,B:3.000000):2.000000,C:2.000000):1.000000);\n");
  // The bad length stands after the line break, so the message must count lines inside the tree
  // and not just name the file.
  const auto broken = temporary("broken_nj.nwk");
  std::ofstream(broken) << "(A:1,\nB:1,(C:1,D:1):x);";
  EXPECT_EQ(run({broken}).err,
            "pelmor-tree: " + broken + ": line 2: the length 'x' is not a number\n");
}

TEST(PelmorTreeCli, AFlagAgainstTheNameWinsWithWarnings) {
  // The neighbor-joining file read as UPGMA: the name and the lengths both
  // speak against it, and the user hears of both. Node 5 stands at the mean
  // of 1 and 3, node 6 at the mean of 2 + 2 and 2, so the heights 0 and 3
  // of the two sides put the root 1.5 off the middle of the first branch.
  const auto against = run({"--upgma", worked_nj});
  // Both objections are warnings: the flag decides and the run succeeds.
  EXPECT_EQ(against.status, 0);
  // The first branch is 2 long, and the root must be equally high above both sides: D has height 0
  // and the rest 3. So D gets 2.5 and the other side -0.5, which add up to 2 and both reach 2.5.
  // The negative length is kept.
  EXPECT_EQ(against.out, "(D:2.500000,((A:1.000000,B:3.000000):2.000000,C:2.000000):-0.500000);\n");
  // The two sides of node 5 differ by 2 (1 and 3), as do those of node 6 (4 and 2); the message
  // gives what is left after 0.000001 for rounding.
  EXPECT_EQ(against.err,
            "pelmor-tree: warning: " + worked_nj +
                " is named like a neighbor-joining tree; it is read as a UPGMA tree, as --upgma "
                "says\n"
                "pelmor-tree: warning: " +
                worked_nj +
                ": the tree is not ultrametric (heights disagree by up to 1.999999 beyond "
                "rounding), so it hardly is a UPGMA tree; the root is placed by the heights all "
                "the same\n");
}

// Mistakes in the command line get the pointer to --help; a file that cannot be read or understood
// gets its one line alone. An option that needs a value takes the next argument whatever it is, so
// '--root' before the file reports the file's path as a bad root.
TEST(PelmorTreeCli, UsageErrorsAreOneLineAndAPointerToHelp) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{}, "no tree file given"},
      {{"--svg"}, "--svg needs the name of the SVG file"},
      {{worked_nj, "--svg="}, "--svg needs the name of the SVG file"},
      {{"--nj", "--upgma", worked_nj}, "--nj and --upgma exclude each other"},
      {{"--newick", worked_nj}, "unknown option '--newick'"},
      {{"-x", worked_nj}, "unknown option '-x'"},
      {{"--root", worked_nj},
       "--root: a root is file, midpoint or outgroup:NAME[,NAME...], not '" + worked_nj + "'"},
      {{worked_nj, "--root"}, "--root needs file, midpoint or outgroup:NAME[,NAME...]"},
      {{"--root=outgroup:", worked_nj},
       "--root: an outgroup is outgroup:NAME[,NAME...] with no empty name, not 'outgroup:'"},
      {{"--root=outgroup:A,,B", worked_nj},
       "--root: an outgroup is outgroup:NAME[,NAME...] with no empty name, not 'outgroup:A,,B'"},
      {{worked_nj, worked_upgma},
       "one tree file at a time ('" + worked_nj + "' and '" + worked_upgma + "')"},
  };
  for (const auto &c : cases) {
    // The message is printed with each failed check to tell which command line it was.
    const auto result = run(c.arguments);
    EXPECT_EQ(result.status, 1) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    // One line and a pointer to --help, not the whole usage.
    EXPECT_EQ(result.err,
              "pelmor-tree: " + c.message + "\nTry 'pelmor-tree --help' for the options.\n");
  }
}

TEST(PelmorTreeCli, HelpGoesToTheStandardOutput) {
  const auto help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 can match nowhere but at the start, so this asks whether the text begins
  // with the usage line.
  EXPECT_EQ(help.out.rfind("usage: pelmor-tree ", 0), 0u);
  EXPECT_EQ(help.err, "");
  // "--" ends the options: a file may be named like one.
  EXPECT_EQ(run({"--nj", "--", "--help"}).err,
            "pelmor-tree: --help: cannot open it: No such file or directory\n");
}

TEST(PelmorTreeCli, FilesThatCannotBeReadOrAreNoTreeFiles) {
  const auto missing = run({"no/such/stdnj.tre"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "pelmor-tree: no/such/stdnj.tre: cannot open it: No such file or directory\n");
  // The folder's name tells no method, so --nj is given to get as far as opening it.
  EXPECT_EQ(run({"--nj", fixtures}).err, "pelmor-tree: " + fixtures + ": is a directory\n");

  const auto path = temporary("stdnj.tre");
  std::ofstream(path) << "4 otus  0 replications\n1 A\n3 B\n";
  const auto malformed = run({path});
  EXPECT_EQ(malformed.status, 1);
  EXPECT_EQ(malformed.out, "");
  EXPECT_EQ(malformed.err, "pelmor-tree: " + path + ": line 3: expected OTU 2, found OTU 3\n");
  std::filesystem::remove(path);
}

// The tree is still written, since equal names harm its readers and not its shape. The message
// gives the positions, 1 and 3, as the name alone could not tell the two apart.
TEST(PelmorTreeCli, SameNameTwiceIsWorthAWarning) {
  const auto path = temporary("stdupgma.tre");
  std::ofstream(path) << export_test::tree_text(0, {"Zebu", "Borgou", "Zebu", "Somba"},
                                                export_test::worked_upgma);
  const auto result = run({path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "pelmor-tree: warning: " + path +
                            ": OTUs 1 and 3 have the same name 'Zebu'; Newick readers may not "
                            "tell them apart\n");
  std::filesystem::remove(path);
}

TEST(PelmorTreeCli, TheDrawingIsWrittenBesideTheNewick) {
  const auto drawing = temporary("worked.svg");
  // Both spellings of the option must do the same.
  for (const auto &option :
       {std::vector<std::string>{"--svg", drawing}, std::vector<std::string>{"--svg=" + drawing}}) {
    auto arguments = option;
    arguments.push_back(worked_nj);
    const auto result = run(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, nj_newick);
    const auto document = contents(drawing);
    EXPECT_EQ(document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<svg ",
                             0),
              0u);
    EXPECT_NE(document.find(">Neighbor-joining tree, standard genetic distance</text>"),
              std::string::npos);
    EXPECT_NE(document.find(
                  ">stdnj.tre: 4 populations; no bootstrap; root in the middle of the first "
                  "branch of the file</text>"),
              std::string::npos);
    // Without this the second spelling could pass on the drawing the first one left.
    std::filesystem::remove(drawing);
  }
}

TEST(PelmorTreeCli, TheDrawingNeverReplacesAFileThatIsNoDrawing) {
  // Asking for a file name creates this test's folder; 'tree.tre' itself is never written.
  const auto folder = std::filesystem::path(temporary("tree.tre")).parent_path();
  const auto tree = (folder / "stdnj.tre").string();
  const auto other_tree = (folder / "stdupgma.tre").string();
  const auto notes = (folder / "notes.svg").string();
  const auto old_drawing = (folder / "old.svg").string();
  const auto page = (folder / "page.svg").string();
  const auto tree_text = contents(worked_nj);
  std::ofstream(tree) << tree_text;
  std::ofstream(other_tree) << contents(worked_upgma);
  std::ofstream(notes) << "Zebu and Borgou: check the names\n";
  // This page contains an svg element, but its outermost element is html, so neither that nor the
  // '.svg' name makes it a drawing.
  std::ofstream(page) << "<html><body><svg xmlns=\"http://www.w3.org/2000/svg\"/></body></html>\n";
  // A declaration, a comment and a document type may come before the svg element; the file still
  // counts as a drawing and may be replaced.
  std::ofstream(old_drawing) << "<?xml version=\"1.0\"?>\n<!-- by hand -->\n<!DOCTYPE svg PUBLIC "
                                "\"-//W3C//DTD SVG 1.1//EN\" "
                                "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<svg "
                                "xmlns=\"http://www.w3.org/2000/svg\"/>\n";
  // The second target spells the tree file's path with '/./', so comparing the two names as text
  // would miss that they are one file.
  struct Case {
    std::string target, message;
  } refused[] = {
      {tree, "will not write the drawing " + tree + " over the tree file it is drawn from"},
      {folder.string() + "/./stdnj.tre", "will not write the drawing " + folder.string() +
                                             "/./stdnj.tre over the tree file it is drawn from"},
      {other_tree, "will not write the drawing over " + other_tree +
                       ": it exists and is no SVG drawing (remove it or name another file)"},
      {notes, "will not write the drawing over " + notes +
                  ": it exists and is no SVG drawing (remove it or name another file)"},
      {page, "will not write the drawing over " + page +
                 ": it exists and is no SVG drawing (remove it or name another file)"},
      {folder.string(), "cannot write " + folder.string() + ": it is a directory"},
  };
  // A set, because the order in which a directory is walked is not specified and two listings are
  // to be compared.
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
      names.insert(entry.path().string());
    return names;
  };
  // Taken once the test's own files exist, so any difference later comes from the runs.
  const auto before = listing();
  for (const auto &c : refused) {
    const auto result = run({"--svg", c.target, tree});
    EXPECT_EQ(result.status, 1) << c.target;
    EXPECT_EQ(result.out, "") << c.target;
    EXPECT_EQ(result.err, "pelmor-tree: " + c.message + "\n");
  }
  // The refusals must leave the old contents as they were, not just report an error.
  EXPECT_EQ(contents(tree), tree_text);
  EXPECT_EQ(contents(notes), "Zebu and Borgou: check the names\n");
  EXPECT_EQ(listing(), before) << "no file made or left behind";

  // An older drawing is replaced whole, and no temporary file stays.
  const auto replaced = run({"--svg", old_drawing, tree});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_NE(contents(old_drawing).find(">Neighbor-joining tree, standard genetic distance</text>"),
            std::string::npos);
  EXPECT_EQ(listing(), before);
}

TEST(PelmorTreeCli, RootChoicesAndVersion) {
  // The root goes on Zebu's own branch. The start of the line is enough to show that, without
  // copying the whole tree here.
  const auto zebu =
      run({"--root", "outgroup:Zebu", fixtures + "/../../export/fixtures/microbov/stdnj.tre"});
  EXPECT_EQ(zebu.status, 0);
  EXPECT_EQ(zebu.out.rfind("(Zebu:0.066431,(", 0), 0u) << zebu.out;
  EXPECT_EQ(zebu.err, "");
  // The method is known from the file's name, so the refusal comes without a flag. Unlike a wrong
  // root name, it depends on the tree and carries no pointer to --help.
  const auto upgma = run({"--root=midpoint", worked_upgma});
  EXPECT_EQ(upgma.status, 1);
  EXPECT_EQ(upgma.err,
            "pelmor-tree: " + worked_upgma +
                ": a UPGMA tree keeps its root: the heights of its nodes are the method, so "
                "it cannot be rooted at the midpoint or on an outgroup\n");
  const auto version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version macro is a string literal, joined to its neighbours when the test is compiled.
  EXPECT_EQ(version.out, "pelmor-tree " PELMOR_VERSION "\n");
}

// The Newick line must wait until the drawing is written; printed first, it would reach the next
// program in a pipe although the run failed.
TEST(PelmorTreeCli, ADrawingThatCannotBeWrittenFailsTheRun) {
  const auto result = run({"--svg", "no/such/dir/tree.svg", worked_nj});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "") << "no Newick from a failed run";
  EXPECT_EQ(result.err,
            "pelmor-tree: cannot write no/such/dir/tree.svg: No such file or directory\n");
}

// The built program itself: its exit status and what lands on each stream.
namespace {

// Runs the built program through the shell, which splits the arguments and obeys redirections in
// them. Paths given here must therefore contain nothing the shell would treat specially.
Run program(const std::string &arguments) {
  const auto err_path = temporary("pelmor-tree.err");
  // popen reads one stream, so the errors go to a file. The redirection comes last and leaves one
  // for the standard output in the arguments in force.
  const std::string command = std::string(PTREE_PROGRAM) + " " + arguments + " 2>" + err_path;
  // The status stays -1 if the command cannot be started, and becomes -1 again if it did not end
  // by a normal exit.
  Run result{-1, "", ""};
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    // fread may return less than a full buffer, so exactly the bytes it got are added, until it
    // gets none.
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      result.out.append(buffer, got);
    // pclose waits for the command to end, so the error file is complete when it is read below.
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  result.err = contents(err_path);
  std::filesystem::remove(err_path);
  return result;
}

}  // namespace

TEST(PelmorTreeProgram, PrintsNewickAndDrawsOnRequest) {
  const auto drawing = temporary("program.svg");
  const auto result = program("--svg " + drawing + " " + fixtures + "/bootstrap-names/stdnj.tre");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // Names with a blank, a bracket, a comma or an apostrophe are quoted, and the apostrophe in
  // N'Dama is doubled inside its quotes. 'Borgou, Benin' unquoted would read as two names. The
  // negative length is kept.
  EXPECT_EQ(result.out,
            "(Lagunaire:0.100000,(('N''Dama':0.050000,'Somba cattle':-0.010000)64:0.100000,"
            "('Zebu (Bororo)':0.120000,'Borgou, Benin':0.090000)71:0.080000):0.100000);\n");
  // The drawing shows the name itself, without Newick's quotes.
  EXPECT_NE(contents(drawing).find(">Somba cattle</text>"), std::string::npos);
  std::filesystem::remove(drawing);
}

// Three ways to fail: no file at all, a name that tells no method, and a file that does not exist.
// Their messages differ, so just the common start is checked.
TEST(PelmorTreeProgram, FailsWithStatusOneAndNothingOnTheOutput) {
  for (const std::string &arguments :
       {std::string(""), renamed_nj, fixtures + "/nothing.tre --nj"}) {
    const auto result = program(arguments);
    EXPECT_EQ(result.status, 1) << arguments;
    EXPECT_EQ(result.out, "") << arguments;
    EXPECT_EQ(result.err.rfind("pelmor-tree: ", 0), 0u) << arguments;
  }
}

TEST(PelmorTreeProgram, AFullDeviceIsAnError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Writing to this device fails for want of space. The output may be buffered, so the program has
  // to check that it really got out before it reports success.
  const auto newick = program(worked_nj + " >/dev/full");
  EXPECT_EQ(newick.status, 1);
  EXPECT_EQ(newick.err, "pelmor-tree: cannot write the Newick line to the standard output\n");
  // A drawing that cannot be written: no Newick, and the device stays.
  const auto drawing = program("--svg /dev/full " + worked_nj);
  EXPECT_EQ(drawing.status, 1);
  EXPECT_EQ(drawing.out, "");
  EXPECT_EQ(drawing.err, "pelmor-tree: cannot write /dev/full\n");
  // A drawing replaced by way of removing the old file would have taken the device with it.
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST(PelmorTreeCli, TheBundledExampleAsPelmorWroteIt) {
  // pelmor -ds -tu -tn -r100 -s-5 on data/example.dat. The neighbor-joining
  // tree's first branch is negative (-0.007303): each half is -0.0036515,
  // which prints as -0.003651; it is the branch of Lake Inawashiro alone, so
  // it has no support. The UPGMA root's split has it once, on its first side.
  const auto nj = run({fixtures + "/example-run/stdnj.tre"});
  EXPECT_EQ(nj.err, "");
  EXPECT_EQ(
      nj.out,
      "('Lake Inawashiro':-0.003651,((('Lake Biwa':-0.003130,'Lake Suwa':0.071437)67:0.045488,"
      "('Lake Kizaki':0.004444,'Lake Aoki':0.040855)93:0.095083)64:0.026972,"
      "'Lake Nojiri':0.037814):-0.003651);\n");
  // The lengths add up alike on every path: 0.034154 + 0.026781 + 0.028399, 0.015256 + 0.045679 +
  // 0.028399 and 0.022650 + 0.066684 all make 0.089334, so no warning is due.
  const auto upgma = run({fixtures + "/example-run/stdupgma.tre"});
  EXPECT_EQ(upgma.err, "") << "ultrametric within rounding";
  EXPECT_EQ(upgma.out,
            "((('Lake Biwa':0.034154,'Lake Suwa':0.034154)70:0.026781,('Lake Nojiri':0.015256,"
            "'Lake Inawashiro':0.015256)91:0.045679)92:0.028399,('Lake Kizaki':0.022650,"
            "'Lake Aoki':0.022650):0.066684);\n");
}
