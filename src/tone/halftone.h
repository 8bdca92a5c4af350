// SPDX-License-Identifier: MIT
// Two-level halftoning: the error diffuser with its pseudo-random seeding,
// the threshold and the five screens.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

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
  DITHER_FS = 7, // the error-diffusion kernels, in the order of kernel_weights
  DITHER_ATKINSON = 8,
  DITHER_JJN = 9,
  DITHER_STUCKI = 10,
  DITHER_BURKES = 11,
  DITHER_SIERRA3 = 12,
  DITHER_SIERRA2 = 13,
  DITHER_SIERRA_LITE = 14,
  DITHER_BN = 15, // 64 x 64 blue-noise screen
  DITHER_B2 = 16, // Bayer screens of sides 2, 4, 8 and 16
  DITHER_B4 = 17,
  DITHER_B8 = 18,
  DITHER_B16 = 19,
  DITHER_METHOD_COUNT = 20
};

// The -dither= keyword of each method, by code.
inline constexpr const char* dither_keywords[DITHER_METHOD_COUNT] = {
    "ed",     "th",     "dt",      "c3",      "c4",          "c6", "c8", "fs", "atkinson", "jjn",
    "stucki", "burkes", "sierra3", "sierra2", "sierra-lite", "bn", "b2", "b4", "b8",       "b16"};

constexpr bool is_kernel(DitherMethod m) { return m >= DITHER_FS && m <= DITHER_SIERRA_LITE; }
constexpr bool diffuses(DitherMethod m) { return m == DITHER_ED || is_kernel(m); }

// How the pixels are halftoned: the method and the options that shape it.
struct HalftoneSettings {
  DitherMethod method = DITHER_ED;
  bool serpentine = false; // odd rows right to left, the kernel mirrored
  int16_t strength = 100;  // the share of the error diffused, 0..100 %
  bool linear = false;     // decided and diffused in linear light
};

// Whether the settings are the method alone, as the plain paths run it.
constexpr bool is_plain(const HalftoneSettings& h) { return !h.serpentine && h.strength == 100 && !h.linear; }

// Two error rows of width + 2 entries; entry k belongs to column k - 1, so
// entries 0 and width + 1 are margins that keep their initial noise.
struct ErrorDiffuser {
  int16_t* prev_row = nullptr;
  int16_t* cur_row = nullptr;
};

// Allocates the rows for `width` and seeds them with noise from
// next_random (times noise_scale: 257 for linear light), both rows
// alternately from the right-hand margin.
void init_diffuser(ErrorDiffuser& d, int width, int16_t noise_scale = 1);

// The exchange of rows that starts a line: the line just finished becomes
// the previous one, and the older row is reused for the new line.
inline void start_diffusion_line(ErrorDiffuser& d) {
  int16_t* older = d.prev_row;
  d.prev_row = d.cur_row;
  d.cur_row = older;
}

// One Floyd-Steinberg step at column x of a line, for a value 0..255
// quantized to the levels 0..levels, depends on its inputs only through its
// numerator
//   n = 16 * value + 7 * cur_row[x] + prev_row[x] + 5 * prev_row[x + 1]
//       + 3 * prev_row[x + 2] + 8,
// the value plus the residuals of the neighbours already done (the
// Floyd-Steinberg weights, gathered). e = n / 16, q = (e * levels + 127) /
// 255 clamped to 0..levels, and the residual left in cur_row[x + 1] is e - q
// * 255 / levels; every division truncates toward zero. Only the share 7 *
// cur_row[x] waits for the step before, so the row loops gather the rest of
// n a block of columns at a time and run the chain along the row through a
// table of 7 * residual by n (diffusion_sevens).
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

// The numerator n but for the left share 7 * cur_row[x], from `prev`, which
// points at prev_row[x].
[[gnu::always_inline]] constexpr int32_t diffusion_sum_above(int32_t value, const int16_t* prev) {
  return 16 * value + prev[0] + 5 * prev[1] + 3 * prev[2] + 8;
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

// 7 times the residual of every numerator that Levels can meet, from
// diffusion_n_min up: the chain's table. Its entries are the next step's
// share again, so the index stays in the table.
template <int Levels> constexpr auto diffusion_sevens() {
  constexpr int32_t bound = diffusion_residual_bound<Levels>();
  static_assert(bound > 0 && 7 * bound < 32768);
  constexpr int32_t n_min = diffusion_n_min(bound);
  std::array<int16_t, diffusion_n_max(bound) - n_min + 1> t{};
  for (int32_t n = n_min; n <= diffusion_n_max(bound); ++n)
    t[static_cast<size_t>(n - n_min)] = static_cast<int16_t>(7 * diffusion_outcome(n, Levels).residual);
  return t;
}

// The residual r back from 7 * r: the product with the inverse of 7 modulo
// 2^16, exact within 16 bits (a multiplication, which vectorises).
constexpr int16_t residual_of_seven(int16_t seven) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(seven) * 28087u));
}
static_assert(residual_of_seven(7 * -127) == -127 && residual_of_seven(7 * 127) == 127 && (7 * 28087) % 65536 == 1);

