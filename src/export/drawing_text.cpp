// The text of the drawings, and how wide it is.
#include <cstdio>
#include <optional>

#include "drawing.h"

namespace exports::drawing {

namespace {

// Bytes 0x80 to 0xFF of code page 437, the code page of pelmor's text files,
// as Unicode code points.
constexpr char32_t code_page_437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The code points of a UTF-8 text, or nothing when it is not valid UTF-8
// (overlong forms and surrogates included).
std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string points;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t extra;
    if (lead < 0x80)
      extra = 0;
    else if (lead < 0xC2)
      return {};  // a continuation byte, or an overlong lead
    else if (lead < 0xE0)
      extra = 1;
    else if (lead < 0xF0)
      extra = 2;
    else if (lead <= 0xF4)
      extra = 3;
    else
      return {};
    // The subtraction cannot wrap, because `at` is below the size here. A sequence cut off by the
    // end of the text is refused at this point, so the loop below can read all `extra` bytes
    // without a check of its own.
    if (extra > text.size() - at - 1) return {};
    // The shifted mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
    // three further bytes. For 0xC3 0xA9 the lead gives 3, and the next byte makes it 3 * 64 +
    // 0x29 = 0xE9.
    char32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    for (std::size_t follow = 1; follow <= extra; ++follow) {
      const auto next = static_cast<unsigned char>(text[at + follow]);
      if ((next & 0xC0) != 0x80) return {};
      point = (point << 6) | (next & 0x3F);
    }
    // The smallest code point that needs `extra` further bytes. 0xE0 0x80 0x80 passes the checks
    // on its bytes but decodes to 0, below 0x800, and is refused as overlong; 0xF4 0x90 0x80 0x80
    // decodes to 0x110000 and is refused as too large.
    constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (point < smallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      return {};
    points.push_back(point);
    at += extra + 1;
  }
  return points;
}

}  // namespace

// The choice is made for the whole name: a single invalid byte makes every byte read as code page
// 437, even those that form valid UTF-8 sequences. The condition tests whether decoding succeeded,
// not whether it gave characters, so an empty name returns here as empty text.
std::u32string characters(std::string_view name) {
  if (auto points = decode_utf8(name)) return *points;
  std::u32string points;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // ASCII is the same in both encodings, so the table holds the upper half alone. Byte 0x81
    // takes entry 1, which is U+00FC.
    points.push_back(byte < 0x80 ? byte : code_page_437[byte - 0x80]);
  }
  return points;
}

namespace {

// The reverse of decode_utf8, always in the shortest form. It does not check its input: the point
// must be at most 0x10FFFF and no surrogate, which holds for all that characters() returns. U+20A7
// becomes 0xE2 0x82 0xA7.
void append_utf8(std::string &out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

// Takes raw names in either encoding and returns UTF-8, to match the encoding that document_head
// declares. Text must pass through here once, since a second pass would escape the '&' of the
// first. Of the control characters below 0x20 the tab alone is kept; a line break becomes U+FFFD
// too.
std::string xml_text(std::string_view text) {
  std::string out;
  for (char32_t point : characters(text)) {
    if (point == '&')
      out += "&amp;";
    else if (point == '<')
      out += "&lt;";
    else if (point == '>')
      out += "&gt;";
    else if (point == '"')
      out += "&quot;";
    else if (point == '\'')
      out += "&apos;";
    else if ((point < 0x20 && point != '\t') || point == 0xFFFE || point == 0xFFFF)
      append_utf8(out, 0xFFFD);
    else
      append_utf8(out, point);
  }
  return out;
}

// The decimal sign comes from the numeric locale of the C library, and SVG reads a point, so the
// drawings rely on a locale that has one.
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}


namespace {

// Advance widths in thousandths of an em of the printable ASCII characters
// (from the blank to '~'), the larger of DejaVu Sans and Liberation Sans
// (whose widths are Arial's) for each, regular and bold.
constexpr short regular_width[95] = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361,  318, 337, 636, 636, 636,
    636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 556, 1015, 684, 686, 722, 770, 667,
    611, 778, 752, 295, 500, 667, 557, 863, 748, 787, 667, 787, 722, 667,  611, 732, 684, 989, 685,
    667, 685, 390, 337, 390, 838, 556, 500, 613, 635, 550, 635, 615, 352,  635, 634, 278, 278, 579,
    278, 974, 634, 612, 635, 635, 411, 521, 392, 634, 592, 818, 592, 592,  525, 636, 337, 636, 838,
};
// In the same order as regular_width, so that one index serves both: 'A' is entry 0x41 - 0x20 =
// 33, 774 here and 684 there.
constexpr short bold_width[95] = {
    348,  456, 521, 838, 696, 1002, 872, 306,  457, 457, 523, 838, 380, 415,  380, 365,
    696,  696, 696, 696, 696, 696,  696, 696,  696, 696, 400, 400, 838, 838,  838, 611,
    1000, 774, 762, 734, 830, 683,  683, 821,  837, 372, 556, 775, 637, 995,  837, 850,
    733,  850, 770, 720, 682, 812,  774, 1103, 771, 724, 725, 457, 365, 457,  838, 556,
    500,  675, 716, 593, 716, 678,  435, 716,  712, 343, 343, 665, 343, 1042, 712, 687,
    716,  716, 493, 595, 478, 712,  652, 924,  645, 652, 582, 712, 365, 712,  838,
};

}  // namespace

