// The principal coordinates drawn as a scatter in SVG 1.1: a frame with the
// axes' ticks, the zero lines dashed, a point for each population and its
// name beside it. Both axes have one scale, so that distances in the drawing
// are distances between the populations. A name goes to the nearest clear
// place around its point, with a leader line when that place is away from
// the point; where the names do not fit the plot is drawn larger.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "drawing.h"
#include "export.h"

namespace exports {

namespace {

using drawing::Box;
using drawing::grown;
using drawing::number;
using drawing::Marked;
using drawing::text_width;
using drawing::xml_text;

constexpr double margin = 20;
constexpr double name_font = 11, tick_font = 10;
constexpr double left_room = 60;   // the ticks' values left of the frame
constexpr double below_room = 44;  // the ticks' values and the first axis's label
constexpr double above_room = 22;  // the second axis's label
constexpr double point_radius = 3;
constexpr double clearance = 1.5;
constexpr double ascent = 0.76 * name_font, descent = 0.24 * name_font;
constexpr int enlargements = 5;  // each 1.4 times the last
constexpr int rounds = 4;        // of placing the names at one size

// Ticks at a round step (1, 2 or 5 times a power of ten) about `pixels`
// apart.
std::vector<double> ticks(double low, double high, double scale, double pixels) {
  const double target = pixels / scale;
  const double unit = std::pow(10.0, std::floor(std::log10(target)));
  const double mantissa = target / unit;
  const double step = (mantissa < 2 ? 2 : mantissa < 5 ? 5 : 10) * unit;
  std::vector<double> values;
  for (double k = std::ceil(low / step); k * step <= high; ++k)
    values.push_back(k * step == 0 ? 0 : k * step);
  return values;
}

std::string tick_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

struct Placed {
  double x, y;  // the start of the baseline
  Box box;
  std::optional<std::pair<double, double>> leader_end;
};

class Plot {
 public:
  explicit Plot(const OrdinationPlot &plot) : plot_(plot) {}

  std::string render() {
    lay_out_names();
    std::string out = drawing::document_head(width_, height_, plot_.title);
    out +=
        drawing::caption(plot_.title, plot_.subtitle) + frame() + points() + names() + "</svg>\n";
    return out;
  }

 private:
  // The frame `side` pixels wide for the longer of the two ranges.
  void lay_out(double side) {
    const auto [x_low, x_high] = std::minmax_element(plot_.x.begin(), plot_.x.end());
    const auto [y_low, y_high] = std::minmax_element(plot_.y.begin(), plot_.y.end());
    const double x_range = *x_high - *x_low, y_range = *y_high - *y_low;
    const double range = std::max({x_range, y_range, 1e-300});
    scale_ = side / range / 1.1;  // a twentieth of room at each end
    const double frame_width = std::max(x_range * scale_ * 1.1, 200.0);
    const double frame_height = std::max(y_range * scale_ * 1.1, 200.0);
    const double x_middle = (*x_low + *x_high) / 2, y_middle = (*y_low + *y_high) / 2;
    double widest = 0;
    for (const auto &name : plot_.names) widest = std::max(widest, text_width(name, name_font));
    left_ = margin + left_room;
    top_ = margin + drawing::caption_height + above_room;
    right_ = left_ + frame_width;
    bottom_ = top_ + frame_height;
    x_origin_ = (left_ + right_) / 2 - x_middle * scale_;
    y_origin_ = (top_ + bottom_) / 2 + y_middle * scale_;
    const double title_width = std::max(text_width(plot_.title, drawing::title_font, true),
                                        text_width(plot_.subtitle, drawing::subtitle_font));
    width_ = std::max(right_ + widest + margin, margin + title_width + margin);
    height_ = bottom_ + below_room + margin;
  }

  double px(double x) const { return x_origin_ + x * scale_; }
  double py(double y) const { return y_origin_ - y * scale_; }

