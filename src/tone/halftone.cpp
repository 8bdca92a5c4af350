// SPDX-License-Identifier: MIT
#include "tone/halftone.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/cpu_features.h"
#include "core/services.h"
#include "tone/blue_noise_table.h"
#include "tone/diffusion.h"
#include "tone/lanes.h"
#include "tone/tone.h"

namespace rastrel {

// Ordered dispersed-dot screen: each 4k + 2 once, neighbours far apart.
constexpr std::array<uint8_t, 64> dt_screen = {
    6,   238, 62,  222, 10,  226, 50,  210, //
    134, 70,  190, 126, 138, 74,  178, 114, //
    38,  198, 22,  254, 42,  202, 26,  242, //
    166, 102, 150, 86,  170, 106, 154, 90,  //
    14,  230, 54,  214, 2,   234, 58,  218, //
    142, 78,  182, 118, 130, 66,  186, 122, //
    46,  206, 30,  246, 34,  194, 18,  250, //
    174, 110, 158, 94,  162, 98,  146, 82,  //
};

// Clustered-dot screens: a checkerboard of two cells, one growing a white
// dot from its centre, the other shrinking a black one towards its centre.
constexpr std::array<uint8_t, 36> c3_screen = {
    135, 163, 149, 120, 92,  106, //
    177, 248, 234, 78,  7,   21,  //
    191, 206, 220, 63,  49,  35,  //
    120, 92,  106, 135, 163, 149, //
    78,  7,   21,  177, 248, 234, //
    63,  49,  35,  191, 206, 220, //
};

constexpr std::array<uint8_t, 64> c4_screen = {
    148, 164, 156, 132, 108, 92,  100, 124, //
    220, 228, 236, 180, 36,  28,  20,  76,  //
    212, 252, 244, 172, 44,  4,   12,  84,  //
    188, 204, 196, 140, 68,  52,  60,  116, //
    108, 92,  100, 124, 148, 164, 156, 132, //
    36,  28,  20,  76,  220, 228, 236, 180, //
    44,  4,   12,  84,  212, 252, 244, 172, //
    68,  52,  60,  116, 188, 204, 196, 140, //
};

constexpr std::array<uint8_t, 144> c6_screen = {
    119, 98,  66,  69,  101, 122, 137, 158, 190, 186, 154, 133, //
    94,  48,  41,  44,  55,  105, 162, 208, 215, 211, 201, 151, //
    62,  16,  12,  9,   34,  73,  194, 240, 243, 247, 222, 183, //
    58,  19,  2,   5,   37,  76,  197, 236, 254, 250, 218, 179, //
    90,  30,  23,  26,  51,  108, 165, 226, 233, 229, 204, 147, //
    115, 87,  83,  80,  112, 126, 140, 169, 172, 176, 144, 130, //
    137, 158, 190, 186, 154, 133, 119, 98,  66,  69,  101, 122, //
    162, 208, 215, 211, 201, 151, 94,  48,  41,  44,  55,  105, //
    194, 240, 243, 247, 222, 183, 62,  16,  12,  9,   34,  73,  //
    197, 236, 254, 250, 218, 179, 58,  19,  2,   5,   37,  76,  //
    165, 226, 233, 229, 204, 147, 90,  30,  23,  26,  51,  108, //
    140, 169, 172, 176, 144, 130, 115, 87,  83,  80,  112, 126, //
};

constexpr std::array<uint8_t, 256> c8_screen = {
    129, 139, 155, 175, 173, 153, 137, 135, 127, 117, 101, 81,  83,  103, 119, 121, //
    141, 189, 201, 219, 217, 199, 187, 151, 115, 67,  55,  37,  39,  57,  69,  105, //
    157, 203, 229, 233, 231, 225, 197, 167, 99,  53,  27,  23,  25,  31,  59,  89,  //
    177, 221, 247, 249, 251, 237, 215, 171, 79,  35,  9,   7,   5,   19,  41,  85,  //
    179, 223, 245, 255, 253, 235, 213, 169, 77,  33,  11,  1,   3,   21,  43,  87,  //
    159, 205, 239, 243, 241, 227, 195, 165, 97,  51,  17,  13,  15,  29,  61,  91,  //
    143, 191, 207, 209, 211, 193, 185, 149, 113, 65,  49,  47,  45,  63,  71,  107, //
    131, 145, 161, 181, 183, 163, 147, 133, 125, 111, 95,  75,  73,  93,  109, 123, //
    127, 117, 101, 81,  83,  103, 119, 121, 129, 139, 155, 175, 173, 153, 137, 135, //
    115, 67,  55,  37,  39,  57,  69,  105, 141, 189, 201, 219, 217, 199, 187, 151, //
    99,  53,  27,  23,  25,  31,  59,  89,  157, 203, 229, 233, 231, 225, 197, 167, //
    79,  35,  9,   7,   5,   19,  41,  85,  177, 221, 247, 249, 251, 237, 215, 171, //
    77,  33,  11,  1,   3,   21,  43,  87,  179, 223, 245, 255, 253, 235, 213, 169, //
    97,  51,  17,  13,  15,  29,  61,  91,  159, 205, 239, 243, 241, 227, 195, 165, //
    113, 65,  49,  47,  45,  63,  71,  107, 143, 191, 207, 209, 211, 193, 185, 149, //
    125, 111, 95,  75,  73,  93,  109, 123, 131, 145, 161, 181, 183, 163, 147, 133, //
};

namespace {

// The dispersed-dot screen holds every 4k + 2 exactly once.
constexpr bool holds_each_4k_plus_2_once(const std::array<uint8_t, 64>& screen) {
  std::array<int, 256> seen{};
  for (uint8_t t : screen) ++seen[t];
  for (int k = 0; k < 64; ++k)
    if (seen[static_cast<size_t>(4 * k + 2)] != 1) return false;
  return true;
}
static_assert(holds_each_4k_plus_2_once(dt_screen));

// The two cells of a clustered screen alternate: top-left equals
// bottom-right, top-right equals bottom-left.
template <size_t N> constexpr bool is_checkerboard(const std::array<uint8_t, N * N * 4>& screen) {
  constexpr size_t s = 2 * N;
  for (size_t r = 0; r < N; ++r)
    for (size_t c = 0; c < s; ++c)
      if (screen[r * s + c] != screen[(r + N) * s + (c + N) % s]) return false;
  return true;
}
static_assert(is_checkerboard<3>(c3_screen));
static_assert(is_checkerboard<4>(c4_screen));
static_assert(is_checkerboard<6>(c6_screen));
static_assert(is_checkerboard<8>(c8_screen));

// The recursive Bayer matrix of side Side: M1 = [0], and M2n holds 4 M,
// 4 M + 2 / 4 M + 3, 4 M + 1 in its four quadrants.
template <int Side> constexpr std::array<uint16_t, Side * Side> bayer_ranks() {
  std::array<uint16_t, Side * Side> m{};
  for (int s = 1; s < Side; s *= 2) {
    std::array<uint16_t, Side * Side> n{};
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x) {
        const auto v = static_cast<uint16_t>(4 * m[static_cast<size_t>(y * Side + x)]);
        n[static_cast<size_t>(y * Side + x)] = v;
        n[static_cast<size_t>(y * Side + x + s)] = static_cast<uint16_t>(v + 2);
        n[static_cast<size_t>((y + s) * Side + x)] = static_cast<uint16_t>(v + 3);
        n[static_cast<size_t>((y + s) * Side + x + s)] = static_cast<uint16_t>(v + 1);
      }
    m = n;
  }
  return m;
}
constexpr auto b2_ranks = bayer_ranks<2>();
constexpr auto b4_ranks = bayer_ranks<4>();
constexpr auto b8_ranks = bayer_ranks<8>();
constexpr auto b16_ranks = bayer_ranks<16>();
static_assert(b2_ranks[0] == 0 && b2_ranks[1] == 2 && b2_ranks[2] == 3 && b2_ranks[3] == 1);

// The threshold of rank r of n cells on the scale 0..scale:
// scale (2r + 1) / (2n), truncated; a value above it is white.
constexpr int32_t rank_threshold(int32_t r, int32_t n, int32_t scale) {
  return static_cast<int32_t>(int64_t{scale} * (2 * r + 1) / (2 * int64_t{n}));
}

template <size_t N> constexpr std::array<uint8_t, N> thresholds_of(const std::array<uint16_t, N>& ranks) {
  std::array<uint8_t, N> t{};
  for (size_t i = 0; i < N; ++i) t[i] = static_cast<uint8_t>(rank_threshold(ranks[i], static_cast<int32_t>(N), 255));
  return t;
}
constexpr auto bn_screen = thresholds_of(blue_noise_ranks);
constexpr auto b2_screen = thresholds_of(b2_ranks);
constexpr auto b4_screen = thresholds_of(b4_ranks);
constexpr auto b8_screen = thresholds_of(b8_ranks);
constexpr auto b16_screen = thresholds_of(b16_ranks);
static_assert(b2_screen[0] == 31 && b2_screen[3] == 95 && b2_screen[1] == 159 && b2_screen[2] == 223);

uint32_t random_state = 1;
ErrorDiffuser mono_diffuser;

int16_t noise() { return diffusion_noise(); }

// ---- two-level error diffusion, several rows at once ----------------------
//
// Per block of columns: the numerators but for the left share (independent
// columns, which vectorise), then the chain along the row, one lookup a
// step, then the residuals and levels from the chain's results (vectorised
// again). See diffusion_outcome.

// Residuals stay within -127..127 (the initial noise lies in -32..31, and a
// step whose inputs lie there gives e in -126..382 and a residual, e - 255
// for white or e for black, in -127..127 again), so n stays in the table.
constexpr int32_t two_level_bound = 127;
static_assert(diffusion_residual_bound<1>() == two_level_bound);
constexpr int32_t two_level_n_min = diffusion_n_min(two_level_bound);

// 7 times the residual of each numerator: the share of the next step along
// the row, the one thing the chain waits for. The residual itself and the
// level follow from it afterwards, a block at a time (see finish_block).
constexpr auto two_level_sevens = diffusion_sevens<1>();

// A pixel is white exactly when its numerator is at least 16 * 128, so that
// e = n / 16 is at least 128.
constexpr int32_t two_level_white_from = 16 * 128 - two_level_n_min;
static_assert(diffusion_outcome(16 * 128, 1).level == 1 && diffusion_outcome(16 * 128 - 1, 1).level == 0);

// The wavefront: row i of a group works on block s - wave_lag * i of its
// columns at step s. A block needs the residuals of the row above up to the
// first column of the next block, which the row above finished a step
// earlier; it stores its own into the error row that the row above reads,
// where the row above has passed already. The rows take the diffuser's two
// error rows in turn, as the line exchange gives them, so each row sees
// exactly the residuals of a row-by-row pass, while the rows' chains (each
// step waits for its left neighbour's residual) run side by side.
constexpr int wave_block = 64;
constexpr int wave_lag = 2;

// The blocks of one step, one slot a row, side by side, so that the
// interleaved chains address them all from one index.
struct WaveBlocks {
  // The numerator of each column but for the left share, offset to index
  // two_level_sevens once that share is added.
  alignas(16) int16_t sums[max_binarized_rows][wave_block];
  // Seven times the residual left of each column: entry 0 is the one left of
  // the block, entry j + 1 the one that column j leaves.
  alignas(16) int16_t sevens[max_binarized_rows][wave_block + 1];
};

// Fills a slot for the block of `n` columns from `values`, below the error
// row `prev` (its entry for the column left of the block's first) and
// beside `left`, the error row entry of that column.
void start_block(WaveBlocks& w, int slot, const uint8_t* values, const int16_t* prev, const int16_t* left, int n) {
  int16_t* sums = w.sums[slot];
  for (int i = 0; i < n; ++i)
    sums[i] = static_cast<int16_t>(diffusion_sum_above(values[i], prev + i) - two_level_n_min);
  w.sevens[slot][0] = static_cast<int16_t>(7 * *left);
}

// The chain of columns j0 .. j1 - 1 of the blocks in slots First .. First +
// N - 1, interleaved. The slots are fixed at compile time, so that every
// access is one index from the start of `w`.
template <int N, int First> void chain_blocks(WaveBlocks& w, int j0, int j1) {
  // Pointer-wide, so that the index needs no widening on the chain.
  std::ptrdiff_t left[N];
  for (int i = 0; i < N; ++i) left[i] = w.sevens[First + i][j0];
  for (int j = j0; j < j1; ++j)
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
      // In range: see two_level_bound.
      left[i] = two_level_sevens[static_cast<size_t>(std::ptrdiff_t{w.sums[First + i][j]} + left[i])];
      w.sevens[First + i][j + 1] = static_cast<int16_t>(left[i]);
    }
}

