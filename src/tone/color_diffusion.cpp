// SPDX-License-Identifier: MIT
#include "tone/color_diffusion.h"

#include <cstddef>
#include <cstdlib>

#include "core/cpu_features.h"
#include "tone/diffusion.h"
#include "tone/halftone.h"
#include "tone/tone.h"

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

// The rows of a group run as a wavefront, as two-level error diffusion's
// do (wave_step): row i works on block s - color_lag * i of its columns at
// step s, its three chains beside those of the other rows.
constexpr int color_block = 64;
constexpr int color_lag = 2;

// The blocks of one step, a slot a row: per component (red, green, blue),
// the numerators but for the left share, offset to index the component's
// table, and 7 times the residual left of each column (entry 0: the one
// left of the block, entry j + 1: the one that column j leaves).
struct ColorBlocks {
  alignas(16) int16_t sums[max_color_rows][3][color_block];
  alignas(16) int16_t sevens[max_color_rows][3][color_block + 1];
};

// The error rows of one row of a group, per component: the one it reads
// (the row above's residuals) and the one it writes.
struct ColorRows {
  const int16_t* above[3];
  int16_t* own[3];
};

// Fills slot `slot` for the block of `n` columns from column x0 of the
// packed triples `rgb` (those of the block), all three components in one
// pass.
[[gnu::always_inline]] inline void start_block(ColorBlocks& b, int slot, const uint8_t* __restrict rgb,
                                               const ColorRows& rows, int x0, int n) {
  const int16_t* __restrict red = rows.above[0] + x0;
  const int16_t* __restrict green = rows.above[1] + x0;
  const int16_t* __restrict blue = rows.above[2] + x0;
  int16_t(&sums)[3][color_block] = b.sums[slot];
  for (int i = 0; i < n; ++i) {
    const uint8_t* p = rgb + 3 * i;
    sums[0][i] = static_cast<int16_t>(diffusion_sum_above(p[0], red + i) - red_blue_n_min);
    sums[1][i] = static_cast<int16_t>(diffusion_sum_above(p[1], green + i) - green_n_min);
    sums[2][i] = static_cast<int16_t>(diffusion_sum_above(p[2], blue + i) - red_blue_n_min);
  }
  // The margins at the row start, else the residuals the block before left.
  for (int c = 0; c < 3; ++c) b.sevens[slot][c][0] = static_cast<int16_t>(7 * rows.own[c][x0]);
}

// The chains of columns j0 .. j1 - 1 of the blocks in slots First .. First +
// N - 1, three a slot, interleaved. The entries of the tables are the next
// step's share again, so every index stays in its table.
template <int N, int First> void chain_blocks(ColorBlocks& b, int j0, int j1) {
  std::ptrdiff_t left[N][3];
  for (int i = 0; i < N; ++i)
    for (int c = 0; c < 3; ++c) left[i][c] = b.sevens[First + i][c][j0];
  for (int j = j0; j < j1; ++j)
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
      left[i][0] = red_blue_sevens[static_cast<size_t>(std::ptrdiff_t{b.sums[First + i][0][j]} + left[i][0])];
      left[i][1] = green_sevens[static_cast<size_t>(std::ptrdiff_t{b.sums[First + i][1][j]} + left[i][1])];
      left[i][2] = red_blue_sevens[static_cast<size_t>(std::ptrdiff_t{b.sums[First + i][2][j]} + left[i][2])];
      for (int c = 0; c < 3; ++c) b.sevens[First + i][c][j + 1] = static_cast<int16_t>(left[i][c]);
    }
}

// The chains of the blocks in slots 0 .. N - 1, of which slot 0 may be
// shorter than the rest.
template <int N> void chain_all_blocks(ColorBlocks& b, int first_length) {
  chain_blocks<N, 0>(b, 0, first_length);
  if constexpr (N > 1)
    if (first_length != color_block) chain_blocks<N - 1, 1>(b, first_length, color_block);
}

void chain_blocks(ColorBlocks& b, int n, int first_length) {
  with_count<max_color_rows>(n, [&](auto count) { chain_all_blocks<count>(b, first_length); });
}

// The residuals of a chained slot into the rows' own error rows and the
// index qR * 64 + qG * 4 + qB of each of its `n` columns from x0.
[[gnu::always_inline]] inline void finish_block(const ColorBlocks& b, int slot, uint8_t* __restrict indices,
                                                const ColorRows& rows, int x0, int n) {
  for (int c = 0; c < 3; ++c) {
    int16_t* __restrict own = rows.own[c] + x0 + 1;
    const int16_t* __restrict sevens = b.sevens[slot][c];
    for (int i = 0; i < n; ++i) own[i] = residual_of_seven(sevens[i + 1]);
  }
  const int16_t(&sums)[3][color_block] = b.sums[slot];
  const int16_t(&sevens)[3][color_block + 1] = b.sevens[slot];
  for (int i = 0; i < n; ++i) {
    const int16_t q_red = level_of<red_blue_levels>(static_cast<int16_t>(sums[0][i] + sevens[0][i] + red_blue_n_min));
    const int16_t q_green = level_of<green_levels>(static_cast<int16_t>(sums[1][i] + sevens[1][i] + green_n_min));
    const int16_t q_blue = level_of<red_blue_levels>(static_cast<int16_t>(sums[2][i] + sevens[2][i] + red_blue_n_min));
    indices[i] = static_cast<uint8_t>(q_red * 64 + q_green * 4 + q_blue);
  }
}

