// The rooted tree drawn in SVG 1.1: a title naming the distance and the
// method, the root at the left, each edge a horizontal line, the children of
// a node joined by a vertical line, the names at the tips, the bootstrap
// support of each split beside the edge into its node, and a scale bar. In a
// phylogram each edge is as long as its branch; a negative length (neighbor
// joining makes them) is drawn as zero and its node marked with a red ring.
// In a cladogram every tip lies at the same depth and a node stands one step
// left of its highest child, so that shallow structure shows as plainly as
// deep; there is no scale bar.
//
// A support value goes where it touches no line, no name and no other value:
// above the edge next to its node, else below it, else just right of the
// node, else further left along the edge; the first of these places that is
// clear is taken. When none is, the value goes to the nearest clear place
// around the node with a thin leader line to it, and when even that fails it
// is listed under the drawing with the group it belongs to.
//
// Every size follows the font of the names (12 px unless the style says
// otherwise): the rows, the other texts, the caption and the scale bar.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drawing.h"
#include "export.h"

namespace exports {

namespace {

using drawing::characters;
using drawing::number;
using drawing::xml_text;
using drawing::Box;
using drawing::grown;
using drawing::Occupied;

// Layout in pixels, at the default font of 12 px; Metrics scales them.
constexpr double margin = 20;
constexpr double default_font = 12;
constexpr double default_depth_width = 600;  // the deepest tip lies this far from the root
constexpr double narrowest_tree = 150;       // a narrow --width leaves the tree at least this
constexpr double label_clearance = 1.5;
constexpr double least_clearance = 0.5;  // where the full clearance cannot be had
constexpr double stroke_width = 1.5;
constexpr double label_gap = 7;  // clear of a negative-length ring at the tip
constexpr char negative_colour[] = "#c00000";
constexpr char leader_colour[] = "#888888";

// The sizes of one drawing, from the font of its names.
struct Metrics {
  explicit Metrics(double font_size) : scale(font_size / default_font) {}
  double scale;
  double title_font = 15 * scale;
  double subtitle_font = 11 * scale;
  double note_font = 11 * scale;  // the scale bar's and the legends' texts
  double caption_height = 50 * scale;
  double root_x = margin + 24 * scale;  // room for the support of a node at the root
  double tip_spacing = 18 * scale;      // the drawing grows by this per population
  double tip_font = 12 * scale;
  double support_font = 10 * scale;
  double char_width = 0.62 * tip_font;  // a generous mean for sans-serif
  // Support values are digits: as wide and as high as sans-serif digits are
  // at most, with a little room around them.
  double digit_width = 0.64 * support_font;
  double digit_height = 0.76 * support_font;
  double scale_bar_height = 40 * scale;
  double legend_height = 20 * scale;
  double baseline_drop = 4 * scale;  // a name's baseline below its tip's line
};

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

// A support value placed: its baseline, and which end of it x gives.
struct SupportLabel {
  std::size_t node;
  double x, y;
  bool anchored_at_end;
  Box box;
};

// A thin line from a node to its support value, where the value stands
// away from its branch.
struct Leader {
  double x1, y1, x2, y2;
};

// The point of `box` nearest to (x, y).
std::pair<double, double> nearest_point(const Box &box, double x, double y) {
  return {std::clamp(x, box.left, box.right), std::clamp(y, box.top, box.bottom)};
}

// Lines of text no wider than `room`, broken at blanks.
std::vector<std::string> wrapped(const std::string &text, double font_size, bool bold,
                                 double room) {
  std::vector<std::string> lines{""};
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t blank = text.find(' ', start);
    if (blank == std::string::npos) blank = text.size();
    const std::string word = text.substr(start, blank - start);
    const std::string longer = lines.back().empty() ? word : lines.back() + " " + word;
    if (!lines.back().empty() && drawing::text_width(longer, font_size, bold) > room)
      lines.push_back(word);
    else
      lines.back() = longer;
    start = blank + 1;
  }
  return lines;
}

class Drawing {
 public:
  Drawing(const RootedTree &tree, const DrawingCaption &caption, const DrawingStyle &style)
      : tree_(tree),
        caption_(caption),
        style_(style),
        m_(style.font_size),
        x_(tree.nodes.size()),
        y_(tree.nodes.size()) {}