// The chains of the blocks in slots 0 .. N - 1, of which slot 0 may be
// shorter than the rest: all N up to its end, then the others on.
template <int N> void chain_all_blocks(WaveBlocks& w, int first_length) {
  chain_blocks<N, 0>(w, 0, first_length);
  if constexpr (N > 1)
    if (first_length != wave_block) chain_blocks<N - 1, 1>(w, first_length, wave_block);
}

void chain_blocks(WaveBlocks& w, int n, int first_length) {
  with_count<max_binarized_rows>(n, [&](auto count) { chain_all_blocks<count>(w, first_length); });
}

// The residuals of a chained slot into the error row (`residuals`, the
// entry of the block's first column) and its levels over the gray values.
void finish_block(const WaveBlocks& w, int slot, uint8_t* values, int16_t* residuals, int n) {
  const int16_t* sums = w.sums[slot];
  const int16_t* sevens = w.sevens[slot];
  for (int i = 0; i < n; ++i) {
    residuals[i] = residual_of_seven(sevens[i + 1]);
    const auto n_offset = static_cast<int16_t>(sums[i] + sevens[i]); // the table index, below 16 bits
    values[i] = n_offset >= two_level_white_from ? 255 : 0;
  }
}

// The thresholds of row y of a screen, repeated across 96 columns: 96 is a
// multiple of every side (6, 8, 12, 16), so whole runs of 96 pixels are
// compared against one flat row, which vectorises. A value equal to its
// threshold is black.
constexpr int screen_run = 96;

