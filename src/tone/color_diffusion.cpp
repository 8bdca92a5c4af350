// SPDX-License-Identifier: MIT
#include "tone/color_diffusion.h"

#include <cstddef>
#include <cstdlib>

#include "core/cpu_features.h"
#include "tone/diffusion.h"
#include "tone/halftone.h"
#include "tone/lanes.h"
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

// The wavefront over `count` rows of `n` columns in blocks of Block: at each
// step, for each
// row i at work (in slot i - first), start(slot, i, x, length) on its block
// of `length` columns from column x of the span, then chain(slots,
// first_length) for them all, then finish(slot, i, x, length).
template <int Block, typename Start, typename Chain, typename Finish>
[[gnu::always_inline]] inline void run_color_wave(int count, int n, Start start, Chain chain, Finish finish) {
  const int blocks = (n + Block - 1) / Block;
  for (int s = 0; s < blocks + color_lag * (count - 1); ++s) {
    const WaveStep w = wave_step(s, count, blocks, color_lag, Block, n);
    if (w.first == w.last) continue;
    for (int i = w.first; i < w.last; ++i)
      start(i - w.first, i, (s - color_lag * i) * Block, i == w.first ? w.first_length : Block);
    chain(w.last - w.first, w.first_length);
    for (int i = w.first; i < w.last; ++i)
      finish(i - w.first, i, (s - color_lag * i) * Block, i == w.first ? w.first_length : Block);
  }
}

// `count` rows (1 .. max_color_rows) of the columns x0 .. x0 + n - 1 (a span
// of one row, or whole rows), as a wavefront. `rows` gives each row's error
// rows. Built twice (below), the AVX2 build chosen where the processor has
// it, for the passes over the blocks that vectorise.
[[gnu::always_inline]] inline void diffuse_color_blocks_body(const uint8_t* const* rgb, uint8_t* const* indices,
                                                             const ColorRows* rows, int count, int x0, int n) {
  ColorBlocks b;
  run_color_wave<color_block>(
      count, n,
      [&](int slot, int i, int x, int length) { start_block(b, slot, rgb[i] + 3 * x, rows[i], x0 + x, length); },
      [&](int slots, int first_length) { chain_blocks(b, slots, first_length); },
      [&](int slot, int i, int x, int length) { finish_block(b, slot, indices[i] + x, rows[i], x0 + x, length); });
}

RASTREL_DISPATCHED("avx2", cpu_has_avx2, void, diffuse_color_blocks,
                   (const uint8_t* const* rgb, uint8_t* const* indices, const ColorRows* rows, int count, int x0,
                    int n),
                   (rgb, indices, rows, count, x0, n))

ErrorDiffuser* const diffusers[3] = {&red_diffuser, &green_diffuser, &blue_diffuser};

// The error rows of `count` rows of a group: the rows take each diffuser's
// two error rows in turn, as the line exchange gives them (see
// diffuse_two_level_rows).
void take_error_rows(ColorRows* rows, int count) {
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
}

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
  ColorRows rows[max_color_rows];
  take_error_rows(rows, count);
  diffuse_color_blocks(rgb, indices, rows, count, 0, width);
}