// One step s of a wavefront of `count` rows over `blocks` blocks of `block`
// columns each (the last one shorter when `width` asks), row i working on
// block s - lag * i: the rows at work are first .. last - 1, those whose
// block lies in the row. The first is the furthest on, and only it can be
// at the last block, of first_length columns.
struct WaveStep {
  int first;
  int last;
  int first_length;
};
constexpr WaveStep wave_step(int s, int count, int blocks, int lag, int block, int width) {
  int first = 0;
  while (first < count && s - lag * first >= blocks) ++first;
  int last = first;
  while (last < count && s - lag * last >= 0) ++last;
  const int rest = width - (s - lag * first) * block;
  return {first, last, rest < block ? rest : block};
}

// Calls f(std::integral_constant<int, n>{}) for n in 1 .. Max, so that f
// has the count at compile time; nothing for any other n.
template <int Max, typename F> void with_count(int n, F f) {
  [&]<int... K>(std::integer_sequence<int, K...>) {
    (void)((n == K + 1 ? (f(std::integral_constant<int, K + 1>{}), true) : false) || ...);
  }
  (std::make_integer_sequence<int, Max>{});
}

// Linear congruential source, 0..32767; first draws 346 and 130.
int next_random();

// A noise value that seeds an error row, -32..31: the top six bits of a
// draw, less 32.
int16_t diffusion_noise();

// Two-level halftoning of target row y by any method and options: `in`
// holds the row's values on the scale 0..S, where S is linear_full_scale
// when h.linear (linear light) and 255 otherwise; `out` receives 0 (black)
// or 255 (white). Rows come in order from y = 0, which starts the
// diffusion. Thresholds and screens act on the scale S: th is white from
// (S + 1) / 2 up; an old screen's threshold t counts as t x S / 255; a new
// screen's rank r of N cells gives t = S (2r + 1) / (2N), truncated; white
// when the value is above t. Error diffusion decides between 0 and S, the
// nearer one, white on a tie.
void halftone_row(const int32_t* in, uint8_t* out, int y, int width, const HalftoneSettings& h);

// Two-level halftoning of row y by a method that does not diffuse (th and
// the screens), the same as halftone_row: `in` holds toned levels 0..255,
// taken in linear light (each as its linear_of value) when `linear`.
void screen_levels_row(const uint8_t* in, uint8_t* out, int y, int width, DitherMethod method, bool linear);

// The same from values in linear light, 0..linear_full_scale.
void screen_linear_row(const uint16_t* in, uint8_t* out, int y, int width, DitherMethod method);

// The same from packed toned RGB triples, by their linear_luminance;
// `gray` is room for `width` values.
void screen_linear_rgb_row(const uint8_t* rgb, uint16_t* gray, uint8_t* out, int y, int width, DitherMethod method);

// Two-level halftoning of target row y by `method`: each value 0..255 of
// `in` becomes 0 (black) or 255 (white) in `out` (which may be `in`). Rows
// come in order from y = 0, which seeds the error diffuser.
void binarize_row(const uint8_t* in, uint8_t* out, int y, int width, DitherMethod method);

// The most rows that error diffusion takes at once.
inline constexpr int max_binarized_rows = 8;

// Two-level error diffusion of `count` consecutive lines (1 ..
// max_binarized_rows) through `d`, each row of gray values halftoned in
// place to 0 (black) or 255 (white): the same as one line after the other,
// but the rows run as a wavefront, each a few columns behind the one above
// it, so that their chains of residuals overlap.
void diffuse_two_level_rows(ErrorDiffuser& d, uint8_t* const* rows, int count, int width);

// binarize_row for the `count` consecutive target rows y .. y + count - 1
// (count 1 .. max_binarized_rows), each halftoned in place in rows[k]. The
// result is that of one binarize_row call per row, in order; error
// diffusion takes the rows together (diffuse_two_level_rows).
void binarize_rows(uint8_t* const* rows, int y, int count, int width, DitherMethod method);

// The most rows that error diffusion in linear light takes at once.
inline constexpr int max_linear_rows = 24;

// Two-level error diffusion in linear light, as halftone_row gives it for
// plain ed with -linear, of `count` consecutive lines (1 ..
// max_linear_rows) through `d` (seeded with noise_scale 257): rows[k]
// holds the linear values 0..linear_full_scale of line k, out[k] receives
// its 0 (black) or 255 (white). The step is ed's with the residuals of its
// neighbours on the linear scale: white from e = 32768 up, the residual e -
// 65535 or e. The rows run as a wavefront, as diffuse_two_level_rows does.
void diffuse_linear_rows(ErrorDiffuser& d, const uint16_t* const* rows, uint8_t* const* out, int count, int width);

// diffuse_linear_rows for the target rows y .. y + count - 1, through the
// module's own diffuser, seeded at y = 0.
void binarize_linear_rows(const uint16_t* const* rows, uint8_t* const* out, int y, int count, int width);

// The screens, row by row; exposed for their tests.
extern const std::array<uint8_t, 64> dt_screen;
extern const std::array<uint8_t, 36> c3_screen;
extern const std::array<uint8_t, 64> c4_screen;
extern const std::array<uint8_t, 144> c6_screen;
extern const std::array<uint8_t, 256> c8_screen;

// The rank of each cell of the screen of a new method (DITHER_BN,
// DITHER_B2 .. DITHER_B16), row by row, and its side; nullptr for others.
const uint16_t* screen_ranks(DitherMethod m, int* side);

} // namespace rastrel