  // The frame and the zero lines, which a name keeps clear of and a leader
  // may cross.
  void add_lines(Marked &taken) const {
    for (double x : {left_, right_}) taken.add({x - 1, top_ - 1, x + 1, bottom_ + 1});
    for (double y : {top_, bottom_}) taken.add({left_ - 1, y - 1, right_ + 1, y + 1});
    if (px(0) > left_ && px(0) < right_) taken.add({px(0) - 0.5, top_, px(0) + 0.5, bottom_});
    if (py(0) > top_ && py(0) < bottom_) taken.add({left_, py(0) - 0.5, right_, py(0) + 0.5});
  }

  void add_points(Marked &taken) const {
    for (std::size_t k = 0; k < plot_.names.size(); ++k)
      taken.add({px(plot_.x[k]) - point_radius - 0.5, py(plot_.y[k]) - point_radius - 0.5,
                 px(plot_.x[k]) + point_radius + 0.5, py(plot_.y[k]) + point_radius + 0.5});
  }

  // The name's box with its baseline starting at (x, y).
  static Box name_box(double x, double y, double width) {
    return {x, y - ascent, x + width, y + descent};
  }

  // How far out of point k a leader starts to be checked: beyond the
  // point and beyond any point that (nearly) covers it, which the leader
  // may cross where the two are one spot.
  double leader_start(std::size_t k) const {
    double start = point_radius + 1.5;
    for (std::size_t other = 0; other < plot_.names.size(); ++other) {
      const double apart =
          std::hypot(px(plot_.x[k]) - px(plot_.x[other]), py(plot_.y[k]) - py(plot_.y[other]));
      if (apart < 2 * point_radius + 1) start = std::max(start, apart + point_radius + 1.5);
    }
    return start;
  }

  // The boxes along a leader from `start` out of its point, a pixel apart,
  // each given to `visit` until it answers false; whether all were visited.
  template <typename Visit>
  static bool along(double x1, double y1, double x2, double y2, double start, Visit visit) {
    const double length = std::hypot(x2 - x1, y2 - y1);
    for (double at = start; at <= length; at += 1) {
      const double t = at / length, x = x1 + t * (x2 - x1), y = y1 + t * (y2 - y1);
      if (!visit(Box{x - 0.75, y - 0.75, x + 0.75, y + 0.75})) return false;
    }
    return true;
  }

  // The nearest clear place for name k: right of its point, left of it,
  // above or below, then further out on a grid with a leader line.
  // `taken` holds everything drawn, `points` the points alone, `labels` the
  // names and leaders alone. A leader keeps clear of every name and leader
  // along all its length, and of the points beyond those its own point
  // covers.
  std::optional<Placed> place(Marked &taken, Marked &points, Marked &labels, std::size_t k) const {
    const double x = px(plot_.x[k]), y = py(plot_.y[k]),
                 width = text_width(plot_.names[k], name_font);
    const double near = point_radius + 2;
    const std::vector<std::pair<double, double>> beside{{x + near, y + ascent / 2 - descent / 2},
                                                        {x - near - width,
                                                         y + ascent / 2 - descent / 2},
                                                        {x - width / 2, y - near - descent},
                                                        {x - width / 2, y + near + ascent}};
    for (const auto &[bx, by] : beside) {
      const Box box = name_box(bx, by, width);
      if (inside_frame(box) && !taken.touches(grown(box, clearance)))
        return Placed{bx, by, box, {}};
    }
    const double start = leader_start(k);
    std::vector<std::pair<double, std::pair<double, double>>> grid;
    constexpr int reach = 60;
    for (int down = -reach; down <= reach; ++down)
      for (int across = -reach; across <= reach; ++across) {
        const double bx = x + across * 4 - width / 2, by = y + down * 4 + ascent / 2;
        const Box box = name_box(bx, by, width);
        const double nx = std::clamp(x, box.left, box.right),
                     ny = std::clamp(y, box.top, box.bottom);
        grid.push_back({std::hypot(nx - x, ny - y), {bx, by}});
      }
    std::stable_sort(grid.begin(), grid.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[distance, at] : grid) {
      if (distance < near) continue;
      const Box box = name_box(at.first, at.second, width);
      if (!inside_frame(box) || taken.touches(grown(box, clearance))) continue;
      const Box room = grown(box, clearance);
      const double ex = std::clamp(x, room.left, room.right),
                   ey = std::clamp(y, room.top, room.bottom);
      const bool clear_of_labels =
          along(x, y, ex, ey, point_radius + 1.5, [&](const Box &b) { return !labels.touches(b); });
      if (!clear_of_labels ||
          !along(x, y, ex, ey, start, [&](const Box &b) { return !points.touches(b); }))
        continue;
      along(x, y, ex, ey, point_radius + 1.5, [&](const Box &b) {
        taken.add(b);
        labels.add(b);
        return true;
      });
      return Placed{at.first, at.second, box, std::make_pair(ex, ey)};
    }
    return {};
  }