namespace {

// ---- the same table in linear light, several rows at once -----------------
//
// ed's step on the linear values of the components (the noise times 257),
// each taking the nearest of its levels in linear light, the higher on a
// tie (see nearest_level), the residual e less that level. The rows run as
// the wavefront above; each component's chains run in the lanes of one
// vector, a lane a row, as in two-level diffusion in linear light.

// The levels of red and blue, of green, in linear light, and the sums of
// neighbouring levels: level k + 1 from 2e >= levels[k] + levels[k + 1] up.
struct LinearLevels {
  int32_t red_blue[red_blue_levels + 1];
  int32_t green[green_levels + 1];
};
LinearLevels linear_levels_of_table() {
  LinearLevels l{};
  for (int q = 0; q <= red_blue_levels; ++q) l.red_blue[q] = linear_of(static_cast<uint8_t>(q * 255 / red_blue_levels));
  for (int q = 0; q <= green_levels; ++q) l.green[q] = linear_of(static_cast<uint8_t>(q * 255 / green_levels));
  return l;
}

// Residuals stay within -19596..19596, as int16_t holds them: e can only
// pass an end of the scale by the residuals it gathers, and between the
// levels the residual is at most half the widest gap, 65535 - 26344 (the
// level 170 of red and blue).
constexpr int32_t linear_color_bound = 19596;
static_assert(2 * linear_color_bound >= 65535 - 26344 && 32 * 257 <= linear_color_bound);

// Shorter blocks in linear light, as for two-level output (see
// linear_block there).
constexpr int linear_color_block = 32;

struct LinearColorBlocks {
  // Per component and slot: the numerator but for the left share, then the
  // residual the chain leaves.
  alignas(32) int32_t sums[3][max_linear_color_rows][linear_color_block];
  // The index of each column in the table.
  alignas(32) int32_t indices[max_linear_color_rows][linear_color_block];
  // 7 times the residual left of each slot's block, per component.
  alignas(32) int32_t lefts[3][max_linear_color_rows];
};

// Fills slot `slot` for the block of `n` columns from column x0 of a row's
// linear planes (`planes`, `width` values a plane), as start_block does;
// the columns past `n` hold 0, which keeps the slot's chains within the
// bound.
[[gnu::always_inline]] inline void start_linear_block(LinearColorBlocks& b, int slot, const uint16_t* planes, int width,
                                                      const ColorRows& rows, int x0, int n) {
  for (int c = 0; c < 3; ++c) {
    const uint16_t* __restrict values = planes + c * width + x0;
    const int16_t* __restrict above = rows.above[c] + x0;
    int32_t* __restrict sums = b.sums[c][slot];
    for (int i = 0; i < n; ++i) sums[i] = diffusion_sum_above(values[i], above + i);
    for (int i = n; i < linear_color_block; ++i) sums[i] = 0;
    b.lefts[c][slot] = 7 * rows.own[c][x0];
  }
}

[[gnu::always_inline]] inline void clear_linear_slot(LinearColorBlocks& b, int slot) {
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < linear_color_block; ++i) b.sums[c][slot][i] = 0;
    b.lefts[c][slot] = 0;
  }
}

// The chains of the first `slots` slots, one after the other: each sum
// becomes the residual, and the indices are filled.
void chain_linear_blocks(LinearColorBlocks& b, const LinearLevels& l, int slots) {
  for (int i = 0; i < slots; ++i) {
    int32_t left[3] = {b.lefts[0][i], b.lefts[1][i], b.lefts[2][i]};
    for (int j = 0; j < linear_color_block; ++j) {
      int q[3];
      for (int c = 0; c < 3; ++c) {
        const int32_t e = (b.sums[c][i][j] + left[c]) / 16;
        const int32_t* levels = c == 1 ? l.green : l.red_blue;
        q[c] = nearest_level(levels, c == 1 ? green_levels + 1 : red_blue_levels + 1, e);
        b.sums[c][i][j] = e - levels[q[c]];
        left[c] = 7 * b.sums[c][i][j];
      }
      b.indices[i][j] = q[0] * 64 + q[1] * 4 + q[2];
    }
  }
}

#ifdef RASTREL_LANES
// The level q of e in each lane among the four of red and blue: -1 for each
// sum of neighbours that 2e reaches (`reach[k]`: levels[k] + levels[k + 1]
// - 1), summed, and the level itself, from `levels` (entries 0..3).
__attribute__((target("avx2"))) inline __m256i red_blue_level(__m256i twice, const __m256i* reach, __m256i levels,
                                                              __m256i& level) {
  const __m256i low = _mm256_add_epi32(_mm256_cmpgt_epi32(twice, reach[0]), _mm256_cmpgt_epi32(twice, reach[1]));
  const __m256i q =
      _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_add_epi32(low, _mm256_cmpgt_epi32(twice, reach[2])));
  level = _mm256_permutevar8x32_epi32(levels, q);
  return q;
}