template <int Side, typename Value>
void screen_row(const Value* screen, const Value* in, uint8_t* out, int y, int width) {
  // The 64-wide screen takes runs of 128.
  constexpr int run = Side > 16 ? 2 * Side : screen_run;
  static_assert(run % Side == 0);
  const Value* row = screen + (y % Side) * Side;
  Value thresholds[run];
  for (int i = 0; i < run; ++i) thresholds[i] = row[i % Side];
  int x0 = 0;
  for (; x0 + run <= width; x0 += run)
    for (int i = 0; i < run; ++i) out[x0 + i] = thresholds[i] < in[x0 + i] ? 255 : 0;
  for (int i = 0; x0 + i < width; ++i) out[x0 + i] = thresholds[i] < in[x0 + i] ? 255 : 0;
}

// screen_row for a screen whose side is known only at run time (1 for the
// single threshold of th).
template <typename Value>
void screen_row_of_side(int side, const Value* screen, const Value* in, uint8_t* out, int y, int width) {
  switch (side) {
  case 1: screen_row<1>(screen, in, out, y, width); return;
  case 2: screen_row<2>(screen, in, out, y, width); return;
  case 4: screen_row<4>(screen, in, out, y, width); return;
  case 6: screen_row<6>(screen, in, out, y, width); return;
  case 8: screen_row<8>(screen, in, out, y, width); return;
  case 12: screen_row<12>(screen, in, out, y, width); return;
  case 16: screen_row<16>(screen, in, out, y, width); return;
  case 64: screen_row<64>(screen, in, out, y, width); return;
  default: return;
  }
}

