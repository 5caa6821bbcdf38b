// Telling a GENEPOP file from a data file by the shape of its first lines.
#include <gtest/gtest.h>

#include "input_shape.h"

namespace {

// The first line counts as the title whatever it says, so 'title_that_reads_pop' has no Pop line
// left and is refused. The Pop word may be indented, in any case and followed by a name, but
// 'Population' is another word.
TEST(RecogniseGenepop, ByATitleAPopLineAndAnIndividualAfterIt) {
  const struct {
    const char *name;
    const char *text;
    bool genepop;
  } cases[] = {
      {"loci_on_lines", "Four herds\nAdh\nPgm\nPop\nnorth1 , 0101 0102\n", true},
      {"named_pop_and_blank_lines", "t\r\nL1, L2\r\n\r\nPOP Borgou\r\na1,0101\t0102\r\n", true},
      {"haploid_three_digits", "t\nL1\n  pop\nb1 ,  001\n", true},
      {"title_that_reads_pop", "Pop\nL1\nx , 0101\n", false},
      {"population_word", "t\nL1\nPopulation north\na , 0101\n", false},
      {"letters_after_the_comma", "t\nL1\nPop\na , 01x1\n", false},
      {"no_individual_after_pop", "t\nL1\nPop\n", false},
      {"data_file",
       "/* voles */\n#P = (Oak Hill,Mill Creek)\n#M = 0\n@L Adh\n#A = 2\n0.6 0.4 100\n", false},
  };
  // The case's name is printed on failure, as the texts run over several lines.
  for (const auto &c : cases)
    EXPECT_EQ(input_shape::looks_like_genepop(c.text), c.genepop) << c.name;
}

}  // namespace