  bool inside_frame(const Box &box) const {
    return box.left > left_ + 2 && box.right < right_ - 2 && box.top > top_ + 2 &&
           box.bottom < bottom_ - 2;
  }

  // The populations from the most crowded point out, so that the names
  // that have least room choose first.
  std::vector<std::size_t> crowded_first() const {
    std::vector<std::pair<std::size_t, std::size_t>>
        crowding;  // neighbours within 30 px, population
    for (std::size_t k = 0; k < plot_.names.size(); ++k) {
      std::size_t neighbours = 0;
      for (std::size_t other = 0; other < plot_.names.size(); ++other)
        if (std::hypot(px(plot_.x[k]) - px(plot_.x[other]), py(plot_.y[k]) - py(plot_.y[other])) <
            30)
          ++neighbours;
      crowding.push_back({neighbours, k});
    }
    std::stable_sort(crowding.begin(), crowding.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<std::size_t> order;
    for (const auto &entry : crowding) order.push_back(entry.second);
    return order;
  }

  // Every name in the order given; the ones that found no place, first.
  std::vector<std::size_t> place_names(const std::vector<std::size_t> &order) {
    placed_.assign(plot_.names.size(), std::nullopt);
    Marked taken(width_, height_), points(width_, height_), labels(width_, height_);
    add_lines(taken);
    add_points(taken);
    add_points(points);
    std::vector<std::size_t> unplaced;
    for (auto k : order) {
      placed_[k] = place(taken, points, labels, k);
      if (!placed_[k]) {
        unplaced.push_back(k);
        continue;
      }
      taken.add(placed_[k]->box);
      labels.add(placed_[k]->box);
    }
    return unplaced;
  }

  // At each size, a few rounds in which the names that found no place in
  // the last round choose first; a larger plot when they still do not fit.
  void lay_out_names() {
    for (int attempt = 0; attempt <= enlargements; ++attempt) {
      lay_out(600 * std::pow(1.4, attempt) * std::max(1.0, std::sqrt(plot_.names.size() / 40.0)));
      auto order = crowded_first();
      for (int round = 0; round < rounds; ++round) {
        const auto unplaced = place_names(order);
        if (unplaced.empty()) return;
        // With more than a tenth of the names without a place, the plot is
        // too crowded at this size for another round to find them all.
        if (10 * unplaced.size() > order.size()) break;
        std::vector<std::size_t> next = unplaced;
        for (auto k : order)
          if (std::find(unplaced.begin(), unplaced.end(), k) == unplaced.end()) next.push_back(k);
        order = next;
      }
    }
  }

  std::string text(double x, double y, double size, const std::string &content,
                   const char *anchor = nullptr) const {
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" font-size=\"" + number(size) +
           "\"" + (anchor ? std::string(" text-anchor=\"") + anchor + "\"" : "") + ">" + content +
           "</text>\n";
  }

  std::string frame() const {
    std::string out = "<path d=\"M" + number(left_) + " " + number(top_) + " H" + number(right_) +
                      " V" + number(bottom_) + " H" + number(left_) +
                      " Z\" fill=\"none\" stroke=\"black\" stroke-width=\"1\"/>\n";
    std::string zero;
    if (px(0) > left_ && px(0) < right_)
      zero += std::string("M") + number(px(0)) + " " + number(top_) + " V" + number(bottom_) + " ";
    if (py(0) > top_ && py(0) < bottom_)
      zero += std::string("M") + number(left_) + " " + number(py(0)) + " H" + number(right_);
    if (!zero.empty())
      out +=
          "<path d=\"" + zero +
          "\" fill=\"none\" stroke=\"#999999\" stroke-width=\"0.75\" stroke-dasharray=\"4 3\"/>\n";
    std::string marks, labels;
    const double x_low = (left_ - x_origin_) / scale_, x_high = (right_ - x_origin_) / scale_;
    const double y_low = (y_origin_ - bottom_) / scale_, y_high = (y_origin_ - top_) / scale_;
    for (double value : ticks(x_low, x_high, scale_, 80)) {
      marks += std::string("M") + number(px(value)) + " " + number(bottom_) + " V" +
               number(bottom_ + 4) + " ";
      labels += text(px(value), bottom_ + 15, tick_font, tick_text(value), "middle");
    }
    for (double value : ticks(y_low, y_high, scale_, 60)) {
      marks += std::string("M") + number(left_ - 4) + " " + number(py(value)) + " H" +
               number(left_) + " ";
      labels += text(left_ - 6, py(value) + 3.5, tick_font, tick_text(value), "end");
    }
    out += "<path d=\"" + marks + "\" fill=\"none\" stroke=\"black\" stroke-width=\"1\"/>\n";
    out += "<g font-family=\"sans-serif\" fill=\"#444444\">\n" + labels + "</g>\n";
    out += "<g font-family=\"sans-serif\">\n" +
           text((left_ + right_) / 2, bottom_ + 34, name_font, xml_text(plot_.x_axis), "middle") +
           text(left_, top_ - 8, name_font, xml_text(plot_.y_axis)) + "</g>\n";
    return out;
  }

  std::string points() const {
    std::string out = "<g fill=\"#21918c\" stroke=\"none\">\n";
    for (std::size_t k = 0; k < plot_.names.size(); ++k)
      out += "<circle cx=\"" + number(px(plot_.x[k])) + "\" cy=\"" + number(py(plot_.y[k])) +
             "\" r=\"" + number(point_radius) + "\"/>\n";
    return out + "</g>\n";
  }

  std::string names() const {
    std::string leaders, out;
    for (std::size_t k = 0; k < plot_.names.size(); ++k) {
      if (!placed_[k]) continue;
      out += text(placed_[k]->x, placed_[k]->y, name_font, xml_text(plot_.names[k]));
      if (const auto &end = placed_[k]->leader_end)
        leaders += std::string("M") + number(px(plot_.x[k])) + " " + number(py(plot_.y[k])) + " L" +
                   number(end->first) + " " + number(end->second) + " ";
    }
    std::string result;
    if (!leaders.empty())
      result +=
          "<path d=\"" + leaders + "\" fill=\"none\" stroke=\"#888888\" stroke-width=\"0.75\"/>\n";
    return result + "<g font-family=\"sans-serif\" xml:space=\"preserve\">\n" + out + "</g>\n";
  }

  const OrdinationPlot &plot_;
  std::vector<std::optional<Placed>> placed_;
  double scale_ = 1, x_origin_ = 0, y_origin_ = 0;
  double left_ = 0, top_ = 0, right_ = 0, bottom_ = 0, width_ = 0, height_ = 0;
};

}  // namespace

std::string ordination_svg(const OrdinationPlot &plot) {
  if (plot.names.empty() || plot.x.size() != plot.names.size() ||
      plot.y.size() != plot.names.size())
    throw InputError(0, "an ordination plot needs a point for every population");
  return Plot(plot).render();
}

}  // namespace exports