// The screen of an older method (dt, c3 .. c8) and its side.
const uint8_t* old_screen(DitherMethod m, int* side) {
  switch (m) {
  case DITHER_DT: *side = 8; return dt_screen.data();
  case DITHER_C3: *side = 6; return c3_screen.data();
  case DITHER_C4: *side = 8; return c4_screen.data();
  case DITHER_C6: *side = 12; return c6_screen.data();
  case DITHER_C8: *side = 16; return c8_screen.data();
  default: *side = 0; return nullptr;
  }
}

// The side of the screen of a method that does not diffuse (1 for th: a
// single threshold), 0 for one that diffuses.
int screen_side(DitherMethod m) {
  int side = 0;
  if (m == DITHER_TH) return 1;
  if (old_screen(m, &side) == nullptr) screen_ranks(m, &side);
  return side;
}

// The threshold of cell `cell` (row by row) of that screen on the scale
// 0..scale, white above it: th's lies just below (scale + 1) / 2, an old
// screen's t counts as t x scale / 255, a new screen's rank r of N cells
// gives scale (2r + 1) / (2N), truncated.
int32_t cell_threshold(DitherMethod m, int cell, int32_t scale) {
  int side = 0;
  if (m == DITHER_TH) return (scale + 1) / 2 - 1;
  if (const uint8_t* screen = old_screen(m, &side); screen != nullptr) return screen[cell] * scale / 255;
  const uint16_t* ranks = screen_ranks(m, &side);
  return rank_threshold(ranks[cell], side * side, scale);
}

// The screen of a method that does not diffuse, in linear light: its
// thresholds on the linear scale, and the same as toned levels. A level v
// is white exactly when linear_of(v) is above the threshold T, and as
// linear_of rises strictly, exactly when v is above the greatest level
// whose linear value is at most T: rows of toned levels take the 8-bit
// loops with this screen, no lookup a pixel. Made at the method's first
// row.
struct LinearScreen {
  DitherMethod method = DITHER_METHOD_COUNT;
  int side = 0;
  uint16_t values[64 * 64];
  uint8_t levels[64 * 64];
};
LinearScreen linear_screen;

const LinearScreen& linear_screen_of(DitherMethod m) {
  LinearScreen& s = linear_screen;
  if (s.method == m) return s;
  s.method = m;
  s.side = screen_side(m);
  for (int cell = 0; cell < s.side * s.side; ++cell) {
    const int32_t t = cell_threshold(m, cell, linear_full_scale);
    // The greatest level at most t, by halving: linear_of(0) = 0 is, and
    // every threshold lies below linear_of(255), the full scale.
    int level = 0;
    for (int step = 128; step > 0; step /= 2)
      if (level + step < 256 && linear_of(static_cast<uint8_t>(level + step)) <= t) level += step;
    s.values[cell] = static_cast<uint16_t>(t);
    s.levels[cell] = static_cast<uint8_t>(level);
  }
  return s;
}

// The diffuser of every two-level run that the plain paths do not take,
// and the widened values of a row for it.
KernelDiffuser<1> mono_kernel_diffuser;
int32_t* wide_row = nullptr;

// ---- two-level error diffusion in linear light, several rows at once -----
//
// The same step on values 0..linear_full_scale (the noise times 257):
// white from e = 32768 up, the residual e - 65535 or e. Its numerators are
// too many for a table, so the chain computes each step, the rows' chains
// side by side in the lanes of one vector: the blocks of the rows at work
// are laid out column by column (entry [j][i]: column j of slot i).

