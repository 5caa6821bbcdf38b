// Recognising UTF-16 and UTF-32 text from its first bytes, and the command
// the message gives.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text_encoding.h"

namespace {

using namespace std::string_view_literals;

TEST(TextEncoding, WideTextIsFoundFromItsFirstBytes) {
  const struct {
    std::string_view start;
    const char *name;  // nullptr: not wide text
    bool marked;
  } cases[] = {
      {"\xFF\xFE#\0#\0"sv, "UTF-16LE", true},
      {"\xFE\xFF\0#\0#"sv, "UTF-16BE", true},
      {"\xFF\xFE\0\0#\0\0\0"sv, "UTF-32LE", true},
      {"\0\0\xFE\xFF\0\0\0#"sv, "UTF-32BE", true},
      {"s\0"
       "1\0"sv,
       "UTF-16LE", false},
      {"\0s\0"
       "1"sv,
       "UTF-16BE", false},
      {"#\0\0\0#\0\0\0"sv, "UTF-32LE", false},
      {"\0\0\0#\0\0\0#"sv, "UTF-32BE", false},
      // UTF-8 (with and without its mark), BGZF and BCF, a NUL byte in
      // text, too few bytes, and a character beyond ASCII.
      {"##fileformat=VCFv4.2\n"sv, nullptr, false},
      {"\xEF\xBB\xBFs1 north\n"sv, nullptr, false},
      {"\x1F\x8B\x08\x04\0\0\0\0"sv, nullptr, false},
      {"BCF\x02\x02\0\0\0"sv, nullptr, false},
      {"s\0\0"
       "1"sv,
       nullptr, false},
      {"s\0"sv, nullptr, false},
      {"\xE9\0t\0"sv, nullptr, false},
      {""sv, nullptr, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.start)));
    const auto found = text_encoding::wide_encoding(c.start);
    ASSERT_EQ(found.has_value(), c.name != nullptr);
    if (!found) continue;
    EXPECT_STREQ(found->name, c.name);
    EXPECT_EQ(found->marked, c.marked);
  }
}

// With a mark iconv reads either byte order and drops the mark; without
// one it must be told the order. The new file keeps the extension; a name
// the shell would split or expand is quoted; the standard input is
// converted on its way in.
TEST(TextEncoding, AdviceNamesTheCommandThatConverts) {
  EXPECT_EQ(text_encoding::conversion_advice({"UTF-16LE", true}, "data/herds.vcf", "pelmor-vcf"),
            "is UTF-16 text, and pelmor-vcf reads UTF-8: convert it first, e.g. with iconv -f "
            "UTF-16 -t UTF-8 "
            "data/herds.vcf > data/herds.utf8.vcf");
  EXPECT_EQ(text_encoding::conversion_advice({"UTF-32BE", false}, "v1.0/.map", "pelmor-vcf"),
            "is UTF-32 text, and pelmor-vcf reads UTF-8: convert it first, e.g. with iconv -f "
            "UTF-32BE -t UTF-8 "
            "v1.0/.map > v1.0/.map.utf8");
  EXPECT_EQ(text_encoding::conversion_advice({"UTF-16BE", false}, "it's here.gen",
                                             "pelmor-genepop"),
            "is UTF-16 text, and pelmor-genepop reads UTF-8: convert it first, e.g. with iconv -f "
            "UTF-16BE -t UTF-8 "
            "'it'\\''s here.gen' > 'it'\\''s here.utf8.gen'");
  EXPECT_EQ(text_encoding::conversion_advice({"UTF-16LE", true}, "-", "pelmor-genepop"),
            "is UTF-16 text, and pelmor-genepop reads UTF-8: convert it on the way in, e.g. with "
            "iconv -f UTF-16 -t UTF-8 FILE | pelmor-genepop -");
}

}  // namespace