// The same among the sixteen of green, in two rounds: the group g of four
// levels from the sums of neighbours 3, 7 and 11, then the level within it
// from sums 4g, 4g + 1 and 4g + 2 (`within[f]`, entry g: reach[4g + f]);
// the level itself from `low` (levels 0..7) or `high` (8..15).
__attribute__((target("avx2"))) inline __m256i green_level(__m256i twice, const __m256i* reach, const __m256i* within,
                                                           __m256i low, __m256i high, __m256i& level) {
  const __m256i past_eight = _mm256_cmpgt_epi32(twice, reach[7]);
  const __m256i groups = _mm256_add_epi32(_mm256_cmpgt_epi32(twice, reach[3]), _mm256_cmpgt_epi32(twice, reach[11]));
  const __m256i g = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_add_epi32(groups, past_eight));
  const __m256i f01 = _mm256_add_epi32(_mm256_cmpgt_epi32(twice, _mm256_permutevar8x32_epi32(within[0], g)),
                                       _mm256_cmpgt_epi32(twice, _mm256_permutevar8x32_epi32(within[1], g)));
  const __m256i f = _mm256_add_epi32(f01, _mm256_cmpgt_epi32(twice, _mm256_permutevar8x32_epi32(within[2], g)));
  const __m256i q = _mm256_sub_epi32(_mm256_slli_epi32(g, 2), f);
  level = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, q), _mm256_permutevar8x32_epi32(high, q), past_eight);
  return q;
}

// The chains in lanes: each component's slots turned column by column,
// eight slots a vector (two vectors side by side as far as the slots need
// them), the step for eight slots at once, and the residuals and indices
// turned back.
template <int Vectors>
__attribute__((target("avx2"))) inline void chain_linear_lanes(LinearColorBlocks& b, const LinearLevels& l) {
  static_assert(max_linear_color_rows == 16 && linear_color_block % 8 == 0);
  alignas(32) int32_t across[Vectors][3][linear_color_block][8];
  alignas(32) int32_t indices[Vectors][linear_color_block][8];
  __m256i left[Vectors][3];
  for (int v = 0; v < Vectors; ++v)
    for (int c = 0; c < 3; ++c) {
      for (int x = 0; x < linear_color_block; x += 8)
        transpose_eight(&b.sums[c][8 * v][x], linear_color_block, &across[v][c][x][0], 8);
      left[v][c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(b.lefts[c] + 8 * v));
    }
  __m256i reach_red_blue[red_blue_levels];
  __m256i reach_green[green_levels];
  for (int k = 0; k < red_blue_levels; ++k)
    reach_red_blue[k] = _mm256_set1_epi32(l.red_blue[k] + l.red_blue[k + 1] - 1);
  for (int k = 0; k < green_levels; ++k) reach_green[k] = _mm256_set1_epi32(l.green[k] + l.green[k + 1] - 1);
  __m256i within_green[3];
  for (int f = 0; f < 3; ++f) {
    alignas(32) int32_t entries[8] = {};
    for (int g = 0; g < 4; ++g) entries[g] = l.green[4 * g + f] + l.green[4 * g + f + 1] - 1;
    within_green[f] = _mm256_load_si256(reinterpret_cast<const __m256i*>(entries));
  }
  const __m256i red_blue = _mm256_setr_epi32(l.red_blue[0], l.red_blue[1], l.red_blue[2], l.red_blue[3], 0, 0, 0, 0);
  const __m256i green_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l.green));
  const __m256i green_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l.green + 8));
  for (int j = 0; j < linear_color_block; ++j)
    for (int v = 0; v < Vectors; ++v) {
      __m256i q[3];
      for (int c = 0; c < 3; ++c) {
        auto* column = reinterpret_cast<__m256i*>(across[v][c][j]);
        const __m256i e = sixteenth_of(_mm256_add_epi32(_mm256_load_si256(column), left[v][c]));
        const __m256i twice = _mm256_add_epi32(e, e);
        __m256i level;
        q[c] = c == 1 ? green_level(twice, reach_green, within_green, green_low, green_high, level)
                      : red_blue_level(twice, reach_red_blue, red_blue, level);
        const __m256i r = _mm256_sub_epi32(e, level);
        _mm256_store_si256(column, r);
        left[v][c] = seven_times(r);
      }
      const __m256i index =
          _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(q[0], 6), _mm256_slli_epi32(q[1], 2)), q[2]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(indices[v][j]), index);
    }
  for (int v = 0; v < Vectors; ++v)
    for (int x = 0; x < linear_color_block; x += 8) {
      for (int c = 0; c < 3; ++c) transpose_eight(&across[v][c][x][0], 8, &b.sums[c][8 * v][x], linear_color_block);
      transpose_eight(&indices[v][x][0], 8, &b.indices[8 * v][x], linear_color_block);
    }
}