// Residuals stay within -32767..32767, as int16_t holds them: the initial
// noise lies in -8224..7967, and a step whose inputs lie within the bound
// gives e in -32766..98302 (its numerator in 8 - 16 x 32767 .. 16 x (65535
// + 32767) + 8), a residual rising with e on each side of the decision,
// from -32766 to 32767 for black and from -32767 to 32767 for white.
constexpr int32_t linear_bound = 32767;
constexpr int32_t linear_white_from = 16 * 32768; // the least numerator of a white pixel
constexpr int32_t linear_residual(int32_t n) { return n / 16 - (n >= linear_white_from ? linear_full_scale : 0); }
static_assert(linear_residual(linear_white_from - 1) == linear_bound &&
              linear_residual(linear_white_from) == -linear_bound &&
              linear_residual(diffusion_n_min(linear_bound)) >= -linear_bound &&
              linear_residual(16 * linear_full_scale + 8 + 16 * linear_bound) <= linear_bound &&
              32 * 257 <= linear_bound);

// The blocks of linear light are shorter: each step's chains take as long
// as the longest, and with many rows the steps where only some rows are at
// work (the wavefront's start and end) cost less with them.
constexpr int linear_block = 32;

struct LinearBlocks {
  // The numerator of each column but for the left share, slot by slot.
  alignas(32) int32_t sums[max_linear_rows][linear_block];
  // The whole numerator of each column, the chain's result.
  alignas(32) int32_t numerators[max_linear_rows][linear_block];
  // 7 times the residual left of each slot's block.
  alignas(32) int32_t lefts[max_linear_rows];
};

// Fills slot `slot` as start_block does, from linear values; the columns
// past the block's `n` hold 0, which keeps the slot's chain within the
// bound.
[[gnu::always_inline]] inline void start_linear_block(LinearBlocks& w, int slot, const uint16_t* values,
                                                      const int16_t* prev, const int16_t* left, int n) {
  int32_t* sums = w.sums[slot];
  for (int i = 0; i < n; ++i) sums[i] = diffusion_sum_above(values[i], prev + i);
  for (int i = n; i < linear_block; ++i) sums[i] = 0;
  w.lefts[slot] = 7 * *left;
}

// A slot without a row, chained all the same.
[[gnu::always_inline]] inline void clear_linear_slot(LinearBlocks& w, int slot) {
  for (int i = 0; i < linear_block; ++i) w.sums[slot][i] = 0;
  w.lefts[slot] = 0;
}

// The chains of the first `slots` slots along the block, one after the
// other.
void chain_linear_blocks(LinearBlocks& w, int slots) {
  for (int i = 0; i < slots; ++i) {
    int32_t left = w.lefts[i];
    for (int j = 0; j < linear_block; ++j) {
      const int32_t n = w.sums[i][j] + left;
      w.numerators[i][j] = n;
      left = 7 * linear_residual(n);
    }
  }
}

#ifdef RASTREL_LANES
// The same chains with the slots in the lanes of vectors, eight a vector,
// up to three vectors side by side (as far as `slots` needs them): the sums turned
// column by column, each column's step for eight slots at once, and the
// numerators turned back.
template <int Vectors> __attribute__((target("avx2"))) inline void chain_linear_lanes(LinearBlocks& w) {
  static_assert(max_linear_rows == 24 && linear_block % 8 == 0);
  alignas(32) int32_t across[Vectors][linear_block][8];
  __m256i left[Vectors];
  for (int v = 0; v < Vectors; ++v) {
    for (int b = 0; b < linear_block; b += 8) transpose_eight(&w.sums[8 * v][b], linear_block, &across[v][b][0], 8);
    left[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.lefts + 8 * v));
  }
  const __m256i black_up_to = _mm256_set1_epi32(linear_white_from - 1);
  const __m256i white_seven = _mm256_set1_epi32(7 * linear_full_scale);
  for (int j = 0; j < linear_block; ++j)
    for (int v = 0; v < Vectors; ++v) {
      auto* column = reinterpret_cast<__m256i*>(across[v][j]);
      const __m256i n = _mm256_add_epi32(_mm256_load_si256(column), left[v]);
      _mm256_store_si256(column, n);
      left[v] = _mm256_sub_epi32(seven_times(sixteenth_of(n)),
                                 _mm256_and_si256(_mm256_cmpgt_epi32(n, black_up_to), white_seven));
    }
  for (int v = 0; v < Vectors; ++v)
    for (int b = 0; b < linear_block; b += 8)
      transpose_eight(&across[v][b][0], 8, &w.numerators[8 * v][b], linear_block);
}

__attribute__((target("avx2"))) void chain_linear_lanes(LinearBlocks& w, int slots) {
  if (slots > 16)
    chain_linear_lanes<3>(w);
  else if (slots > 8)
    chain_linear_lanes<2>(w);
  else
    chain_linear_lanes<1>(w);
}
#endif

// The residuals of a chained slot into the error row and its levels.
[[gnu::always_inline]] inline void finish_linear_block(const LinearBlocks& w, int slot, uint8_t* out,
                                                       int16_t* residuals, int n) {
  const int32_t* numerators = w.numerators[slot];
  for (int i = 0; i < n; ++i) {
    const int32_t numerator = numerators[i];
    residuals[i] = static_cast<int16_t>(linear_residual(numerator));
    out[i] = numerator >= linear_white_from ? 255 : 0;
  }
}

