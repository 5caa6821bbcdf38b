// The rooted tree drawn as a rectangular phylogram in SVG 1.1: a title
// naming the distance and the method, the root at the left, each edge a
// horizontal line as long as its branch length, the children of a node
// joined by a vertical line, the names at the tips, the bootstrap support of
// each split beside the edge into its node, and a scale bar. A negative
// length (neighbor joining makes them) is drawn as zero and its node marked
// with a red ring.
//
// A support value goes where it touches no line, no name and no other value:
// above the edge next to its node, else below it, else just right of the
// node, else further left along the edge; the first of these places that is
// clear is taken.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "export.h"

namespace exports {

namespace {

// Layout in pixels.
constexpr double margin = 20;
constexpr double title_font = 15;
constexpr double subtitle_font = 11;
constexpr double caption_height = 50;
constexpr double root_x = margin + 24;  // room for the support of a node at the root
constexpr double tip_spacing = 18;     // the drawing grows by this per population
constexpr double depth_width = 600;    // the deepest tip lies this far from the root
constexpr double tip_font = 12;
constexpr double support_font = 10;
constexpr double char_width = 0.62 * tip_font;  // a generous mean for sans-serif
// Support values are digits: as wide and as high as sans-serif digits are
// at most, with a little room around them.
constexpr double digit_width = 0.64 * support_font;
constexpr double digit_height = 0.76 * support_font;
constexpr double label_clearance = 1.5;
constexpr double stroke_width = 1.5;
constexpr double label_gap = 7;  // clear of a negative-length ring at the tip
constexpr double scale_bar_height = 40;
constexpr double legend_height = 20;
constexpr char negative_colour[] = "#c00000";

// Bytes 0x80 to 0xFF of code page 437, the code page of pelmor's text files,
// as Unicode code points.
constexpr char32_t code_page_437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The code points of a UTF-8 text, or nothing when it is not valid UTF-8
// (overlong forms and surrogates included).
std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string points;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t extra;
    if (lead < 0x80) extra = 0;
    else if (lead < 0xC2) return {};  // a continuation byte, or an overlong lead
    else if (lead < 0xE0) extra = 1;
    else if (lead < 0xF0) extra = 2;
    else if (lead <= 0xF4) extra = 3;
    else return {};
    if (extra > text.size() - at - 1) return {};
    char32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    for (std::size_t follow = 1; follow <= extra; ++follow) {
      const auto next = static_cast<unsigned char>(text[at + follow]);
      if ((next & 0xC0) != 0x80) return {};
      point = (point << 6) | (next & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (point < smallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      return {};
    points.push_back(point);
    at += extra + 1;
  }
  return points;
}

// A name's characters: UTF-8 when the name is valid UTF-8, otherwise code
// page 437, byte for byte.
std::u32string characters(std::string_view name) {
  if (auto points = decode_utf8(name)) return *points;
  std::u32string points;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    points.push_back(byte < 0x80 ? byte : code_page_437[byte - 0x80]);
  }
  return points;
}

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

// Text content for XML: markup characters escaped, and characters that XML
// 1.0 does not allow at all (most control characters) shown as U+FFFD.
std::string xml_text(std::string_view text) {
  std::string out;
  for (char32_t point : characters(text)) {
    if (point == '&') out += "&amp;";
    else if (point == '<') out += "&lt;";
    else if (point == '>') out += "&gt;";
    else if (point == '"') out += "&quot;";
    else if (point == '\'') out += "&apos;";
    else if ((point < 0x20 && point != '\t') || point == 0xFFFE || point == 0xFFFF)
      append_utf8(out, 0xFFFD);
    else append_utf8(out, point);
  }
  return out;
}

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string length_text(double length) {
  char text[400];
  std::snprintf(text, sizeof text, "%.6f", length);
  return text;
}

// A round length for the scale bar, 1, 2 or 5 times a power of ten, near a
// fifth of the deepest tip, and its text.
struct ScaleBar {
  long double length;
  std::string text;
};

ScaleBar scale_bar(long double deepest) {
  const long double target = deepest / 5;
  const int power = static_cast<int>(std::floor(std::log10(target)));
  const long double unit = std::pow(10.0L, power);
  // A hair above, so that a target of exactly 5 units does not fall to 2.
  const long double mantissa = target / unit * (1 + 1e-9L);
  const int step = mantissa < 2 ? 1 : mantissa < 5 ? 2 : 5;
  char text[64];
  if (power < -9 || power > 9)
    std::snprintf(text, sizeof text, "%de%d", step, power);
  else
    std::snprintf(text, sizeof text, "%.*Lf", power < 0 ? -power : 0, step * unit);
  return {step * unit, text};
}

// A rectangle of the drawing, for keeping labels clear of each other and
// of the lines.
struct Box {
  double left, top, right, bottom;
  bool overlaps(const Box &other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
};

Box grown(Box box, double by) { return {box.left - by, box.top - by, box.right + by, box.bottom + by}; }

// What a support value must keep clear of, indexed so that a value looks
// only at what lies near it: boxes up to two rows high by the row of their
// top, taller ones (the vertical lines) by their left edge. Drawings of
// thousands of populations then place their values in linear time.
class Occupied {
public:
  explicit Occupied(double height) : rows_(static_cast<std::size_t>(std::max(0.0, height) / row_height) + 3) {}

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
      std::sort(tall_.begin(), tall_.end(), [](const Box &a, const Box &b) { return a.left < b.left; });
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

// A support value placed: its baseline, and which end of it x gives.
struct SupportLabel {
  std::size_t node;
  double x, y;
  bool anchored_at_end;
  Box box;
};

class Drawing {
public:
  Drawing(const RootedTree &tree, const DrawingCaption &caption)
      : tree_(tree), caption_(caption), x_(tree.nodes.size()), y_(tree.nodes.size()) {}