__attribute__((target("avx2"))) void chain_linear_lanes(LinearColorBlocks& b, const LinearLevels& l, int slots) {
  if (slots > 8)
    chain_linear_lanes<2>(b, l);
  else
    chain_linear_lanes<1>(b, l);
}
#endif

// The residuals of a chained slot into the rows' own error rows, and its
// indices.
[[gnu::always_inline]] inline void finish_linear_block(const LinearColorBlocks& b, int slot, uint8_t* __restrict out,
                                                       const ColorRows& rows, int x0, int n) {
  for (int c = 0; c < 3; ++c) {
    int16_t* __restrict own = rows.own[c] + x0 + 1;
    const int32_t* __restrict residuals = b.sums[c][slot];
    for (int i = 0; i < n; ++i) own[i] = static_cast<int16_t>(residuals[i]);
  }
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(b.indices[slot][i]);
}

template <typename Chain>
[[gnu::always_inline]] inline void diffuse_linear_color_wave(const uint16_t* const* planes, uint8_t* const* indices,
                                                             const ColorRows* rows, int count, int width, Chain chain) {
  LinearColorBlocks b;
  run_color_wave<linear_color_block>(
      count, width,
      [&](int slot, int i, int x, int length) { start_linear_block(b, slot, planes[i], width, rows[i], x, length); },
      // The chains run eight slots at a time, those without a row too.
      [&](int slots, int) {
        for (int slot = slots; slot % 8 != 0; ++slot) clear_linear_slot(b, slot);
        chain(b, slots);
      },
      [&](int slot, int i, int x, int length) { finish_linear_block(b, slot, indices[i] + x, rows[i], x, length); });
}

#ifdef RASTREL_LANES
__attribute__((target("avx2"))) void diffuse_linear_color_lanes(const uint16_t* const* planes, uint8_t* const* indices,
                                                                const ColorRows* rows, int count, int width,
                                                                const LinearLevels& l) {
  diffuse_linear_color_wave(planes, indices, rows, count, width,
                            [&l](LinearColorBlocks& b, int slots) { chain_linear_lanes(b, l, slots); });
}
#else
void diffuse_linear_color_lanes(const uint16_t* const*, uint8_t* const*, const ColorRows*, int, int,
                                const LinearLevels&) {}
#endif

} // namespace

void diffuse_linear_color_rows(const uint16_t* const* planes, uint8_t* const* indices, int y, int count, int width) {
  static const LinearLevels levels = linear_levels_of_table();
  if (y == 0)
    for (ErrorDiffuser* d : diffusers) init_diffuser(*d, width, 257);
  ColorRows rows[max_linear_color_rows];
  take_error_rows(rows, count);
  if (takes_lanes())
    diffuse_linear_color_lanes(planes, indices, rows, count, width, levels);
  else
    diffuse_linear_color_wave(planes, indices, rows, count, width,
                              [](LinearColorBlocks& b, int slots) { chain_linear_blocks(b, levels, slots); });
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