// The error rows of the rows of a group, the first row
// reading `upper` and writing `lower`, the next the other way round.
struct WaveRows {
  int16_t* upper;
  int16_t* lower;
  const int16_t* above(int i, int x0) const { return (i % 2 == 0 ? upper : lower) + x0; }
  int16_t* own(int i, int x0) const { return (i % 2 == 0 ? lower : upper) + x0; }
};

// The wavefront over the `count` rows of a group, in blocks of Block
// columns: the error rows taken in turn, and at each step, for each row i
// at work (in slot i - first), start(slot, rows, i, x0, n) on its block of
// n columns from x0, then chain(slots, first_length) for them all, then
// finish(slot, rows, i, x0, n); `rows` gives the error rows of row i.
template <int Block, typename Start, typename Chain, typename Finish> [[gnu::always_inline]] inline void
run_wave(ErrorDiffuser& d, int count, int width, Start start, Chain chain, Finish finish) {
  start_diffusion_line(d);
  const WaveRows rows{d.prev_row, d.cur_row}; // the first row reads prev_row
  for (int k = 1; k < count; ++k) start_diffusion_line(d);
  const int blocks = (width + Block - 1) / Block;
  const int steps = blocks + wave_lag * (count - 1);
  for (int s = 0; s < steps; ++s) {
    const WaveStep ws = wave_step(s, count, blocks, wave_lag, Block, width);
    if (ws.first == ws.last) continue;
    for (int i = ws.first; i < ws.last; ++i)
      start(i - ws.first, rows, i, (s - wave_lag * i) * Block, i == ws.first ? ws.first_length : Block);
    chain(ws.last - ws.first, ws.first_length);
    for (int i = ws.first; i < ws.last; ++i)
      finish(i - ws.first, rows, i, (s - wave_lag * i) * Block, i == ws.first ? ws.first_length : Block);
  }
}

// Built twice (below), the AVX2 build chosen where the processor has it,
// for the passes over the blocks that vectorise.
[[gnu::always_inline]] inline void diffuse_rows_in_blocks_body(ErrorDiffuser& d, uint8_t* const* rows, int count,
                                                               int width) {
  WaveBlocks w;
  run_wave<wave_block>(
      d, count, width,
      // The left residual: the margin at the row start, else the one stored
      // at the end of the block before.
      [&](int slot, const WaveRows& r, int i, int x0, int n) {
        start_block(w, slot, rows[i] + x0, r.above(i, x0), r.own(i, x0), n);
      },
      [&](int slots, int first_length) { chain_blocks(w, slots, first_length); },
      [&](int slot, const WaveRows& r, int i, int x0, int n) {
        finish_block(w, slot, rows[i] + x0, r.own(i, x0) + 1, n);
      });
}

RASTREL_DISPATCHED("avx2", cpu_has_avx2, void, diffuse_rows_in_blocks,
                   (ErrorDiffuser & d, uint8_t* const* rows, int count, int width), (d, rows, count, width))

#ifdef RASTREL_LANES
// Eight error row entries from `at`, widened.
__attribute__((target("avx2"))) inline __m256i words(const int16_t* at) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

// start_linear_block and finish_linear_block on a whole block, eight
// columns a vector.
__attribute__((target("avx2"))) inline void start_linear_lanes(LinearBlocks& w, int slot, const uint16_t* values,
                                                               const int16_t* prev, const int16_t* left) {
  const __m256i eight = _mm256_set1_epi32(8);
  for (int i = 0; i < linear_block; i += 8) {
    const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)));
    const __m256i p0 = words(prev + i), p1 = words(prev + i + 1), p2 = words(prev + i + 2);
    const __m256i five = _mm256_add_epi32(_mm256_slli_epi32(p1, 2), p1);
    const __m256i three = _mm256_add_epi32(_mm256_slli_epi32(p2, 1), p2);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(v, 4), _mm256_add_epi32(p0, eight)),
                                         _mm256_add_epi32(five, three));
    _mm256_store_si256(reinterpret_cast<__m256i*>(w.sums[slot] + i), sum);
  }
  w.lefts[slot] = 7 * *left;
}

__attribute__((target("avx2"))) inline void finish_linear_lanes(const LinearBlocks& w, int slot, uint8_t* out,
                                                                int16_t* residuals) {
  const __m256i black_up_to = _mm256_set1_epi32(linear_white_from - 1);
  const __m256i white = _mm256_set1_epi32(linear_full_scale);
  // The packs work within 128-bit halves; the permutes put the results
  // back in column order.
  const __m256i in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int i = 0; i < linear_block; i += 32) {
    __m256i residual[4], is_white[4];
    for (int k = 0; k < 4; ++k) {
      const __m256i n = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.numerators[slot] + i + 8 * k));
      is_white[k] = _mm256_cmpgt_epi32(n, black_up_to);
      residual[k] = _mm256_sub_epi32(sixteenth_of(n), _mm256_and_si256(is_white[k], white));
    }
    for (int k = 0; k < 4; k += 2)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(residuals + i + 8 * k),
                          _mm256_permute4x64_epi64(_mm256_packs_epi32(residual[k], residual[k + 1]), 0xD8));
    const __m256i levels = _mm256_packs_epi16(_mm256_packs_epi32(is_white[0], is_white[1]),
                                              _mm256_packs_epi32(is_white[2], is_white[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permutevar8x32_epi32(levels, in_order));
  }
}
#endif

