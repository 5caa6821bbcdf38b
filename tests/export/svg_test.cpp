// The SVG drawing: well-formed SVG 1.1, every name once, support and the
// negative-length marks where they belong, a scale bar, and a height that
// grows with the number of populations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tree_text.h"

using namespace export_test;

namespace {

std::string drawing(const std::string &text, Tree_method method) {
  return exports::svg(rooted(text, method), exports::caption_of_tree_file("stdnj.tre", method));
}

std::size_t occurrences(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The value of the first attribute `name` at or after `from`.
std::string attribute(const std::string &document, const std::string &name, std::size_t from = 0) {
  const auto start = document.find(" " + name + "=\"", from);
  if (start == std::string::npos) return "";
  const auto value = start + name.size() + 3;
  return document.substr(value, document.find('"', value) - value);
}

double height_of(const std::string &document) {
  return std::stod(attribute(document, "height", document.find("<svg ")));
}

// The text of the leaves' labels, in drawing order.
std::vector<std::string> tip_labels(const std::string &document) {
  const auto start = document.find("xml:space=\"preserve\">");
  const auto end = document.find("</g>", start);
  std::vector<std::string> labels;
  for (auto at = document.find("<text ", start); at < end; at = document.find("<text ", at + 1)) {
    const auto text = document.find('>', at) + 1;
    labels.push_back(document.substr(text, document.find("</text>", text) - text));
  }
  return labels;
}

const char svg11_dtd[] = "/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-SVG11-20110816/svg11.dtd";

const std::string special_names =
    tree_text(8, {"Montb\x82liard", "A&B <x> \"q\"", "N'Dama", "ctrl\x01", "Bl\xc3\xa9 d'Or"},
              {{4, 8, 0.2, 8},
               {8, 6, 0.1, 1},
               {6, 1, 0.05, 8},
               {6, 2, -0.01, 8},
               {8, 7, 0.08, 4},
               {7, 3, 0.12, 8},
               {7, 5, 0.09, 8}});

}  // namespace

TEST(ExportSvg, WellFormedAndValidSvg11) {
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
  const bool have_dtd = std::filesystem::exists(svg11_dtd);
  const std::string cases[] = {drawing(special_names, Tree_method::nj),
                               drawing(tree_text(0, four_names, worked_upgma), Tree_method::upgma),
                               drawing(tree_text(0, numbered_names(362, "Population "),
                                                 comb(362, 0.003, 0)),
                                       Tree_method::nj)};
  for (std::size_t at = 0; at < std::size(cases); ++at) {
    const auto path =
        std::filesystem::path(testing::TempDir()) / ("pelmor-tree-" + std::to_string(at) + ".svg");
    std::ofstream(path, std::ios::binary) << cases[at];
    EXPECT_EQ(std::system(("xmllint --noout " + path.string()).c_str()), 0) << "case " << at;
    if (have_dtd) {
      const auto validate =
          "xmllint --noout --dtdvalid " + std::string(svg11_dtd) + " " + path.string();
      EXPECT_EQ(std::system(validate.c_str()), 0) << "case " << at;
    }
    std::filesystem::remove(path);
  }
}

TEST(ExportSvg, EveryNameOnceInDrawingOrderAndEscaped) {
  // Names are UTF-8 when they are valid UTF-8, else code page 437 (0x82 is
  // e acute); a control character is not allowed in XML and shows as U+FFFD.
  const auto document = drawing(special_names, Tree_method::nj);
  EXPECT_EQ(tip_labels(document),
            (std::vector<std::string>{"ctrl\xef\xbf\xbd", "Montb\xc3\xa9liard",
                                      "A&amp;B &lt;x&gt; &quot;q&quot;", "N&apos;Dama",
                                      "Bl\xc3\xa9 d&apos;Or"}));
  for (const auto &name : tip_labels(document)) EXPECT_EQ(occurrences(document, name), 1u) << name;
}

TEST(ExportSvg, ThreeHundredSixtyTwoNamesEachOnce) {
  const auto document =
      drawing(tree_text(0, numbered_names(362, "P"), comb(362, 0.003, 0)), Tree_method::nj);
  const auto labels = tip_labels(document);
  ASSERT_EQ(labels.size(), 362u);
  for (unsigned otu = 1; otu <= 362; ++otu)
    EXPECT_EQ(occurrences(document, ">P" + std::to_string(otu) + "</text>"), 1u) << otu;
}

TEST(ExportSvg, HeightGrowsWithTheNumberOfPopulations) {
  double previous = 0;
  for (unsigned n : {3u, 4u, 50u, 362u}) {
    const double height = height_of(
        drawing(tree_text(0, numbered_names(n, "P"), comb(n, 0.01, 0)), Tree_method::upgma));
    EXPECT_GT(height, previous) << n;
    previous = height;
  }
  const double three = height_of(
      drawing(tree_text(0, numbered_names(3, "P"), comb(3, 0.01, 0)), Tree_method::upgma));
  EXPECT_DOUBLE_EQ(previous - three, 359 * 18.0);  // one row per population
}

TEST(ExportSvg, NegativeLengthsAreDrawnAsZeroAndMarked) {
  const auto document = drawing(special_names, Tree_method::nj);
  // Node 6 is drawn at x = 20 + 0.2 * scale, and OTU 2 on the same x.
  EXPECT_EQ(occurrences(document, "<circle "), 2u);  // the mark and its legend
  EXPECT_EQ(occurrences(document, "<title>negative branch length -0.010000, drawn as zero</title>"),
            1u);
  EXPECT_EQ(occurrences(document, ">negative branch length, drawn as zero</text>"), 1u);
  const auto mark = attribute(document, "cx", document.find("<circle "));
  EXPECT_NE(document.find(" H" + mark + "\"/>"), std::string::npos)
      << "the edge to the marked node ends where it starts";

  const auto plain = drawing(tree_text(0, four_names, worked_upgma), Tree_method::upgma);
  EXPECT_EQ(occurrences(plain, "<circle "), 0u);
  EXPECT_EQ(occurrences(plain, "negative"), 0u);
}

TEST(ExportSvg, SupportAtInnerNodesOnlyWithReplications) {
  const auto document = drawing(special_names, Tree_method::nj);
  // Node 6 (1 of 8), node 7 (4 of 8); not node 8, whose split is the
  // first branch's, 4 and 8, with population 4 alone on one side.
  const auto start = document.find("text-anchor=\"end\"");
  ASSERT_NE(start, std::string::npos);
  const auto supports = document.substr(start, document.find("</g>", start) - start);
  EXPECT_EQ(occurrences(supports, "<text "), 2u);
  for (const char *value : {">13</text>", ">50</text>"})
    EXPECT_EQ(occurrences(supports, value), 1u) << value;
  EXPECT_EQ(occurrences(drawing(tree_text(0, four_names, worked_upgma), Tree_method::upgma),
                        "text-anchor=\"end\""),
            0u);
}

TEST(ExportSvg, ScaleBarIsARoundLengthNearAFifthOfTheTree) {
  struct Case {
    double length;
    const char *label;
  } cases[] = {{0.01, ">0.005</text>"}, {0.05, ">0.02</text>"}, {1, ">0.5</text>"},
               {3, ">1</text>"},        {40, ">20</text>"},     {0.000004, ">0.000002</text>"},
               {1e12, ">5e11</text>"}};
  // A comb of 4 with every edge `length`: the deepest tip lies 2.5 lengths
  // from the root (half of the first branch, then two edges).
  for (const auto &c : cases) {
    const auto document = drawing(tree_text(0, four_names, comb(4, c.length, 0)), Tree_method::nj);
    EXPECT_EQ(occurrences(document, c.label), 1u) << c.length;
  }
}

TEST(ExportSvg, ATreeOfZeroLengthsHasNoScaleBar) {
  const auto document = drawing(tree_text(0, four_names, comb(4, 0, 0)), Tree_method::upgma);
  EXPECT_EQ(occurrences(document, "font-size=\"11\""), 0u);
  EXPECT_EQ(tip_labels(document).size(), 4u);
}