  std::string render() {
    place_nodes();
    place_supports();
    std::string body = edges();
    body += negative_marks();
    body += supports();
    body += tips();
    body += scale();
    std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" baseProfile=\"full\" "
        "width=\"" + number(width_) + "\" height=\"" + number(height_) +
        "\" viewBox=\"0 0 " + number(width_) + " " + number(height_) + "\">\n"
        "<title>" + xml_text(title_text() + " (" + caption_.file_name + ")") + "</title>\n"
        "<rect x=\"0\" y=\"0\" width=\"" + number(width_) + "\" height=\"" + number(height_) +
        "\" fill=\"white\"/>\n"
        "<text x=\"" + number(margin) + "\" y=\"" + number(margin + 11) +
        "\" font-family=\"sans-serif\" font-size=\"" + number(title_font) +
        "\" font-weight=\"bold\">" + xml_text(title_text()) + "</text>\n"
        "<text x=\"" + number(margin) + "\" y=\"" + number(margin + 29) +
        "\" font-family=\"sans-serif\" font-size=\"" + number(subtitle_font) +
        "\" fill=\"#444444\">" + xml_text(subtitle_text()) + "</text>\n";
    return head + body + "</svg>\n";
  }

private:
  // "Neighbor-joining tree, standard genetic distance"
  std::string title_text() const {
    std::string text = caption_.method == Tree_method::upgma ? "UPGMA tree" : "Neighbor-joining tree";
    if (caption_.consensus)
      text = caption_.method == Tree_method::upgma ? "Majority-rule consensus of the UPGMA trees"
                                                   : "Majority-rule consensus of the neighbor-joining trees";
    if (!caption_.distance.empty()) text += ", " + caption_.distance;
    return text;
  }

  // "stdnj.tre: 15 populations; bootstrap support in % of 100 replications;
  // rooted at the midpoint"
  std::string subtitle_text() const {
    std::string text = caption_.file_name + ": " + std::to_string(tree_.names.size()) + " populations; ";
    if (tree_.number_replications == 0)
      text += "no bootstrap";
    else if (caption_.newick)
      text += "bootstrap support in %";
    else if (caption_.consensus)
      text += "support in % of " + std::to_string(tree_.number_replications) + " replicate trees";
    else
      text += "bootstrap support in % of " + std::to_string(tree_.number_replications) + " replications";
    return text + "; " + caption_root(caption_);
  }

  // Depths along the drawn lengths (negative ones as zero); long double, so
  // that even the huge lengths of populations sharing no allele add up.
  void place_nodes() {
    order_ = tree_.preorder();
    const auto &order = order_;
    std::vector<long double> depth(tree_.nodes.size(), 0);
    long double deepest = 0;
    std::size_t widest = 0;  // characters of the longest name
    for (auto at : order)
      for (auto child : tree_.nodes[at].children) {
        depth[child] = depth[at] + std::max(0.0, tree_.nodes[child].length);
        deepest = std::max(deepest, depth[child]);
      }
    deepest_ = deepest;
    for (std::size_t at = 1; at < tree_.nodes.size(); ++at)
      if (tree_.nodes[at].length < 0) ++negatives_;
    const long double scale = deepest > 0 ? depth_width / deepest : 0;
    const double top = margin + caption_height;
    std::size_t tip = 0;
    for (auto at : order) {
      x_[at] = root_x + static_cast<double>(depth[at] * scale);
      if (tree_.nodes[at].children.empty()) {
        y_[at] = top + tip_spacing * static_cast<double>(tip++);
        widest = std::max(widest, characters(tree_.names[tree_.nodes[at].otu - 1]).size());
      }
    }
    for (auto at = order.rbegin(); at != order.rend(); ++at) {
      const auto &children = tree_.nodes[*at].children;
      if (!children.empty()) y_[*at] = (y_[children.front()] + y_[children.back()]) / 2;
    }
    scale_ = static_cast<double>(scale);
    bottom_ = top + tip_spacing * static_cast<double>(tip - 1);
    const double title_width =
        std::max(0.66 * title_font * static_cast<double>(characters(title_text()).size()),
                 0.6 * subtitle_font * static_cast<double>(characters(subtitle_text()).size()));
    width_ = std::max(root_x + depth_width + label_gap + char_width * static_cast<double>(widest),
                      margin + title_width) +
             margin;
    height_ = bottom_ + scale_bar_height + legend_height + margin;
  }