template <bool Lanes, typename Chain>
[[gnu::always_inline]] inline void diffuse_linear_wave(ErrorDiffuser& d, const uint16_t* const* rows,
                                                       uint8_t* const* out, int count, int width, Chain chain) {
  LinearBlocks w;
  run_wave<linear_block>(
      d, count, width,
      [&](int slot, const WaveRows& r, int i, int x0, int n) {
#ifdef RASTREL_LANES
        if constexpr (Lanes)
          if (n == linear_block) return start_linear_lanes(w, slot, rows[i] + x0, r.above(i, x0), r.own(i, x0));
#endif
        start_linear_block(w, slot, rows[i] + x0, r.above(i, x0), r.own(i, x0), n);
      },
      // The chains run eight slots at a time, those without a row too.
      [&](int slots, int) {
        for (int slot = slots; slot % 8 != 0; ++slot) clear_linear_slot(w, slot);
        chain(w, slots);
      },
      [&](int slot, const WaveRows& r, int i, int x0, int n) {
#ifdef RASTREL_LANES
        if constexpr (Lanes)
          if (n == linear_block) return finish_linear_lanes(w, slot, out[i] + x0, r.own(i, x0) + 1);
#endif
        finish_linear_block(w, slot, out[i] + x0, r.own(i, x0) + 1, n);
      });
}

// With AVX2 where the processor has it: the chains in the lanes of a
// vector, the passes over the blocks vectorised.
#ifdef RASTREL_LANES
__attribute__((target("avx2"))) void diffuse_linear_lanes(ErrorDiffuser& d, const uint16_t* const* rows,
                                                          uint8_t* const* out, int count, int width) {
  diffuse_linear_wave<true>(d, rows, out, count, width,
                            [](LinearBlocks& w, int slots) { chain_linear_lanes(w, slots); });
}
#else
void diffuse_linear_lanes(ErrorDiffuser&, const uint16_t* const*, uint8_t* const*, int, int) {}
#endif

void diffuse_linear_blocks(ErrorDiffuser& d, const uint16_t* const* rows, uint8_t* const* out, int count, int width) {
  if (takes_lanes())
    diffuse_linear_lanes(d, rows, out, count, width);
  else
    diffuse_linear_wave<false>(d, rows, out, count, width,
                               [](LinearBlocks& w, int slots) { chain_linear_blocks(w, slots); });
}

ErrorDiffuser linear_diffuser;

} // namespace

void diffuse_two_level_rows(ErrorDiffuser& d, uint8_t* const* rows, int count, int width) {
  diffuse_rows_in_blocks(d, rows, count, width);
}

void init_diffuser(ErrorDiffuser& d, int width, int16_t noise_scale) {
  const int32_t bytes = (int32_t{width} + 2) * 2;
  d.prev_row = static_cast<int16_t*>(checked_block(bytes));
  d.cur_row = static_cast<int16_t*>(checked_block(bytes));
  // The draws alternate between the rows, from the right-hand margin.
  for (int k = width + 1; k >= 0; --k) {
    d.prev_row[k] = static_cast<int16_t>(noise() * noise_scale);
    d.cur_row[k] = static_cast<int16_t>(noise() * noise_scale);
  }
}

void diffuse_linear_rows(ErrorDiffuser& d, const uint16_t* const* rows, uint8_t* const* out, int count, int width) {
  diffuse_linear_blocks(d, rows, out, count, width);
}

void binarize_linear_rows(const uint16_t* const* rows, uint8_t* const* out, int y, int count, int width) {
  if (y == 0) init_diffuser(linear_diffuser, width, 257);
  diffuse_linear_rows(linear_diffuser, rows, out, count, width);
}

void binarize_rows(uint8_t* const* rows, int y, int count, int width, DitherMethod method) {
  if (method == DITHER_ED) {
    if (y == 0) init_diffuser(mono_diffuser, width);
    diffuse_two_level_rows(mono_diffuser, rows, count, width);
    return;
  }
  for (int k = 0; k < count; ++k) binarize_row(rows[k], rows[k], y + k, width, method);
}

