// SPDX-License-Identifier: MIT
#include "tone/color_diffusion.h"

#include <cstddef>

#include "core/cpu_features.h"
#include "tone/halftone.h"

namespace rastrel {
namespace {

ErrorDiffuser red_diffuser;
ErrorDiffuser green_diffuser;
ErrorDiffuser blue_diffuser;

void init_color_diffusers(int width) {
  // Seeded in this order: red takes the first draws, then green, then blue.
  init_diffuser(red_diffuser, width);
  init_diffuser(green_diffuser, width);
  init_diffuser(blue_diffuser, width);
}

// Red and blue take the levels 0..3, green 0..15. Each component's chain
// runs through the table of its levels (see diffusion_outcome), the three
// chains side by side.
constexpr int red_blue_levels = 3;
constexpr int green_levels = 15;
constexpr auto red_blue_sevens = diffusion_sevens<red_blue_levels>();
constexpr auto green_sevens = diffusion_sevens<green_levels>();
constexpr int32_t red_blue_n_min = diffusion_n_min(diffusion_residual_bound<red_blue_levels>());
constexpr int32_t green_n_min = diffusion_n_min(diffusion_residual_bound<green_levels>());

// The level q of a numerator, in 16-bit steps that vectorise: e = n / 16
// truncating (a negative n rounds up), then (e * Levels + 127) / 255, which
// is below 0 only where the clamp makes it 0, divided as (t + 1 + t / 256)
// / 256.
template <int Levels> constexpr int16_t level_of(int16_t n) {
  // Every intermediate is taken back to 16 bits (none needs more), so that
  // the compiler keeps 16-bit lanes.
  const auto rounded = static_cast<int16_t>(n + ((n >> 15) & 15));
  const auto e = static_cast<int16_t>(rounded >> 4);
  auto t = static_cast<int16_t>(e * Levels + 127);
  if (t < 0) t = 0;
  const auto t_plus = static_cast<int16_t>(t + 1 + (t >> 8));
  auto q = static_cast<int16_t>(t_plus >> 8);
  if (q > Levels) q = Levels;
  return q;
}

template <int Levels> constexpr bool level_of_is_exact() {
  constexpr int32_t bound = diffusion_residual_bound<Levels>();
  for (int32_t n = diffusion_n_min(bound); n <= diffusion_n_max(bound); ++n)
    if (level_of<Levels>(static_cast<int16_t>(n)) != diffusion_outcome(n, Levels).level) return false;
  return true;
}
static_assert(level_of_is_exact<red_blue_levels>() && level_of_is_exact<green_levels>());

// A row is diffused a block of columns at a time.
constexpr int color_block = 256;

// One block: per component (red, green, blue), the numerators but for the
// left share, offset to index the component's table, and 7 times the
// residual left of each column (entry 0: the one left of the block, entry
// j + 1: the one that column j leaves).
struct ColorBlock {
  alignas(16) int16_t sums[3][color_block];
  alignas(16) int16_t sevens[3][color_block + 1];
};

// The numerators of the block's `n` columns from column x0, from the packed
// triples `rgb`, all three components in one pass.
[[gnu::always_inline]] inline void start_block(ColorBlock& b, const uint8_t* __restrict rgb, int x0, int n) {
  const int16_t* __restrict red = red_diffuser.prev_row + x0;
  const int16_t* __restrict green = green_diffuser.prev_row + x0;
  const int16_t* __restrict blue = blue_diffuser.prev_row + x0;
  for (int i = 0; i < n; ++i) {
    const uint8_t* p = rgb + 3 * i;
    b.sums[0][i] = static_cast<int16_t>(diffusion_sum_above(p[0], red + i) - red_blue_n_min);
    b.sums[1][i] = static_cast<int16_t>(diffusion_sum_above(p[1], green + i) - green_n_min);
    b.sums[2][i] = static_cast<int16_t>(diffusion_sum_above(p[2], blue + i) - red_blue_n_min);
  }
  // The margins at the row start, else the residuals the block before left.
  b.sevens[0][0] = static_cast<int16_t>(7 * red_diffuser.cur_row[x0]);
  b.sevens[1][0] = static_cast<int16_t>(7 * green_diffuser.cur_row[x0]);
  b.sevens[2][0] = static_cast<int16_t>(7 * blue_diffuser.cur_row[x0]);
}

// The three chains of the block, interleaved. The entries of the tables are
// the next step's share again, so every index stays in its table.
void chain_block(ColorBlock& b, int n) {
  std::ptrdiff_t red = b.sevens[0][0];
  std::ptrdiff_t green = b.sevens[1][0];
  std::ptrdiff_t blue = b.sevens[2][0];
  for (int j = 0; j < n; ++j) {
    red = red_blue_sevens[static_cast<size_t>(std::ptrdiff_t{b.sums[0][j]} + red)];
    green = green_sevens[static_cast<size_t>(std::ptrdiff_t{b.sums[1][j]} + green)];
    blue = red_blue_sevens[static_cast<size_t>(std::ptrdiff_t{b.sums[2][j]} + blue)];
    b.sevens[0][j + 1] = static_cast<int16_t>(red);
    b.sevens[1][j + 1] = static_cast<int16_t>(green);
    b.sevens[2][j + 1] = static_cast<int16_t>(blue);
  }
}

// The residuals of one component of the block into its error row (the
// entry of the block's first column).
[[gnu::always_inline]] inline void store_residuals(int16_t* __restrict row, const int16_t* __restrict sevens, int n) {
  for (int i = 0; i < n; ++i) row[i] = residual_of_seven(sevens[i + 1]);
}

// The index qR * 64 + qG * 4 + qB of each column of the block.
[[gnu::always_inline]] inline void store_indices(uint8_t* __restrict indices, const ColorBlock& b, int n) {
  for (int i = 0; i < n; ++i) {
    const int16_t q_red =
        level_of<red_blue_levels>(static_cast<int16_t>(b.sums[0][i] + b.sevens[0][i] + red_blue_n_min));
    const int16_t q_green = level_of<green_levels>(static_cast<int16_t>(b.sums[1][i] + b.sevens[1][i] + green_n_min));
    const int16_t q_blue =
        level_of<red_blue_levels>(static_cast<int16_t>(b.sums[2][i] + b.sevens[2][i] + red_blue_n_min));
    indices[i] = static_cast<uint8_t>(q_red * 64 + q_green * 4 + q_blue);
  }
}

// Built twice (below), the AVX2 build chosen where the processor has it,
// for the passes over the block that vectorise.
[[gnu::always_inline]] inline void diffuse_color_blocks_body(const uint8_t* rgb, uint8_t* indices, int y, int x0, int n,
                                                             int width) {
  if (x0 == 0) {
    if (y == 0) init_color_diffusers(width);
    start_diffusion_line(red_diffuser);
    start_diffusion_line(green_diffuser);
    start_diffusion_line(blue_diffuser);
  }
  ColorBlock b;
  for (int i0 = 0; i0 < n; i0 += color_block) {
    const int m = n - i0 < color_block ? n - i0 : color_block;
    const int x = x0 + i0;
    start_block(b, rgb + 3 * i0, x, m);
    chain_block(b, m);
    store_residuals(red_diffuser.cur_row + x + 1, b.sevens[0], m);
    store_residuals(green_diffuser.cur_row + x + 1, b.sevens[1], m);
    store_residuals(blue_diffuser.cur_row + x + 1, b.sevens[2], m);
    store_indices(indices + i0, b, m);
  }
}

RASTREL_DISPATCHED("avx2", cpu_has_avx2, void, diffuse_color_blocks,
                   (const uint8_t* rgb, uint8_t* indices, int y, int x0, int n, int width),
                   (rgb, indices, y, x0, n, width))

} // namespace

void diffuse_color_span(const uint8_t* rgb, uint8_t* indices, int y, int x0, int n, int width) {
  diffuse_color_blocks(rgb, indices, y, x0, n, width);
}

} // namespace rastrel