  std::string edges() const {
    std::string out = "<g fill=\"none\" stroke=\"black\" stroke-width=\"1.5\" "
                      "stroke-linecap=\"square\">\n";
    for (std::size_t at = 0; at < tree_.nodes.size(); ++at) {
      const auto &children = tree_.nodes[at].children;
      if (children.empty()) continue;
      std::string path = "M";
      path += number(x_[at]) + " " + number(y_[children.front()]) + " V" +
              number(y_[children.back()]);
      for (auto child : children)
        path += " M" + number(x_[at]) + " " + number(y_[child]) + " H" + number(x_[child]);
      out += "<path d=\"" + path + "\"/>\n";
    }
    return out + "</g>\n";
  }

  std::string negative_marks() const {
    std::string out;
    for (std::size_t at = 1; at < tree_.nodes.size(); ++at) {
      if (!(tree_.nodes[at].length < 0)) continue;
      out += "<circle cx=\"" + number(x_[at]) + "\" cy=\"" + number(y_[at]) +
             "\" r=\"3.5\"><title>negative branch length " + length_text(tree_.nodes[at].length) +
             ", drawn as zero</title></circle>\n";
    }
    if (out.empty()) return out;
    return "<g fill=\"none\" stroke=\"" + std::string(negative_colour) +
           "\" stroke-width=\"1.5\">\n" + out + "</g>\n";
  }

  // Everything a support value must stay clear of: the lines, the names at
  // the tips, the rings of negative lengths.
  Occupied obstacles() const {
    Occupied boxes(height_);
    const double half_stroke = stroke_width / 2;
    for (std::size_t at = 0; at < tree_.nodes.size(); ++at) {
      const auto &node = tree_.nodes[at];
      if (node.children.empty()) {
        const double width = char_width * static_cast<double>(characters(tree_.names[node.otu - 1]).size());
        boxes.add({x_[at] + label_gap, y_[at] + 4 - 0.76 * tip_font, x_[at] + label_gap + width,
                         y_[at] + 4 + 0.24 * tip_font});
        continue;
      }
      boxes.add({x_[at] - half_stroke, y_[node.children.front()] - half_stroke, x_[at] + half_stroke,
                       y_[node.children.back()] + half_stroke});
      for (auto child : node.children)
        boxes.add({x_[at] - half_stroke, y_[child] - half_stroke, x_[child] + half_stroke,
                         y_[child] + half_stroke});
    }
    for (std::size_t at = 1; at < tree_.nodes.size(); ++at)
      if (tree_.nodes[at].length < 0) boxes.add({x_[at] - 4.5, y_[at] - 4.5, x_[at] + 4.5, y_[at] + 4.5});
    return boxes;
  }

  // The places tried for the value of node `at`, best first: above the edge
  // into the node, below it, in the gap between the node's two subtrees
  // just right of its line (only this node's line reaches into that gap),
  // right of the node at its height, then further left along the edge.
  std::vector<SupportLabel> candidates(std::size_t at, std::size_t parent, double width) const {
    const double x = x_[at], y = y_[at], gap = stroke_width / 2 + label_clearance + 0.5;
    const auto label = [&](double left, double baseline, bool anchored_at_end) {
      return SupportLabel{at, anchored_at_end ? left + width : left, baseline, anchored_at_end,
                          {left, baseline - digit_height, left + width, baseline}};
    };
    const auto &children = tree_.nodes[at].children;
    const double between = (y_[last_tip_[children.front()]] + y_[first_tip_[children.back()]]) / 2;
    std::vector<SupportLabel> places{label(x - gap - width, y - gap, true),
                                     label(x - gap - width, y + gap + digit_height, true),
                                     label(x + gap, between + digit_height / 2, false),
                                     label(x + gap, y + digit_height / 2, false)};
    for (double left = x - gap - width - digit_width; left > x_[parent] + gap; left -= digit_width) {
      places.push_back(label(left, y - gap, true));
      places.push_back(label(left, y + gap + digit_height, true));
    }
    return places;
  }

