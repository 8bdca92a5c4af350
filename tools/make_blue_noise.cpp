// SPDX-License-Identifier: MIT
// Makes the 64 x 64 blue-noise screen of -dither=bn by void-and-cluster
// (Ulichney, 1993) and writes src/tone/blue_noise_table.h to standard
// output. Everything is fixed: the Gaussian filter of sigma 1.5 on the
// torus, its weights rounded to integers (2^24 at the centre), so that the
// energies are exact sums; the initial pattern of 409 cells (a tenth) drawn
// by the linear congruential generator x = 1664525 x + 1013904223 mod 2^32
// from x = 1, cell (x >> 16) mod 4096, drawn again when taken; every tie
// goes to the lowest cell index (row x 64 + column).
//
//   make_blue_noise > src/tone/blue_noise_table.h
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int side = 64;
constexpr int cells = side * side;
constexpr double sigma = 1.5;
constexpr int initial_ones = cells / 10;

std::vector<int64_t> filter_weights() {
  std::vector<int64_t> w(cells);
  for (int dy = 0; dy < side; ++dy)
    for (int dx = 0; dx < side; ++dx) {
      const int ty = dy < side / 2 ? dy : side - dy; // distance on the torus
      const int tx = dx < side / 2 ? dx : side - dx;
      const double e = std::exp(-static_cast<double>(tx * tx + ty * ty) / (2.0 * sigma * sigma));
      w[static_cast<size_t>(dy * side + dx)] = static_cast<int64_t>(std::floor(e * 16777216.0 + 0.5));
    }
  return w;
}

struct Pattern {
  std::vector<uint8_t> on = std::vector<uint8_t>(cells, 0);
  std::vector<int64_t> energy = std::vector<int64_t>(cells, 0);
  const std::vector<int64_t>* w = nullptr;

  void set(int p, bool value) {
    if ((on[static_cast<size_t>(p)] != 0) == value) return;
    on[static_cast<size_t>(p)] = value ? 1 : 0;
    const int py = p / side;
    const int px = p % side;
    const int64_t sign = value ? 1 : -1;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const int d = ((y - py + side) % side) * side + (x - px + side) % side;
        energy[static_cast<size_t>(y * side + x)] += sign * (*w)[static_cast<size_t>(d)];
      }
  }
  // The set cell with the highest energy (the tightest cluster).
  int tightest_cluster() const {
    int best = -1;
    for (int p = 0; p < cells; ++p)
      if (on[static_cast<size_t>(p)] &&
          (best < 0 || energy[static_cast<size_t>(p)] > energy[static_cast<size_t>(best)]))
        best = p;
    return best;
  }
  // The clear cell with the lowest energy (the largest void).
  int largest_void() const {
    int best = -1;
    for (int p = 0; p < cells; ++p)
      if (!on[static_cast<size_t>(p)] &&
          (best < 0 || energy[static_cast<size_t>(p)] < energy[static_cast<size_t>(best)]))
        best = p;
    return best;
  }
};

} // namespace

int main() {
  const std::vector<int64_t> w = filter_weights();
  Pattern prototype;
  prototype.w = &w;
  uint32_t x = 1;
  for (int placed = 0; placed < initial_ones;) {
    x = x * 1664525u + 1013904223u;
    const int p = static_cast<int>((x >> 16) % cells);
    if (prototype.on[static_cast<size_t>(p)]) continue;
    prototype.set(p, true);
    ++placed;
  }
  // Moves the tightest cluster into the largest void until the move would
  // put it back where it was.
  for (;;) {
    const int cluster = prototype.tightest_cluster();
    prototype.set(cluster, false);
    const int gap = prototype.largest_void();
    prototype.set(gap, true);
    if (gap == cluster) break;
  }
  std::vector<int> rank(cells, -1);
  Pattern p = prototype;
  for (int r = initial_ones - 1; r >= 0; --r) {
    const int c = p.tightest_cluster();
    p.set(c, false);
    rank[static_cast<size_t>(c)] = r;
  }
  // From the prototype up: each next rank fills the largest void. (Past
  // half, the tightest cluster of the clear cells is the same cell: on the
  // torus the two energies add up to the same total everywhere.)
  p = prototype;
  for (int r = initial_ones; r < cells; ++r) {
    const int v = p.largest_void();
    p.set(v, true);
    rank[static_cast<size_t>(v)] = r;
  }

  std::printf("// SPDX-License-Identifier: MIT\n"
              "// The rank 0..4095 of each cell of the 64 x 64 blue-noise screen, row by row:\n"
              "// made by tools/make_blue_noise.cpp, which writes this whole file.\n"
              "#pragma once\n\n"
              "#include <array>\n#include <cstdint>\n\n"
              "namespace rastrel {\n\n"
              "// clang-format off\n"
              "inline constexpr std::array<uint16_t, 4096> blue_noise_ranks = {\n");
  for (int y = 0; y < side; ++y) {
    for (int part = 0; part < 4; ++part) {
      std::printf("   ");
      for (int i = 0; i < side / 4; ++i) std::printf(" %d,", rank[static_cast<size_t>(y * side + part * 16 + i)]);
      std::printf("\n");
    }
  }
  std::printf("};\n// clang-format on\n\n} // namespace rastrel\n");
  return 0;
}
