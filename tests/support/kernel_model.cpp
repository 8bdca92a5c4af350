// SPDX-License-Identifier: MIT
#include "kernel_model.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>

#include "diffusion_model.h"

namespace model {
namespace {

// The kernels as published, as (dx, dy, weight) in the order in which
// their shares are rounded: row by row, each row from left to right, but
// Atkinson's right, down-right, down-left, down, two right, two down.
struct Published {
  // Atkinson's weights add up to 6 of 8, so a quarter of its error is dropped. In the other
  // kernels they add up to the divisor and the whole error is passed on.
  int divisor;
  std::vector<std::array<int, 3>> taps;
};

// The weights of rows of five columns (dx -2..2), read row by row.
Published by_rows(int divisor, const std::vector<std::vector<int>>& rows) {
  Published p{divisor, {}};
  // Row 0 is the pixel's own row, so its weights stand only right of the centre column: the 7 of
  // fs is column 3, dx = 1.
  for (size_t dy = 0; dy < rows.size(); ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      if (const int w = rows[dy][static_cast<size_t>(dx + 2)]; w != 0) p.taps.push_back({dx, static_cast<int>(dy), w});
  return p;
}

const std::map<std::string, Published>& published() {
  static const std::map<std::string, Published> k = {
      {"fs", by_rows(16, {{0, 0, 0, 7, 0}, {0, 3, 5, 1, 0}})},
      {"atkinson", {8, {{1, 0, 1}, {1, 1, 1}, {-1, 1, 1}, {0, 1, 1}, {2, 0, 1}, {0, 2, 1}}}},
      {"jjn", by_rows(48, {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}})},
      {"stucki", by_rows(42, {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}})},
      {"burkes", by_rows(32, {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}})},
      {"sierra3", by_rows(32, {{0, 0, 0, 5, 3}, {2, 4, 5, 4, 2}, {0, 2, 3, 2, 0}})},
      {"sierra2", by_rows(16, {{0, 0, 0, 4, 3}, {1, 2, 3, 2, 1}})},
      {"sierra-lite", by_rows(4, {{0, 0, 0, 2, 0}, {0, 1, 1, 0, 0}})},
  };
  return k;
}

// Needs ascending levels. Gives the last level whose lower midpoint is reached: for 0, 85, 170,
// 255 a wanted 127 gives index 1 (254 < 255) and 128 gives 2. Values outside the range end at the
// first or last level.
int nearest(const std::vector<int>& levels, int wanted) {
  size_t best = 0;
  for (size_t k = 1; k < levels.size(); ++k)
    if (2 * wanted >= levels[k - 1] + levels[k]) best = k; // nearer, or a tie: the higher
  return static_cast<int>(best);
}

} // namespace

// Level 10 lies on the straight part of the curve: 10 / 255 / 12.92 x 65535 = 198.9, so 199.
int linear_of(int level) {
  const double c = level / 255.0;
  const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  return static_cast<int>(std::floor(65535.0 * l + 0.5));
}

// Two ways to the same kind of result: ed gathers the stored errors of four neighbours when it
// reaches a pixel, while the kernels push shares of the error ahead to pixels not yet visited.
std::vector<int> diffuse(const std::vector<int>& values, int w, int h, const std::vector<std::vector<int>>& levels,
                         const Run& run) {
  const int channels = static_cast<int>(levels.size());
  // The top level of the first channel serves as full scale and bounds the error of every channel.
  const int scale = levels[0].back();
  std::vector<int> chosen(values.size());
  const auto at = [&](int x, int y, int c) { return static_cast<size_t>((y * w + x) * channels + c); };
  // Integer division cuts toward zero: an error of -7 at strength 50 becomes -3.
  const auto share = [&](int r) { return r * run.strength / 100; };
  const auto clamp = [scale](int r) { return r > scale ? scale : r < -scale ? -scale : r; };
  if (run.method == "ed") {
    // Two rows per channel with margins, seeded from the right, the
    // previous row's entry first; exchanged at each line start.
    Random random;
    std::vector<std::vector<int>> prev(static_cast<size_t>(channels)), cur(prev.size());
    for (size_t c = 0; c < prev.size(); ++c) {
      prev[c].assign(static_cast<size_t>(w + 2), 0);
      cur[c].assign(static_cast<size_t>(w + 2), 0);
      for (int k = w + 1; k >= 0; --k) {
        prev[c][static_cast<size_t>(k)] = random.noise() * run.noise_scale;
        cur[c][static_cast<size_t>(k)] = random.noise() * run.noise_scale;
      }
    }
    for (int y = 0; y < h; ++y) {
      // The swap comes before the first row too, so that row reads the entries seeded into cur as
      // its row above.
      std::swap(prev, cur);
      const int dir = run.serpentine && y % 2 == 1 ? -1 : 1;
      for (int i = 0; i < w; ++i) {
        const int x = dir > 0 ? i : w - 1 - i;
        for (int c = 0; c < channels; ++c) {
          const auto e_of = [&](const std::vector<int>& row, int column) {
            return row[static_cast<size_t>(column + 1)];
          };
          const auto& p = prev[static_cast<size_t>(c)];
          auto& q = cur[static_cast<size_t>(c)];
          // Value 100 with errors 8, -4, 2 and 6 in this order gives 1600 + 56 - 4 + 10 + 18 + 8 =
          // 1688, and 1688 / 16 = 105.
          const int n = 16 * values[at(x, y, c)] + 7 * e_of(q, x - dir) + e_of(p, x - dir) + 5 * e_of(p, x) +
                        3 * e_of(p, x + dir) + 8;
          const int e = n / 16;
          const int k = nearest(levels[static_cast<size_t>(c)], e);
          chosen[at(x, y, c)] = k;
          // Only entries 1 to w are written, so the two margin entries keep their noise for the
          // whole image.
          q[static_cast<size_t>(x + 1)] = share(clamp(e - levels[static_cast<size_t>(c)][static_cast<size_t>(k)]));
        }
      }
    }
    return chosen;
  }
  const Published& k = published().at(run.method);
  std::vector<int> error(values.size(), 0);
  for (int y = 0; y < h; ++y) {
    const int dir = run.serpentine && y % 2 == 1 ? -1 : 1;
    for (int i = 0; i < w; ++i) {
      const int x = dir > 0 ? i : w - 1 - i;
      for (int c = 0; c < channels; ++c) {
        const int wanted = values[at(x, y, c)] + error[at(x, y, c)];
        const int q = nearest(levels[static_cast<size_t>(c)], wanted);
        chosen[at(x, y, c)] = q;
        const int r = share(clamp(wanted - levels[static_cast<size_t>(c)][static_cast<size_t>(q)]));
        int cumulative = 0, given = 0;
        for (const auto& [dx, dy, weight] : k.taps) {
          cumulative += weight;
          // Rounding the running sum loses nothing overall: an error of 10 with fs gives 4, 6, 9,
          // 10, hence shares 4, 2, 3, 1. Rounded singly they would be 4, 1, 3, 0.
          const int upto = r * cumulative / k.divisor;
          const int tx = x + dir * dx;
          const int ty = y + dy;
          if (tx >= 0 && tx < w && ty < h) error[at(tx, ty, c)] += upto - given;
          // Also advanced when the target is outside the image: that share is lost and not moved
          // to the next tap.
          given = upto;
        }
      }
    }
  }
  return chosen;
}

} // namespace model