  std::string render() {
    place_nodes();
    place_supports();
    std::string body = edges();
    body += negative_marks();
    body += leaders();
    body += supports();
    body += tips();
    body += scale();
    body += support_legend();
    std::string head =
        drawing::document_head(width_, height_, title_text() + " (" + caption_.file_name + ")");
    double baseline = margin + 11 * m_.scale;
    for (const auto &line : title_lines_) {
      head += "<text x=\"" + number(margin) + "\" y=\"" + number(baseline) +
              "\" font-family=\"sans-serif\" font-size=\"" + number(m_.title_font) +
              "\" font-weight=\"bold\">" + xml_text(line) + "</text>\n";
      baseline += 18 * m_.scale;
    }
    for (const auto &line : subtitle_lines_) {
      head += "<text x=\"" + number(margin) + "\" y=\"" + number(baseline) +
              "\" font-family=\"sans-serif\" font-size=\"" + number(m_.subtitle_font) +
              "\" fill=\"#444444\">" + xml_text(line) + "</text>\n";
      baseline += 14 * m_.scale;
    }
    return head + body + "</svg>\n";
  }

 private:
  bool cladogram() const { return style_.layout == Layout::cladogram; }

  // "Neighbor-joining tree, standard genetic distance"
  std::string title_text() const {
    std::string text =
        caption_.method == Tree_method::upgma ? "UPGMA tree" : "Neighbor-joining tree";
    if (caption_.consensus)
      text = caption_.method == Tree_method::upgma
                 ? "Majority-rule consensus of the UPGMA trees"
                 : "Majority-rule consensus of the neighbor-joining trees";
    if (!caption_.distance.empty()) text += ", " + caption_.distance;
    return text;
  }

  // "stdnj.tre: 15 populations; bootstrap support in % of 100 replications;
  // rooted at the midpoint"
  std::string subtitle_text() const {
    std::string text =
        caption_.file_name + ": " + std::to_string(tree_.names.size()) + " populations; ";
    if (tree_.number_replications == 0)
      text += "no bootstrap";
    else if (caption_.newick)
      text += "bootstrap support in %";
    else if (caption_.consensus)
      text += "support in % of " + std::to_string(tree_.number_replications) + " replicate trees";
    else
      text += "bootstrap support in % of " + std::to_string(tree_.number_replications) +
              " replications";
    return text + "; " + caption_root(caption_);
  }

  // Depths along the drawn lengths (negative ones as zero); long double, so
  // that even the huge lengths of populations sharing no allele add up.
  std::vector<long double> phylogram_depths() const {
    std::vector<long double> depth(tree_.nodes.size(), 0);
    for (auto at : order_)
      for (auto child : tree_.nodes[at].children)
        depth[child] = depth[at] + std::max(0.0, tree_.nodes[child].length);
    return depth;
  }

  // Steps from the root, counted so that every tip lies at the depth of the
  // longest path of edges from the root to a tip.
  std::vector<long double> cladogram_depths() const {
    std::vector<long double> height(tree_.nodes.size(), 0);
    for (auto at = order_.rbegin(); at != order_.rend(); ++at)
      for (auto child : tree_.nodes[*at].children)
        height[*at] = std::max(height[*at], height[child] + 1);
    std::vector<long double> depth(tree_.nodes.size());
    for (std::size_t at = 0; at < depth.size(); ++at) depth[at] = height[0] - height[at];
    return depth;
  }

  // The caption's lines, broken to fit a drawing of the width asked for.
  void break_caption(double room) {
    title_lines_ = {title_text()};
    subtitle_lines_ = {subtitle_text()};
    if (style_.width <= 0) return;
    title_lines_ = wrapped(title_text(), m_.title_font, true, room);
    subtitle_lines_ = wrapped(subtitle_text(), m_.subtitle_font, false, room);
  }

  double widest_name() const {
    std::size_t widest = 0;  // characters of the longest name
    for (const auto &name : tree_.names) widest = std::max(widest, characters(name).size());
    return m_.char_width * static_cast<double>(widest);
  }

