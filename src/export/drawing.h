// What the drawings share: the characters of a name, XML text, the
// numbers of coordinates, and the width a text takes in a sans-serif font.
#pragma once

#include <string>
#include <string_view>

namespace exports::drawing {

// A name's characters: UTF-8 when the name is valid UTF-8, otherwise code
// page 437, byte for byte.
std::u32string characters(std::string_view name);

// Text content for XML: markup characters escaped, and characters that XML
// 1.0 does not allow at all (most control characters) shown as U+FFFD.
std::string xml_text(std::string_view text);

// A coordinate or a size, to the hundredth of a pixel.
std::string number(double value);

// The width of a text in sans-serif at `font_size` pixels, taken from the
// widest of the common sans-serif fonts (DejaVu Sans, Liberation Sans and
// Arial) character by character, so that the text fits wherever it is
// shown; letters beyond ASCII count as wide ones.
double text_width(std::string_view text, double font_size, bool bold = false);

// The start of an SVG 1.1 document of the given size: the XML declaration,
// the <svg> element with its view box, its <title> and a white background.
std::string document_head(double width, double height, std::string_view title);

}  // namespace exports::drawing