// Adds up the widths of the same decoded characters that xml_text writes, so a code page 437 name
// is measured by letters and not by bytes. Kerning is left out. "AA" at 10 pixels is (684 + 684) /
// 1000 * 10 = 13.68 wide.
double text_width(std::string_view text, double font_size, bool bold) {
  double thousandths = 0;
  for (char32_t point : characters(text)) {
    if (point >= 0x20 && point < 0x7F)
      thousandths += (bold ? bold_width : regular_width)[point - 0x20];
    else if (point >= 0x2E80)
      thousandths += 1000;  // CJK and other full-width scripts
    else
      thousandths += 900;  // accented and other letters, as wide as the widest
  }
  return thousandths / 1000 * font_size;
}

// Leaves the <svg> element open; the caller adds its content and the closing tag. The view box
// equals the size, so one unit is one pixel. SVG paints in document order, so the white rectangle
// has to come before everything else. The title is escaped here and is passed in raw.
std::string document_head(double width, double height, std::string_view title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" baseProfile=\"full\" "
         "width=\"" +
         number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) +
         " " + number(height) +
         "\">\n"
         "<title>" +
         xml_text(title) +
         "</title>\n"
         "<rect x=\"0\" y=\"0\" width=\"" +
         number(width) + "\" height=\"" + number(height) + "\" fill=\"white\"/>\n";
}

// The baselines lie at 31 and 49, above the 70 (margin plus caption_height) where a drawing with
// the same margin may begin. Both texts are escaped here. The margin repeats the one in the
// heatmap, whose width calculation counts on the caption starting there.
std::string caption(std::string_view title, std::string_view subtitle) {
  constexpr double margin = 20;
  return "<g font-family=\"sans-serif\">\n"
         "<text x=\"" +
         number(margin) + "\" y=\"" + number(margin + 11) + "\" font-size=\"" + number(title_font) +
         "\" font-weight=\"bold\">" + xml_text(title) +
         "</text>\n"
         "<text x=\"" +
         number(margin) + "\" y=\"" + number(margin + 29) + "\" font-size=\"" +
         number(subtitle_font) + "\" fill=\"#444444\">" + xml_text(subtitle) + "</text>\n</g>\n";
}

}  // namespace exports::drawing

namespace exports {

// The tables of pelmor-run give the names as the drawings show them.
std::string utf8_name(std::string_view name) {
  // Valid UTF-8 comes back byte for byte, so applying this twice changes nothing, and its result
  // can go to xml_text or text_width like a raw name.
  std::string text;
  for (char32_t point : drawing::characters(name)) drawing::append_utf8(text, point);
  return text;
}

}  // namespace exports