// `count` rows (1 .. max_color_rows) of the columns x0 .. x0 + n - 1 (a span
// of one row, or whole rows), as a wavefront. `rows` gives each row's error
// rows. Built twice (below), the AVX2 build chosen where the processor has
// it, for the passes over the blocks that vectorise.
[[gnu::always_inline]] inline void diffuse_color_blocks_body(const uint8_t* const* rgb, uint8_t* const* indices,
                                                             const ColorRows* rows, int count, int x0, int n) {
  ColorBlocks b;
  const int blocks = (n + color_block - 1) / color_block;
  for (int s = 0; s < blocks + color_lag * (count - 1); ++s) {
    const WaveStep w = wave_step(s, count, blocks, color_lag, color_block, n);
    if (w.first == w.last) continue;
    for (int i = w.first; i < w.last; ++i) {
      const int x = (s - color_lag * i) * color_block;
      start_block(b, i - w.first, rgb[i] + 3 * x, rows[i], x0 + x, i == w.first ? w.first_length : color_block);
    }
    chain_blocks(b, w.last - w.first, w.first_length);
    for (int i = w.first; i < w.last; ++i) {
      const int x = (s - color_lag * i) * color_block;
      finish_block(b, i - w.first, indices[i] + x, rows[i], x0 + x, i == w.first ? w.first_length : color_block);
    }
  }
}

RASTREL_DISPATCHED("avx2", cpu_has_avx2, void, diffuse_color_blocks,
                   (const uint8_t* const* rgb, uint8_t* const* indices, const ColorRows* rows, int count, int x0,
                    int n),
                   (rgb, indices, rows, count, x0, n))

ErrorDiffuser* const diffusers[3] = {&red_diffuser, &green_diffuser, &blue_diffuser};

} // namespace

void diffuse_color_span(const uint8_t* rgb, uint8_t* indices, int y, int x0, int n, int width) {
  if (x0 == 0) {
    if (y == 0) init_color_diffusers(width);
    for (ErrorDiffuser* d : diffusers) start_diffusion_line(*d);
  }
  ColorRows rows;
  for (int c = 0; c < 3; ++c) {
    rows.above[c] = diffusers[c]->prev_row;
    rows.own[c] = diffusers[c]->cur_row;
  }
  diffuse_color_blocks(&rgb, &indices, &rows, 1, x0, n);
}

void diffuse_color_rows(const uint8_t* const* rgb, uint8_t* const* indices, int y, int count, int width) {
  if (y == 0) init_color_diffusers(width);
  // The rows take each diffuser's two error rows in turn, as the line
  // exchange gives them (see diffuse_two_level_rows).
  ColorRows rows[max_color_rows];
  for (int c = 0; c < 3; ++c) {
    ErrorDiffuser& d = *diffusers[c];
    start_diffusion_line(d);
    int16_t* const upper = d.prev_row;
    int16_t* const lower = d.cur_row;
    for (int k = 1; k < count; ++k) start_diffusion_line(d);
    for (int k = 0; k < count; ++k) {
      rows[k].above[c] = k % 2 == 0 ? upper : lower;
      rows[k].own[c] = k % 2 == 0 ? lower : upper;
    }
  }
  diffuse_color_blocks(rgb, indices, rows, count, 0, width);
}

namespace {

KernelDiffuser<3> color_kernel_diffuser;
int32_t* color_values = nullptr; // a row of components on the working scale
int32_t red_blue_scale[red_blue_levels + 1];
int32_t green_scale[green_levels + 1];

} // namespace

namespace {

// Readies the row diffusion of a run at row 0.
void start_color_row_diffusion(int width, const HalftoneSettings& h) {
  const auto on_scale = [&h](int v) { return h.linear ? int32_t{linear_of(static_cast<uint8_t>(v))} : int32_t{v}; };
  const int32_t scale = h.linear ? linear_full_scale : 255;
  std::free(color_values);
  color_values = static_cast<int32_t*>(checked_wide_block(sizeof(int32_t) * 3 * static_cast<size_t>(width)));
  for (int q = 0; q <= red_blue_levels; ++q) red_blue_scale[q] = on_scale(q * 255 / red_blue_levels);
  for (int q = 0; q <= green_levels; ++q) green_scale[q] = on_scale(q * 255 / green_levels);
  const int rule = diffusion_rule(h.method);
  color_kernel_diffuser.start(rule, width, {h.serpentine, h.strength}, scale, scale / 255);
}

// One row of components on the working scale onto the table.
void diffuse_color_values_row(const int32_t* values, uint8_t* indices, int y) {
  color_kernel_diffuser.diffuse_row(values, y, [indices](int x, const int32_t* wanted, int32_t* chosen) {
    const int q_red = nearest_level(red_blue_scale, red_blue_levels + 1, wanted[0]);
    const int q_green = nearest_level(green_scale, green_levels + 1, wanted[1]);
    const int q_blue = nearest_level(red_blue_scale, red_blue_levels + 1, wanted[2]);
    chosen[0] = red_blue_scale[q_red];
    chosen[1] = green_scale[q_green];
    chosen[2] = red_blue_scale[q_blue];
    indices[x] = static_cast<uint8_t>(q_red * 64 + q_green * 4 + q_blue);
  });
}

} // namespace

void diffuse_color_row(const uint8_t* rgb, uint8_t* indices, int y, int width, const HalftoneSettings& h) {
  if (y == 0) start_color_row_diffusion(width, h);
  for (int i = 0; i < 3 * width; ++i) color_values[i] = h.linear ? int32_t{linear_of(rgb[i])} : int32_t{rgb[i]};
  diffuse_color_values_row(color_values, indices, y);
}

void diffuse_color_values(const int32_t* values, uint8_t* indices, int y, int width, const HalftoneSettings& h) {
  if (y == 0) start_color_row_diffusion(width, h);
  diffuse_color_values_row(values, indices, y);
}

} // namespace rastrel
