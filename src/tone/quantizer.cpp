// SPDX-License-Identifier: MIT
#include "tone/quantizer.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace rastrel {
namespace {

// The cube of cumulative moments has one zero plane before the 32 levels of
// each channel.
constexpr int side = 33;
constexpr size_t cube_size = static_cast<size_t>(side) * side * side;

constexpr size_t at(int r, int g, int b) {
  return (static_cast<size_t>(r) * side + static_cast<size_t>(g)) * side + static_cast<size_t>(b);
}

// The moments of one cell or of a whole box: the pixel count, the sums of
// each channel and the sum of the squares of all three.
struct Moments {
  int64_t count = 0;
  int64_t r = 0;
  int64_t g = 0;
  int64_t b = 0;
  int64_t squares = 0;
};

Moments operator+(Moments x, const Moments& y) {
  return {x.count + y.count, x.r + y.r, x.g + y.g, x.b + y.b, x.squares + y.squares};
}
Moments operator-(Moments x, const Moments& y) {
  return {x.count - y.count, x.r - y.r, x.g - y.g, x.b - y.b, x.squares - y.squares};
}

// The state of the count, one record.
struct Histogram {
  std::vector<Moments> cube;
  int colors = 256;
  // The distinct colours while there are at most `colors` of them, with an
  // open-addressed set of their 24-bit values (plus one, 0 empty).
  Palette exact;
  bool exact_fits = true;
  std::vector<uint32_t> seen;
};
Histogram histogram;

constexpr size_t seen_size = 1024; // four times the most colours kept

// Adds a colour to the exact list; false once the picture has too many.
bool note_exact(uint32_t rgb) {
  size_t slot = (rgb * 2654435761u) >> 22;
  while (histogram.seen[slot] != 0) {
    if (histogram.seen[slot] == rgb + 1) return true;
    slot = (slot + 1) & (seen_size - 1);
  }
  if (histogram.exact.count == histogram.colors) return false;
  histogram.seen[slot] = rgb + 1;
  histogram.exact.colors[static_cast<size_t>(histogram.exact.count++)] = {
      static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
  return true;
}

// A box of cells: r0 < r <= r1 and so on, in cube coordinates.
struct Box {
  int r0 = 0, r1 = 0, g0 = 0, g1 = 0, b0 = 0, b1 = 0;
};

// The moments of a box from the cumulative cube, by inclusion and exclusion.
Moments box_moments(const Box& x) {
  const std::vector<Moments>& m = histogram.cube;
  return m[at(x.r1, x.g1, x.b1)] - m[at(x.r1, x.g1, x.b0)] - m[at(x.r1, x.g0, x.b1)] + m[at(x.r1, x.g0, x.b0)] -
         m[at(x.r0, x.g1, x.b1)] + m[at(x.r0, x.g1, x.b0)] + m[at(x.r0, x.g0, x.b1)] - m[at(x.r0, x.g0, x.b0)];
}

// |sum|^2 / count, rounded down: the part of the sum of squares that the
// box's mean explains (0 for an empty box).
int64_t explained(const Moments& m) {
  if (m.count == 0) return 0;
  const auto sq = [](int64_t v) {
    const auto u = static_cast<unsigned __int128>(v); // every sum is at least 0
    return u * u;
  };
  return static_cast<int64_t>((sq(m.r) + sq(m.g) + sq(m.b)) / static_cast<unsigned __int128>(m.count));
}

// The box's sum of squared distances to its mean; 0 for a box of one cell,
// which cannot be cut.
int64_t variance(const Box& x) {
  if (x.r1 - x.r0 <= 1 && x.g1 - x.g0 <= 1 && x.b1 - x.b0 <= 1) return 0;
  const Moments m = box_moments(x);
  return m.squares - explained(m);
}

// The best cut of `x` along one axis (0 red, 1 green, 2 blue): the plane
// whose two halves explain the most, both halves holding pixels. Gives the
// amount explained (-1 when no cut has two filled halves) and the plane.
int64_t best_cut(const Box& x, int axis, int& plane) {
  const Moments whole = box_moments(x);
  const int first = axis == 0 ? x.r0 : axis == 1 ? x.g0 : x.b0;
  const int last = axis == 0 ? x.r1 : axis == 1 ? x.g1 : x.b1;
  int64_t best = -1;
  for (int p = first + 1; p < last; ++p) {
    Box lower = x;
    (axis == 0 ? lower.r1 : axis == 1 ? lower.g1 : lower.b1) = p;
    const Moments half = box_moments(lower);
    const Moments rest = whole - half;
    if (half.count == 0 || rest.count == 0) continue;
    const int64_t e = explained(half) + explained(rest);
    if (e > best) {
      best = e;
      plane = p;
    }
  }
  return best;
}

// Cuts `x` in two at its best plane over the three axes (the first axis of
// equal gain); false when it cannot be cut.
bool cut_box(Box& x, Box& y) {
  int planes[3] = {0, 0, 0};
  int64_t gains[3];
  for (int axis = 0; axis < 3; ++axis) gains[axis] = best_cut(x, axis, planes[axis]);
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (gains[k] > gains[axis]) axis = k;
  if (gains[axis] < 0) return false;
  y = x;
  switch (axis) {
  case 0: x.r1 = y.r0 = planes[0]; break;
  case 1: x.g1 = y.g0 = planes[1]; break;
  default: x.b1 = y.b0 = planes[2]; break;
  }
  return true;
}

// The cube's moments made cumulative, one axis after the other.
void accumulate_cube() {
  std::vector<Moments>& m = histogram.cube;
  for (int r = 1; r < side; ++r)
    for (int g = 1; g < side; ++g)
      for (int b = 1; b < side; ++b) m[at(r, g, b)] = m[at(r, g, b)] + m[at(r, g, b - 1)];
  for (int r = 1; r < side; ++r)
    for (int g = 1; g < side; ++g)
      for (int b = 1; b < side; ++b) m[at(r, g, b)] = m[at(r, g, b)] + m[at(r, g - 1, b)];
  for (int r = 1; r < side; ++r)
    for (int g = 1; g < side; ++g)
      for (int b = 1; b < side; ++b) m[at(r, g, b)] = m[at(r, g, b)] + m[at(r - 1, g, b)];
}

uint8_t mean_of(int64_t sum, int64_t count) { return static_cast<uint8_t>((sum + count / 2) / count); }

// The filled cells of the cube, before it is made cumulative: each one's
// mean colour and its moments.
struct Cell {
  RgbPixel mean;
  Moments m;
};

std::vector<Cell> filled_cells() {
  std::vector<Cell> cells;
  for (size_t i = 0; i < cube_size; ++i) {
    const Moments& m = histogram.cube[i];
    if (m.count > 0) cells.push_back({{mean_of(m.r, m.count), mean_of(m.g, m.count), mean_of(m.b, m.count)}, m});
  }
  return cells;
}

// Rounds of k-means over the filled cells: each cell goes to the nearest
// colour (least squared RGB distance, the lowest index of equal ones), and
// each colour becomes the weighted mean of its cells.
constexpr int refinement_rounds = 8;

// The square root of v >= 0, rounded down.
int64_t square_root(int64_t v) {
  int64_t root = 0;
  for (int64_t bit = int64_t{1} << 62; bit != 0; bit >>= 2) {
    if (v >= root + bit) {
      v -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  return root;
}

// Each filled cell weighed by floor(sqrt(n * floor(sqrt(65536 n)))), about
// 16 n^(3/4), for its n pixels instead of n: its sums scaled by weight / n,
// rounded down. A colour that few pixels have gets more of the palette
// than its share of them, as a rare colour left far from every palette
// colour shows in the dithered picture as blotches wider than the dither.
void weigh_cells() {
  for (Moments& m : histogram.cube) {
    if (m.count == 0) continue;
    const int64_t weight = square_root(m.count * square_root(m.count << 16));
    const auto scaled = [&m, weight](int64_t v) {
      return static_cast<int64_t>(static_cast<unsigned __int128>(v) * static_cast<unsigned __int128>(weight) /
                                  static_cast<unsigned __int128>(m.count));
    };
    m = {weight, scaled(m.r), scaled(m.g), scaled(m.b), scaled(m.squares)};
  }
}

void refine(Palette& p, const std::vector<Cell>& cells) {
  std::vector<Moments> sums(static_cast<size_t>(p.count));
  for (int round = 0; round < refinement_rounds; ++round) {
    std::fill(sums.begin(), sums.end(), Moments{});
    for (const Cell& c : cells) {
      int best = 0;
      int32_t best_distance = INT32_MAX;
      for (int i = 0; i < p.count; ++i) {
        const RgbPixel& q = p.colors[static_cast<size_t>(i)];
        const int32_t dr = q.r - c.mean.r, dg = q.g - c.mean.g, db = q.b - c.mean.b;
        const int32_t d = dr * dr + dg * dg + db * db;
        if (d < best_distance) {
          best_distance = d;
          best = i;
        }
      }
      sums[static_cast<size_t>(best)] = sums[static_cast<size_t>(best)] + c.m;
    }
    for (int i = 0; i < p.count; ++i) {
      const Moments& m = sums[static_cast<size_t>(i)];
      if (m.count > 0)
        p.colors[static_cast<size_t>(i)] = {mean_of(m.r, m.count), mean_of(m.g, m.count), mean_of(m.b, m.count)};
    }
  }
}

} // namespace

void start_histogram(int colors) {
  histogram.cube.assign(cube_size, Moments{});
  histogram.colors = colors;
  histogram.exact = Palette{};
  histogram.exact_fits = true;
  histogram.seen.assign(seen_size, 0);
}

void count_colors(const uint8_t* rgb, int n) {
  for (int i = 0; i < n; ++i) {
    const uint8_t* p = rgb + 3 * i;
    const int32_t r = p[0];
    const int32_t g = p[1];
    const int32_t b = p[2];
    Moments& cell = histogram.cube[at((r >> 3) + 1, (g >> 3) + 1, (b >> 3) + 1)];
    ++cell.count;
    cell.r += r;
    cell.g += g;
    cell.b += b;
    cell.squares += r * r + g * g + b * b;
    if (histogram.exact_fits)
      histogram.exact_fits =
          note_exact(static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b));
  }
}

void make_palette(Palette& out) {
  if (histogram.exact_fits) {
    out = histogram.exact;
    return;
  }
  weigh_cells();
  const std::vector<Cell> cells = filled_cells();
  accumulate_cube();
  std::vector<Box> boxes(1, Box{0, side - 1, 0, side - 1, 0, side - 1});
  std::vector<int64_t> variances(1, variance(boxes[0]));
  while (static_cast<int>(boxes.size()) < histogram.colors) {
    // The box of the largest variance is cut next (the first of equal ones).
    size_t next = 0;
    for (size_t k = 1; k < boxes.size(); ++k)
      if (variances[k] > variances[next]) next = k;
    if (variances[next] <= 0) break;
    Box other;
    if (!cut_box(boxes[next], other)) {
      variances[next] = 0;
      continue;
    }
    boxes.push_back(other);
    variances[next] = variance(boxes[next]);
    variances.push_back(variance(other));
  }
  out = Palette{};
  for (const Box& x : boxes) {
    const Moments m = box_moments(x);
    if (m.count == 0) continue;
    add_palette_color(out, {mean_of(m.r, m.count), mean_of(m.g, m.count), mean_of(m.b, m.count)});
  }
  refine(out, cells);
}

} // namespace rastrel
