// A distance matrix drawn as a heatmap in SVG 1.1: a cell for each pair in
// the order given, the names left of the rows and above the columns (turned
// to read upwards), the values in the cells of small matrices, and a colour
// bar with the smallest, the middle and the largest distance.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "drawing.h"
#include "export.h"

namespace exports {

namespace {

using drawing::number;
using drawing::text_width;
using drawing::xml_text;

// The same distance as in drawing::caption; the width of the drawing is worked out from a title
// that starts here.
constexpr double margin = 20;
constexpr double bar_font = 10;
constexpr double bar_height = 14, bar_steps = 64;
constexpr char not_finite_colour[] = "#bbbbbb";
// Each cell reaches this far over its neighbours to the right and below, so
// that the smoothing of their edges shows no background between them.
constexpr double overlap = 0.5;

// Viridis at nine even steps from 0 to 1.
constexpr unsigned char viridis[9][3] = {
    {0x44, 0x01, 0x54}, {0x47, 0x2d, 0x7b}, {0x3b, 0x52, 0x8b},
    {0x2c, 0x72, 0x8e}, {0x21, 0x91, 0x8c}, {0x28, 0xae, 0x80},
    {0x5e, 0xc9, 0x62}, {0xad, 0xdc, 0x30}, {0xfd, 0xe7, 0x25},
};

// Channels stay fractional while colours are mixed; hex() rounds them.
struct Colour {
  double red, green, blue;  // 0 to 255
};

// Mixes the two table colours on either side of t. For t = 0.3 the position is 2.4: row 2 with
// weight 0.6 and row 3 with 0.4, so red is 59 * 0.6 + 44 * 0.4 = 53. NaN is replaced first, as
// converting it to an integer is undefined.
Colour colour_at(double t) {
  t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0) * 8;
  // At t = 1 the position is 8; holding the row at 7 gives part = 1, the last colour, and keeps
  // low + 1 inside the table.
  const int low = std::min(7, static_cast<int>(t));
  const double part = t - low;
  const auto mix = [&](int channel) {
    return viridis[low][channel] * (1 - part) + viridis[low + 1][channel] * part;
  };
  return {mix(0), mix(1), mix(2)};
}

// The buffer fits '#', six digits and the final zero exactly, so each channel must round to 0 to
// 255. Mixtures of table bytes do.
std::string hex(const Colour &colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(std::lround(colour.red)),
                static_cast<unsigned>(std::lround(colour.green)),
                static_cast<unsigned>(std::lround(colour.blue)));
  return text;
}

// Dark cells take white values, light ones black.
bool is_dark(const Colour &colour) {
  // Luma with the Rec. 709 weights, which add up to 1, so the result is on the same 0 to 255
  // scale. The first viridis colour gives about 21 and the last about 222.
  return 0.2126 * colour.red + 0.7152 * colour.green + 0.0722 * colour.blue < 128;
}

// The constructor fixes the whole layout and render() only writes it out. The heatmap is held by
// reference and must outlive the grid.
class Grid {
 public:
  // The order of the steps matters: the range sets the decimals, these set the width of the
  // values, that sets the cell, the cell sets the name font, and the names set the margins.
  explicit Grid(const Heatmap &heatmap) : map_(heatmap), n_(heatmap.names.size()) {
    for (double value : map_.values)
      if (std::isfinite(value)) {
        // The first finite value starts the range. Starting from the initial 0 would stretch the
        // scale down to 0 for a matrix whose distances are all larger.
        low_ = found_ ? std::min(low_, value) : value;
        high_ = found_ ? std::max(high_, value) : value;
        found_ = true;
      }
    with_values_ = n_ <= most_populations_with_values;
    // Three significant digits of the largest distance.
    const double largest = std::max(std::abs(low_), std::abs(high_));
    // A largest distance of 0.532 has floor(log10) = -1 and gets 3 decimals; 12.34 gets 1; 12345
    // would get -2 and is held at 0. Zero has no logarithm and takes 2.
    decimals_ =
        largest > 0 ? std::clamp(2 - static_cast<int>(std::floor(std::log10(largest))), 0, 6) : 2;
    double widest_value = 0;
    if (with_values_)
      for (double value : map_.values)
        widest_value = std::max(widest_value, text_width(value_text(value), value_font()));
    // Cells with values leave 3 pixels on each side of the widest one. Without values the grid
    // aims at 900 pixels: 60 populations give cells of 15, while 200 would give 4.5 and get 10, so
    // the grid grows to 2000.
    cell_ = with_values_ ? std::max(28.0, widest_value + 6)
                         : std::clamp(900.0 / static_cast<double>(n_), 10.0, 28.0);
    // Names stay smaller than a cell, so that neighbouring rows do not run into each other.
    name_font_ = std::min(12.0, 0.8 * cell_);
    double widest_name = 0;
    for (const auto &name : map_.names)
      widest_name = std::max(widest_name, text_width(name, name_font_));
    left_ = margin + widest_name + 6;
    // The column names are turned, so their width takes up height here.
    top_ = margin + drawing::caption_height + widest_name + 6;
    const double side = cell_ * static_cast<double>(n_);
    const double title_width = std::max(text_width(map_.title, drawing::title_font, true),
                                        text_width(map_.subtitle, drawing::subtitle_font));
    width_ = std::max(left_ + side, margin + title_width) + margin;
    // The 300 is the width of the bar in colour_bar(), and the 24 in the next line is the gap
    // above it; they must change together.
    width_ = std::max(width_, left_ + 300 + margin);  // room for the colour bar
    height_ = top_ + side + 24 + bar_height + 16 + margin;
  }