  void place_nodes() {
    order_ = tree_.preorder();
    const auto depth = cladogram() ? cladogram_depths() : phylogram_depths();
    long double deepest = 0;
    for (auto value : depth) deepest = std::max(deepest, value);
    deepest_ = deepest;
    for (std::size_t at = 1; at < tree_.nodes.size(); ++at)
      if (tree_.nodes[at].length < 0) ++negatives_;
    const double names = widest_name();
    double depth_width = default_depth_width;
    if (style_.width > 0)
      depth_width = std::max(narrowest_tree, style_.width - m_.root_x - label_gap - names - margin);
    const long double scale = deepest > 0 ? depth_width / deepest : 0;
    const double tree_width = m_.root_x + depth_width + label_gap + names + margin;
    if (style_.width > 0) {
      width_ = std::max(style_.width, tree_width);
      break_caption(width_ - 2 * margin);
    } else {
      break_caption(0);
      const double title_width =
          std::max(0.66 * m_.title_font * static_cast<double>(characters(title_text()).size()),
                   0.6 * m_.subtitle_font *
                       static_cast<double>(characters(subtitle_text()).size()));
      width_ = std::max(m_.root_x + depth_width + label_gap + names, margin + title_width) + margin;
    }
    const double extra_lines = 18 * m_.scale * static_cast<double>(title_lines_.size() - 1) +
                               14 * m_.scale * static_cast<double>(subtitle_lines_.size() - 1);
    const double top = margin + m_.caption_height + extra_lines;
    std::size_t tip = 0;
    for (auto at : order_) {
      x_[at] = m_.root_x + static_cast<double>(depth[at] * scale);
      if (tree_.nodes[at].children.empty())
        y_[at] = top + m_.tip_spacing * static_cast<double>(tip++);
    }
    for (auto at = order_.rbegin(); at != order_.rend(); ++at) {
      const auto &children = tree_.nodes[*at].children;
      if (!children.empty()) y_[*at] = (y_[children.front()] + y_[children.back()]) / 2;
    }
    scale_ = static_cast<double>(scale);
    bottom_ = top + m_.tip_spacing * static_cast<double>(tip - 1);
    height_ = bottom_ + m_.scale_bar_height + m_.legend_height + margin;
  }

  std::string edges() const {
    std::string out =
        "<g fill=\"none\" stroke=\"black\" stroke-width=\"1.5\" "
        "stroke-linecap=\"square\">\n";
    for (std::size_t at = 0; at < tree_.nodes.size(); ++at) {
      const auto &children = tree_.nodes[at].children;
      if (children.empty()) continue;
      std::string path = "M";
      path +=
          number(x_[at]) + " " + number(y_[children.front()]) + " V" + number(y_[children.back()]);
      for (auto child : children)
        path += " M" + number(x_[at]) + " " + number(y_[child]) + " H" + number(x_[child]);
      out += "<path d=\"" + path + "\"/>\n";
    }
    return out + "</g>\n";
  }

  std::string negative_marks() const {
    std::string out;
    const std::string drawn = cladogram() ? "" : ", drawn as zero";
    for (std::size_t at = 1; at < tree_.nodes.size(); ++at) {
      if (!(tree_.nodes[at].length < 0)) continue;
      out += "<circle cx=\"" + number(x_[at]) + "\" cy=\"" + number(y_[at]) +
             "\" r=\"3.5\"><title>negative branch length " + length_text(tree_.nodes[at].length) +
             drawn + "</title></circle>\n";
    }
    if (out.empty()) return out;
    return "<g fill=\"none\" stroke=\"" + std::string(negative_colour) +
           "\" stroke-width=\"1.5\">\n" + out + "</g>\n";
  }

  Box name_box(std::size_t at) const {
    const double width =
        m_.char_width *
        static_cast<double>(characters(tree_.names[tree_.nodes[at].otu - 1]).size());
    const double baseline = y_[at] + m_.baseline_drop;
    return {x_[at] + label_gap, baseline - 0.76 * m_.tip_font, x_[at] + label_gap + width,
            baseline + 0.24 * m_.tip_font};
  }

  Occupied name_boxes() const {
    Occupied boxes(height_);
    for (std::size_t at = 0; at < tree_.nodes.size(); ++at)
      if (tree_.nodes[at].children.empty()) boxes.add(name_box(at));
    return boxes;
  }