void binarize_row(const uint8_t* in, uint8_t* out, int y, int width, DitherMethod method) {
  switch (method) {
  case DITHER_ED:
    // Diffused in place, on a copy when `out` is another row.
    if (out != in) std::memcpy(out, in, static_cast<size_t>(width));
    binarize_rows(&out, y, 1, width, method);
    return;
  case DITHER_TH:
    for (int x = 0; x < width; ++x) out[x] = in[x] >= 128 ? 255 : 0;
    return;
  case DITHER_DT: screen_row<8>(dt_screen.data(), in, out, y, width); return;
  case DITHER_C3: screen_row<6>(c3_screen.data(), in, out, y, width); return;
  case DITHER_C4: screen_row<8>(c4_screen.data(), in, out, y, width); return;
  case DITHER_C6: screen_row<12>(c6_screen.data(), in, out, y, width); return;
  case DITHER_C8: screen_row<16>(c8_screen.data(), in, out, y, width); return;
  case DITHER_BN: screen_row<64>(bn_screen.data(), in, out, y, width); return;
  case DITHER_B2: screen_row<2>(b2_screen.data(), in, out, y, width); return;
  case DITHER_B4: screen_row<4>(b4_screen.data(), in, out, y, width); return;
  case DITHER_B8: screen_row<8>(b8_screen.data(), in, out, y, width); return;
  case DITHER_B16: screen_row<16>(b16_screen.data(), in, out, y, width); return;
  default: break;
  }
  // The kernels: the row's values widened, through the engine.
  if (y == 0) {
    std::free(wide_row);
    wide_row = static_cast<int32_t*>(checked_wide_block(sizeof(int32_t) * static_cast<size_t>(width)));
  }
  for (int x = 0; x < width; ++x) wide_row[x] = in[x];
  halftone_row(wide_row, out, y, width, HalftoneSettings{method, false, 100, false});
}

const uint16_t* screen_ranks(DitherMethod m, int* side) {
  switch (m) {
  case DITHER_BN: *side = 64; return blue_noise_ranks.data();
  case DITHER_B2: *side = 2; return b2_ranks.data();
  case DITHER_B4: *side = 4; return b4_ranks.data();
  case DITHER_B8: *side = 8; return b8_ranks.data();
  case DITHER_B16: *side = 16; return b16_ranks.data();
  default: *side = 0; return nullptr;
  }
}

void halftone_row(const int32_t* in, uint8_t* out, int y, int width, const HalftoneSettings& h) {
  const int32_t scale = h.linear ? linear_full_scale : 255;
  const DitherMethod m = h.method;
  if (diffuses(m)) {
    if (y == 0) mono_kernel_diffuser.start(diffusion_rule(m), width, {h.serpentine, h.strength}, scale, scale / 255);
    mono_kernel_diffuser.diffuse_row(in, y, [out, scale](int x, const int32_t* wanted, int32_t* chosen) {
      const bool white = 2 * wanted[0] >= scale;
      chosen[0] = white ? scale : 0;
      out[x] = white ? 255 : 0;
    });
    return;
  }
  if (m == DITHER_TH) {
    for (int x = 0; x < width; ++x) out[x] = in[x] >= (scale + 1) / 2 ? 255 : 0;
    return;
  }
  // The screens: the thresholds of row y on the scale, then each pixel
  // against its column's.
  const int side = screen_side(m);
  if (side == 0) return;
  int32_t thresholds[64];
  for (int i = 0; i < side; ++i) thresholds[i] = cell_threshold(m, (y % side) * side + i, scale);
  for (int x = 0, i = 0; x < width; ++x) {
    out[x] = thresholds[i] < in[x] ? 255 : 0;
    if (++i == side) i = 0;
  }
}

void screen_levels_row(const uint8_t* in, uint8_t* out, int y, int width, DitherMethod method, bool linear) {
  if (!linear) {
    binarize_row(in, out, y, width, method);
    return;
  }
  const LinearScreen& s = linear_screen_of(method);
  screen_row_of_side(s.side, s.levels, in, out, y, width);
}

void screen_linear_row(const uint16_t* in, uint8_t* out, int y, int width, DitherMethod method) {
  const LinearScreen& s = linear_screen_of(method);
  screen_row_of_side(s.side, s.values, in, out, y, width);
}

void screen_linear_rgb_row(const uint8_t* rgb, uint16_t* gray, uint8_t* out, int y, int width, DitherMethod method) {
  const LinearScreen& s = linear_screen_of(method);
  // Row y of the screen across 64 columns, or 192 for the sides that do
  // not divide 64 (6 and 12).
  const int period = 64 % s.side == 0 ? 64 : 192;
  uint16_t thresholds[192];
  const uint16_t* row = s.values + (y % s.side) * s.side;
  for (int i = 0; i < period; ++i) thresholds[i] = row[i % s.side];
  const int done = screen_linear_luminance(rgb, thresholds, period, out, width);
  if (done == 0) {
    linear_luminance_row(rgb, gray, width);
    screen_row_of_side(s.side, s.values, gray, out, y, width);
    return;
  }
  linear_luminance_row(rgb + 3 * done, gray, width - done);
  for (int x = done; x < width; ++x) out[x] = thresholds[x % period] < gray[x - done] ? 255 : 0;
}

int16_t diffusion_noise() { return static_cast<int16_t>(next_random() * 64 / 32768 - 32); }

int next_random() {
  random_state = random_state * 22695477u + 1u; // modulo 2^32
  return static_cast<int>((random_state >> 16) & 0x7FFFu);
}

} // namespace rastrel