  std::string render() const {
    return drawing::document_head(width_, height_, map_.title) +
           drawing::caption(map_.title, map_.subtitle) + cells() + names() + colour_bar() +
           "</svg>\n";
  }

 private:
  double value_font() const { return 9; }

  // Uses decimals_, so it may be called only once that is set. Values that are not finite are
  // spelt out here because printf's spelling of them varies between platforms.
  std::string value_text(double value) const {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals_, value);
    return text;
  }

  // When all finite distances are equal, or there are none, every finite cell takes the first
  // colour instead of dividing by zero.
  double share(double value) const { return high_ > low_ ? (value - low_) / (high_ - low_) : 0.0; }

  std::string cells() const {
    // Gathered apart because each group has its own attributes, and so that the values are painted
    // over all the cells.
    std::string rects, values;
    for (std::size_t row = 0; row < n_; ++row)
      for (std::size_t column = 0; column < n_; ++column) {
        const double value = map_.values[row * n_ + column];
        const Colour colour = colour_at(share(value));
        const double x = left_ + cell_ * static_cast<double>(column),
                     y = top_ + cell_ * static_cast<double>(row);
        // Row by row, left to right: each later cell covers the overlap of the one before it, so
        // cells keep their true size except for the half pixel at the right and bottom edges of
        // the grid.
        rects += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" +
                 number(cell_ + overlap) + "\" height=\"" + number(cell_ + overlap) + "\" fill=\"" +
                 (std::isfinite(value) ? hex(colour) : not_finite_colour) + "\"/>\n";
        // A NaN has the dark first colour in `colour` although its cell is grey, so the finite
        // test keeps its text black.
        if (with_values_)
          values += "<text x=\"" + number(x + cell_ / 2) + "\" y=\"" + number(y + cell_ / 2 + 3.2) +
                    "\"" + (std::isfinite(value) && is_dark(colour) ? " fill=\"white\"" : "") +
                    ">" + value_text(value) + "</text>\n";
      }
    std::string out = "<g stroke=\"none\">\n" + rects + "</g>\n";
    if (with_values_)
      out += "<g font-family=\"sans-serif\" font-size=\"" + number(value_font()) +
             "\" text-anchor=\"middle\">\n" + values + "</g>\n";
    return out;
  }

  // Row names end left of the rows; column names, turned to read upwards,
  // start above the columns.
  std::string names() const {
    std::string out = "<g font-family=\"sans-serif\" font-size=\"" + number(name_font_) +
                      "\" xml:space=\"preserve\">\n";
    // Moves the baseline down by about half the height of the letters, to centre them on the row.
    // For the turned names the same shift goes to the right.
    const double drop = 0.35 * name_font_;
    for (std::size_t k = 0; k < n_; ++k) {
      const double middle = cell_ * (static_cast<double>(k) + 0.5);
      out += "<text x=\"" + number(left_ - 4) + "\" y=\"" + number(top_ + middle + drop) +
             "\" text-anchor=\"end\">" + xml_text(map_.names[k]) + "</text>\n";
      const double x = left_ + middle + drop, y = top_ - 4;
      // The rotation is about the text's own starting point, so x and y must be the same in both
      // places.
      out += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" transform=\"rotate(-90 " +
             number(x) + " " + number(y) + ")\">" + xml_text(map_.names[k]) + "</text>\n";
    }
    return out + "</g>\n";
  }

  // Draws 64 strips of 4.6875 pixels, each in the colour of its middle: the first at 0.5 / 64. The
  // last has no overlap, so the bar ends at 300. The scale is linear like share(), which puts the
  // mean of low_ and high_ under the centre.
  std::string colour_bar() const {
    const double y = top_ + cell_ * static_cast<double>(n_) + 24, width = 300,
                 step = width / bar_steps;
    std::string out = "<g stroke=\"none\">\n";
    for (int k = 0; k < bar_steps; ++k)
      out += "<rect x=\"" + number(left_ + step * k) + "\" y=\"" + number(y) + "\" width=\"" +
             number(k + 1 < bar_steps ? step + overlap : step) + "\" height=\"" +
             number(bar_height) + "\" fill=\"" + hex(colour_at((k + 0.5) / bar_steps)) + "\"/>\n";
    out += "</g>\n";
    // Without a finite distance there is no range to label, and the bar stands alone.
    if (!found_) return out;
    const double baseline = y + bar_height + 12;
    const auto label = [&](double x, const char *anchor, double value) {
      return "<text x=\"" + number(x) + "\" y=\"" + number(baseline) + "\" text-anchor=\"" +
             anchor + "\">" + value_text(value) + "</text>\n";
    };
    return out + "<g font-family=\"sans-serif\" font-size=\"" + number(bar_font) + "\">\n" +
           label(left_, "start", low_) + label(left_ + width / 2, "middle", (low_ + high_) / 2) +
           label(left_ + width, "end", high_) + "</g>\n";
  }

  const Heatmap &map_;
  std::size_t n_;
  double low_ = 0, high_ = 0;
  bool found_ = false, with_values_ = false;
  int decimals_ = 2;
  double cell_ = 10, name_font_ = 12, left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

}  // namespace

std::string heatmap_svg(const Heatmap &heatmap) {
  // cells() indexes the values by row * n + column without a check, so the size is tested before
  // the grid is built.
  if (heatmap.values.size() != heatmap.names.size() * heatmap.names.size())
    throw InputError(0, "a heatmap needs a value for every pair of populations");
  return Grid(heatmap).render();
}

}  // namespace exports