  // Everything a support value must stay clear of: the lines, the names at
  // the tips, the rings of negative lengths.
  Occupied obstacles() const {
    Occupied boxes(height_);
    const double half_stroke = stroke_width / 2;
    for (std::size_t at = 0; at < tree_.nodes.size(); ++at) {
      const auto &node = tree_.nodes[at];
      if (node.children.empty()) {
        boxes.add(name_box(at));
        continue;
      }
      boxes.add({x_[at] - half_stroke, y_[node.children.front()] - half_stroke,
                 x_[at] + half_stroke, y_[node.children.back()] + half_stroke});
      for (auto child : node.children)
        boxes.add({x_[at] - half_stroke, y_[child] - half_stroke, x_[child] + half_stroke,
                   y_[child] + half_stroke});
    }
    for (std::size_t at = 1; at < tree_.nodes.size(); ++at)
      if (tree_.nodes[at].length < 0)
        boxes.add({x_[at] - 4.5, y_[at] - 4.5, x_[at] + 4.5, y_[at] + 4.5});
    return boxes;
  }

  SupportLabel label_at(std::size_t at, double left, double baseline, double width,
                        bool anchored_at_end) const {
    return SupportLabel{at,
                        anchored_at_end ? left + width : left,
                        baseline,
                        anchored_at_end,
                        {left, baseline - m_.digit_height, left + width, baseline}};
  }

  // The places tried for the value of node `at`, best first: above the edge
  // into the node, below it, in the gap between the node's two subtrees
  // just right of its line (only this node's line reaches into that gap),
  // right of the node at its height, then further left along the edge.
  std::vector<SupportLabel> candidates(std::size_t at, std::size_t parent, double width) const {
    const double x = x_[at], y = y_[at], gap = stroke_width / 2 + label_clearance + 0.5;
    const auto label = [&](double left, double baseline, bool anchored_at_end) {
      return label_at(at, left, baseline, width, anchored_at_end);
    };
    const auto &children = tree_.nodes[at].children;
    const double between = (y_[last_tip_[children.front()]] + y_[first_tip_[children.back()]]) / 2;
    std::vector<SupportLabel> places{label(x - gap - width, y - gap, true),
                                     label(x - gap - width, y + gap + m_.digit_height, true),
                                     label(x + gap, between + m_.digit_height / 2, false),
                                     label(x + gap, y + m_.digit_height / 2, false)};
    for (double left = x - gap - width - m_.digit_width; left > x_[parent] + gap;
         left -= m_.digit_width) {
      places.push_back(label(left, y - gap, true));
      places.push_back(label(left, y + gap + m_.digit_height, true));
    }
    return places;
  }

  // Places away from the branch, nearest first, each with a leader line
  // from the node: a grid of half a value's height and half a digit's width
  // up to a few rows above and below and a few values to the left and right,
  // as the offsets of the value's left end and baseline from the node. The
  // order is the same at every node, so it is worked out once per width.
  const std::vector<std::pair<double, double>> &distant_offsets(double width) {
    auto &offsets = distant_offsets_[width];
    if (!offsets.empty()) return offsets;
    std::vector<std::pair<double, std::pair<double, double>>> places;
    const double row = m_.digit_height / 2, column = m_.digit_width / 2;
    for (int down = -16; down <= 16; ++down)
      for (int across = -24; across <= 12; ++across) {
        const double left = across * column - width / 2,
                     baseline = down * row + m_.digit_height / 2;
        const Box box{left, baseline - m_.digit_height, left + width, baseline};
        const auto [nx, ny] = nearest_point(box, 0, 0);
        const double distance = std::hypot(nx, ny);
        if (distance >= 3 * label_clearance) places.push_back({distance, {left, baseline}});
      }
    std::stable_sort(places.begin(), places.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &place : places) offsets.push_back(place.second);
    return offsets;
  }

  // The leader from the node to the value, ending short of the value's box.
  Leader leader_to(const SupportLabel &label) const {
    const double x = x_[label.node], y = y_[label.node];
    const auto [nx, ny] = nearest_point(grown(label.box, label_clearance), x, y);
    return {x, y, nx, ny};
  }

