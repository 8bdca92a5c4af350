// Two-level halftoning: the error diffuser with its pseudo-random seeding,
// the threshold and the five screens.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rastrel {

// The codes are those of the -dither= keywords, in the order they are tried.
enum DitherMethod : int16_t {
  DITHER_ED = 0, // error diffusion (default)
  DITHER_TH = 1, // fixed threshold at 128
  DITHER_DT = 2, // 8 x 8 ordered dispersed-dot screen
  DITHER_C3 = 3, // clustered-dot screens, cells of 3, 4, 6 and 8
  DITHER_C4 = 4,
  DITHER_C6 = 5,
  DITHER_C8 = 6,
};

// Two error rows of width + 2 entries; entry k belongs to column k - 1, so
// entries 0 and width + 1 are margins that keep their initial noise.
struct ErrorDiffuser {
  int16_t* prev_row = nullptr;
  int16_t* cur_row = nullptr;
};

// Allocates the rows for `width` and seeds them with noise from
// next_random, both rows alternately from the right-hand margin.
void init_diffuser(ErrorDiffuser& d, int width);

// The exchange of rows that starts a line: the line just finished becomes
// the previous one, and the older row is reused for the new line.
inline void start_diffusion_line(ErrorDiffuser& d) {
  int16_t* older = d.prev_row;
  d.prev_row = d.cur_row;
  d.cur_row = older;
}

// One Floyd-Steinberg step at column x of the current line for a value
// 0..255, quantized to the levels 0..Levels (the residual is measured
// against q * 255 / Levels). `left` is the residual of column x - 1, which
// the row loops carry in a register (at x = 0, the margin cur_row[0]); the
// step leaves the new residual there and in cur_row[x + 1]. Divisions
// truncate toward zero.
template <int Levels> inline int32_t diffusion_step(const ErrorDiffuser& d, int32_t value, int32_t& left, int x) {
  const int16_t* prev = d.prev_row;
  // Only 7 * left waits for the previous pixel; the rest is ready early.
  const int32_t n = 16 * value + prev[x] + 5 * prev[x + 1] + 3 * prev[x + 2] + 8 + 7 * left;
  const int32_t e = n / 16;
  int32_t q = 0;
  if constexpr (Levels == 1) {
    // (e + 127) / 255 clamped to 0..1 is 1 exactly when e >= 128, that is
    // when n >= 2048: tested on n, beside the division, as a mask.
    const int32_t white = ~((n - 16 * 128) >> 31); // all ones or 0
    q = white & 1;
    left = e - (255 & white);
  } else {
    q = (e * Levels + 127) / 255;
    if (q < 0) q = 0;
    if (q > Levels) q = Levels;
    left = e - q * 255 / Levels;
  }
  d.cur_row[x + 1] = static_cast<int16_t>(left);
  return q;
}

// What one step of diffusion_step gives for its numerator n: the level q and
// the residual carried on.
struct DiffusionOutcome {
  int32_t level;
  int32_t residual;
};
constexpr DiffusionOutcome diffusion_outcome(int32_t n, int32_t levels) {
  const int32_t e = n / 16;
  int32_t q = (e * levels + 127) / 255;
  if (q < 0) q = 0;
  if (q > levels) q = levels;
  return {q, e - q * 255 / levels};
}

// The numerators that a step can meet when every residual it reads lies in
// -bound..bound (the weights add up to 16).
constexpr int32_t diffusion_n_min(int32_t bound) { return 8 - 16 * bound; }
constexpr int32_t diffusion_n_max(int32_t bound) { return 16 * 255 + 8 + 16 * bound; }

// The least bound, from 32 up (the initial noise lies in -32..31), that the
// steps keep: every numerator they can meet gives a residual within it.
template <int Levels> constexpr int32_t diffusion_residual_bound() {
  int32_t bound = 32;
  for (int round = 0; round < 512; ++round) { // it grows by at least 1 a round, up to 255 + 32 at most
    int32_t widest = bound;
    for (int32_t n = diffusion_n_min(bound); n <= diffusion_n_max(bound); ++n) {
      const int32_t r = diffusion_outcome(n, Levels).residual;
      if (r > widest) widest = r;
      if (-r > widest) widest = -r;
    }
    if (widest == bound) return bound;
    bound = widest;
  }
  return -1;
}

// Linear congruential source, 0..32767; first draws 346 and 130.
int next_random();

// Two-level halftoning of target row y by `method`: each value 0..255 of
// `in` becomes 0 (black) or 255 (white) in `out` (which may be `in`). Rows
// come in order from y = 0, which seeds the error diffuser.
void binarize_row(const uint8_t* in, uint8_t* out, int y, int width, DitherMethod method);

// The most rows that binarize_rows takes at once.
inline constexpr int max_binarized_rows = 4;

// binarize_row for the `count` consecutive target rows y .. y + count - 1
// (count 1 .. max_binarized_rows), each halftoned in place in rows[k]. The
// result is that of one binarize_row call per row, in order; error
// diffusion runs the rows as a wavefront, each row a few columns behind the
// one above it, so that their chains of residuals overlap.
void binarize_rows(uint8_t* const* rows, int y, int count, int width, DitherMethod method);

// The screens, row by row; exposed for their tests.
extern const std::array<uint8_t, 64> dt_screen;
extern const std::array<uint8_t, 36> c3_screen;
extern const std::array<uint8_t, 64> c4_screen;
extern const std::array<uint8_t, 144> c6_screen;
extern const std::array<uint8_t, 256> c8_screen;

} // namespace rastrel
