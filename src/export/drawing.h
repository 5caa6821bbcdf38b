// What the drawings share: the characters of a name, XML text, the
// numbers of coordinates, and the width a text takes in a sans-serif font.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The caption of the ordination and the heatmap: a bold title and a line
// under it, in the margin at the top of the drawing.
constexpr double title_font = 15, subtitle_font = 11, caption_height = 50;
std::string caption(std::string_view title, std::string_view subtitle);

// The start of an SVG 1.1 document of the given size: the XML declaration,
// the <svg> element with its view box, its <title> and a white background.
std::string document_head(double width, double height, std::string_view title);

// A rectangle of the drawing, for keeping labels clear of each other and
// of the lines.
struct Box {
  double left, top, right, bottom;
  bool overlaps(const Box &other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
};

inline Box grown(Box box, double by) {
  return {box.left - by, box.top - by, box.right + by, box.bottom + by};
}

// What a label must keep clear of, indexed so that a label looks only at
// what lies near it: boxes up to two rows high by the row of their
// top, taller ones (the vertical lines) by their left edge. Drawings of
// thousands of populations then place their labels in linear time.
class Occupied {
 public:
  explicit Occupied(double height)
      : rows_(static_cast<std::size_t>(std::max(0.0, height) / row_height) + 3) {}

  void add(const Box &box) {
    if (box.bottom - box.top > 2 * row_height) {
      tall_.push_back(box);
      tall_sorted_ = false;
      widest_tall_ = std::max(widest_tall_, box.right - box.left);
    } else {
      rows_[row(box.top)].push_back(box);
    }
  }

  // The area of `box` that is already taken (overlaps counted once each).
  double covered(const Box &box) {
    if (!tall_sorted_) {
      std::sort(tall_.begin(), tall_.end(),
                [](const Box &a, const Box &b) { return a.left < b.left; });
      tall_sorted_ = true;
    }
    double area = 0;
    const auto add_overlap = [&](const Box &other) {
      if (box.overlaps(other))
        area += (std::min(box.right, other.right) - std::max(box.left, other.left)) *
                (std::min(box.bottom, other.bottom) - std::max(box.top, other.top));
    };
    const std::size_t first = row(box.top) >= 2 ? row(box.top) - 2 : 0;
    for (std::size_t at = first; at <= row(box.bottom); ++at)
      for (const auto &other : rows_[at]) add_overlap(other);
    auto tall = std::lower_bound(tall_.begin(), tall_.end(), box.left - widest_tall_,
                                 [](const Box &a, double left) { return a.left < left; });
    for (; tall != tall_.end() && tall->left < box.right; ++tall) add_overlap(*tall);
    return area;
  }

 private:
  static constexpr double row_height = 18;
  std::size_t row(double y) const {
    const auto at = static_cast<std::size_t>(std::max(0.0, y) / row_height);
    return std::min(at, rows_.size() - 1);
  }

  std::vector<std::vector<Box>> rows_;
  std::vector<Box> tall_;
  bool tall_sorted_ = true;
  double widest_tall_ = 0;
};

// What a label must keep clear of, where the only question is whether a
// box touches anything: the boxes kept in square cells over a drawing of
// the given size, each box in every cell it overlaps (a box beyond the
// edge in the edge's cells), so that a query looks at the few boxes of the
// cells under it, however crowded the rest of the drawing is.
class Marked {
 public:
  Marked(double width, double height)
      : columns_(cells_over(width)), rows_(cells_over(height)), cells_(columns_ * rows_) {}

  void add(const Box &box) {
    const auto index = static_cast<std::uint32_t>(boxes_.size());
    boxes_.push_back(box);
    for (std::size_t row = cell(box.top, rows_); row <= cell(box.bottom, rows_); ++row)
      for (std::size_t column = cell(box.left, columns_); column <= cell(box.right, columns_);
           ++column)
        cells_[row * columns_ + column].push_back(index);
  }

  bool touches(const Box &box) const {
    for (std::size_t row = cell(box.top, rows_); row <= cell(box.bottom, rows_); ++row)
      for (std::size_t column = cell(box.left, columns_); column <= cell(box.right, columns_);
           ++column)
        for (const std::uint32_t index : cells_[row * columns_ + column])
          if (box.overlaps(boxes_[index])) return true;
    return false;
  }

 private:
  static constexpr double cell_size = 16;
  static std::size_t cells_over(double length) {
    return static_cast<std::size_t>(std::max(0.0, length) / cell_size) + 1;
  }
  static std::size_t cell(double at, std::size_t count) {
    if (!(at > 0)) return 0;
    return std::min(static_cast<std::size_t>(at / cell_size), count - 1);
  }

  std::size_t columns_, rows_;
  std::vector<Box> boxes_;
  std::vector<std::vector<std::uint32_t>> cells_;
};

}  // namespace exports::drawing