  // Small boxes along the leader from a little way out of the node, whose
  // lines it may touch, to its end.
  static std::vector<Box> leader_boxes(const Leader &leader) {
    std::vector<Box> boxes;
    const double length = std::hypot(leader.x2 - leader.x1, leader.y2 - leader.y1);
    constexpr double step = 1, half = 0.75, start = 3;
    for (double along = start; along <= length; along += step) {
      const double t = along / length;
      const double x = leader.x1 + t * (leader.x2 - leader.x1),
                   y = leader.y1 + t * (leader.y2 - leader.y1);
      boxes.push_back({x - half, y - half, x + half, y + half});
    }
    return boxes;
  }

  static bool leader_is_clear(Occupied &taken, const Leader &leader) {
    for (const auto &box : leader_boxes(leader))
      if (taken.covered(box) > 0) return false;
    return true;
  }

  // A place by the branch, else the nearest clear place whose leader crosses
  // nothing, else the nearest whose leader crosses lines of
  // the tree but no text; nothing when none is left. `taken` holds all that
  // is drawn, `texts` the names, the values and the leaders.
  std::optional<SupportLabel> clear_place(Occupied &taken, Occupied &texts, std::size_t at,
                                          std::size_t parent, double width) {
    // By the branch: the first place clear with room around it, else the
    // one with the least in that room if the value itself keeps clear of
    // everything by a little.
    const auto places = candidates(at, parent, width);
    const SupportLabel *closest = nullptr;
    double least = 0;
    for (const auto &place : places) {
      const double covered = taken.covered(grown(place.box, label_clearance));
      if (covered == 0) return place;
      if (closest == nullptr || covered < least) {
        closest = &place;
        least = covered;
      }
    }
    if (taken.covered(grown(closest->box, least_clearance)) == 0) return *closest;
    const auto take = [&](const SupportLabel &place, const Leader &leader) {
      leaders_.push_back(leader);
      for (const auto &box : leader_boxes(leader)) {
        taken.add(box);
        texts.add(box);
      }
      return place;
    };
    std::vector<SupportLabel> clear;  // the places whose leader crosses a line
    for (const auto &[left, baseline] : distant_offsets(width)) {
      const auto place = label_at(at, x_[at] + left, y_[at] + baseline, width, false);
      if (taken.covered(grown(place.box, label_clearance)) > 0) continue;
      const auto leader = leader_to(place);
      if (leader_is_clear(taken, leader)) return take(place, leader);
      clear.push_back(place);
    }
    for (const auto &place : clear) {
      const auto leader = leader_to(place);
      if (leader_is_clear(texts, leader)) return take(place, leader);
    }
    return {};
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
    Occupied taken = obstacles(), texts = name_boxes();
    for (auto at : order_) {
      const auto &support = tree_.nodes[at].support;
      if (!support) continue;
      const double width = m_.digit_width * static_cast<double>(std::to_string(*support).size());
      if (const auto place = clear_place(taken, texts, at, parent[at], width)) {
        labels_.push_back(*place);
        taken.add(place->box);
        texts.add(place->box);
      } else {
        unplaced_.push_back(at);
      }
    }
    if (!unplaced_.empty()) height_ += 14 * m_.scale * static_cast<double>(unplaced_.size() + 1);
  }

  std::string leaders() const {
    std::string out;
    for (const auto &leader : leaders_)
      out += "<path d=\"M" + number(leader.x1) + " " + number(leader.y1) + " L" +
             number(leader.x2) + " " + number(leader.y2) + "\"/>\n";
    if (out.empty()) return out;
    return "<g fill=\"none\" stroke=\"" + std::string(leader_colour) +
           "\" stroke-width=\"0.75\">\n" + out + "</g>\n";
  }

  std::string supports() const {
    std::string out;
    for (const auto &label : labels_) {
      out += "<text x=\"" + number(label.x) + "\" y=\"" + number(label.y) + "\"" +
             (label.anchored_at_end ? "" : " text-anchor=\"start\"") + ">" +
             std::to_string(*tree_.nodes[label.node].support) + "</text>\n";
    }
    if (out.empty()) return out;
    return "<g font-family=\"sans-serif\" font-size=\"" + number(m_.support_font) +
           "\" fill=\"#444444\" text-anchor=\"end\">\n" + out + "</g>\n";
  }