  void place_supports() {
    std::vector<std::size_t> parent(tree_.nodes.size(), 0);
    for (std::size_t at = 0; at < tree_.nodes.size(); ++at)
      for (auto child : tree_.nodes[at].children) parent[child] = at;
    // The first and the last tip below each node, from the tips up.
    first_tip_.assign(tree_.nodes.size(), 0);
    last_tip_.assign(tree_.nodes.size(), 0);
    for (auto at = order_.rbegin(); at != order_.rend(); ++at) {
      const auto &children = tree_.nodes[*at].children;
      first_tip_[*at] = children.empty() ? *at : first_tip_[children.front()];
      last_tip_[*at] = children.empty() ? *at : last_tip_[children.back()];
    }
    Occupied taken = obstacles();
    for (auto at : order_) {
      const auto &support = tree_.nodes[at].support;
      if (!support) continue;
      const double width = digit_width * static_cast<double>(std::to_string(*support).size());
      const auto places = candidates(at, parent[at], width);
      // The first clear place; if there is none, the one that covers least.
      const SupportLabel *chosen = nullptr;
      double least = 0;
      for (const auto &place : places) {
        const double covered = taken.covered(grown(place.box, label_clearance));
        if (chosen == nullptr || covered < least) {
          chosen = &place;
          least = covered;
        }
        if (covered == 0) break;
      }
      labels_.push_back(*chosen);
      taken.add(chosen->box);
    }
  }

  std::string supports() const {
    std::string out;
    for (const auto &label : labels_) {
      out += "<text x=\"" + number(label.x) + "\" y=\"" + number(label.y) + "\"" +
             (label.anchored_at_end ? "" : " text-anchor=\"start\"") + ">" +
             std::to_string(*tree_.nodes[label.node].support) + "</text>\n";
    }
    if (out.empty()) return out;
    return "<g font-family=\"sans-serif\" font-size=\"" + number(support_font) +
           "\" fill=\"#444444\" text-anchor=\"end\">\n" + out + "</g>\n";
  }

  std::string tips() const {
    std::string out = "<g font-family=\"sans-serif\" font-size=\"" + number(tip_font) +
                      "\" xml:space=\"preserve\">\n";
    for (auto at : order_) {
      const auto &node = tree_.nodes[at];
      if (!node.children.empty()) continue;
      out += "<text x=\"" + number(x_[at] + label_gap) + "\" y=\"" + number(y_[at] + 4) + "\">" +
             xml_text(tree_.names[node.otu - 1]) + "</text>\n";
    }
    return out + "</g>\n";
  }

  std::string scale() const {
    std::string out;
    const double y = bottom_ + scale_bar_height - 10;
    if (deepest_ > 0 && std::isfinite(static_cast<double>(deepest_))) {
      const auto bar = scale_bar(deepest_);
      const double end = root_x + static_cast<double>(bar.length) * scale_;
      out += "<path d=\"M" + number(root_x) + " " + number(y) + " H" + number(end) + " M" +
             number(root_x) + " " + number(y - 4) + " V" + number(y + 4) + " M" + number(end) +
             " " + number(y - 4) + " V" + number(y + 4) +
             "\" fill=\"none\" stroke=\"black\" stroke-width=\"1.5\"/>\n"
             "<text x=\"" + number(end + 6) + "\" y=\"" + number(y + 4) +
             "\" font-family=\"sans-serif\" font-size=\"11\">" + bar.text + "</text>\n";
    }
    if (negatives_ > 0)
      out += "<circle cx=\"" + number(root_x + 3.5) + "\" cy=\"" + number(y + legend_height) +
             "\" r=\"3.5\" fill=\"none\" stroke=\"" + negative_colour +
             "\" stroke-width=\"1.5\"/>\n"
             "<text x=\"" + number(root_x + 12) + "\" y=\"" + number(y + legend_height + 4) +
             "\" font-family=\"sans-serif\" font-size=\"11\">negative branch length, drawn as "
             "zero</text>\n";
    return out;
  }

  const RootedTree &tree_;
  const DrawingCaption &caption_;
  std::vector<std::size_t> order_;  // preorder: the tips from top to bottom
  std::vector<double> x_, y_;
  std::vector<SupportLabel> labels_;
  std::vector<std::size_t> first_tip_, last_tip_;  // tips below each node
  long double deepest_ = 0;
  double scale_ = 0, bottom_ = 0, width_ = 0, height_ = 0;
  std::size_t negatives_ = 0;
};

}  // namespace

std::string svg(const RootedTree &tree, const DrawingCaption &caption) {
  return Drawing(tree, caption).render();
}

// The tables of pelmor-run give the names as the drawings show them.
std::string utf8_name(std::string_view name) {
  std::string text;
  for (char32_t point : characters(name)) append_utf8(text, point);
  return text;
}

}  // namespace exports