  std::string tips() const {
    std::string out = "<g font-family=\"sans-serif\" font-size=\"" + number(m_.tip_font) +
                      "\" xml:space=\"preserve\">\n";
    for (auto at : order_) {
      const auto &node = tree_.nodes[at];
      if (!node.children.empty()) continue;
      out += "<text x=\"" + number(x_[at] + label_gap) + "\" y=\"" +
             number(y_[at] + m_.baseline_drop) + "\">" + xml_text(tree_.names[node.otu - 1]) +
             "</text>\n";
    }
    return out + "</g>\n";
  }

  // A line of the notes under the tree, `text` in XML already.
  std::string note(double x, double y, const std::string &text) const {
    std::string size = number(m_.note_font);
    while (size.back() == '0') size.pop_back();
    if (size.back() == '.') size.pop_back();
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) +
           "\" font-family=\"sans-serif\" font-size=\"" + size + "\">" + text + "</text>\n";
  }

  std::string scale() const {
    std::string out;
    const double y = bottom_ + m_.scale_bar_height - 10 * m_.scale;
    const double tick = 4 * m_.scale;
    if (cladogram()) {
      out += note(m_.root_x, y + m_.baseline_drop, "cladogram: branch lengths not drawn");
    } else if (deepest_ > 0 && std::isfinite(static_cast<double>(deepest_))) {
      const auto bar = scale_bar(deepest_);
      const double end = m_.root_x + static_cast<double>(bar.length) * scale_;
      out += "<path d=\"M" + number(m_.root_x) + " " + number(y) + " H" + number(end) + " M" +
             number(m_.root_x) + " " + number(y - tick) + " V" + number(y + tick) + " M" +
             number(end) + " " + number(y - tick) + " V" + number(y + tick) +
             "\" fill=\"none\" stroke=\"black\" stroke-width=\"1.5\"/>\n" +
             note(end + 6, y + m_.baseline_drop, bar.text);
    }
    if (negatives_ > 0)
      out += "<circle cx=\"" + number(m_.root_x + 3.5) + "\" cy=\"" + number(y + m_.legend_height) +
             "\" r=\"3.5\" fill=\"none\" stroke=\"" + negative_colour +
             "\" stroke-width=\"1.5\"/>\n" +
             note(m_.root_x + 12, y + m_.legend_height + m_.baseline_drop,
                  cladogram() ? "negative branch length" : "negative branch length, drawn as zero");
    return out;
  }

  // The values that found no place by their branch, each with the first and
  // the last population of its group as the drawing lists them.
  std::string support_legend() const {
    if (unplaced_.empty()) return "";
    double y = bottom_ + m_.scale_bar_height + m_.legend_height + 14 * m_.scale;
    std::string out = note(margin, y, "Support of groups with no room beside their branch:");
    for (auto at : unplaced_) {
      y += 14 * m_.scale;
      const auto &first = tree_.names[tree_.nodes[first_tip_[at]].otu - 1];
      const auto &last = tree_.names[tree_.nodes[last_tip_[at]].otu - 1];
      out += note(margin, y,
                  std::to_string(*tree_.nodes[at].support) + " for " + xml_text(first) + " to " +
                      xml_text(last));
    }
    return out;
  }

  const RootedTree &tree_;
  const DrawingCaption &caption_;
  const DrawingStyle &style_;
  const Metrics m_;
  std::vector<std::size_t> order_;  // preorder: the tips from top to bottom
  std::vector<double> x_, y_;
  std::vector<SupportLabel> labels_;
  std::vector<Leader> leaders_;
  std::vector<std::size_t> unplaced_;  // nodes whose support is in the legend
  std::map<double, std::vector<std::pair<double, double>>>
      distant_offsets_;                            // by the value's width
  std::vector<std::size_t> first_tip_, last_tip_;  // tips below each node
  std::vector<std::string> title_lines_, subtitle_lines_;
  long double deepest_ = 0;
  double scale_ = 0, bottom_ = 0, width_ = 0, height_ = 0;
  std::size_t negatives_ = 0;
};

}  // namespace

std::string svg(const RootedTree &tree, const DrawingCaption &caption, const DrawingStyle &style) {
  return Drawing(tree, caption, style).render();
}

}  // namespace exports
