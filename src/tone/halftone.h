// Two-level halftoning: the error diffuser with its pseudo-random seeding,
// the threshold and the five screens.
#pragma once

#include <array>
#include <cstdint>

namespace rastrel {

// Two error rows of width + 2 entries; entry k belongs to column k - 1, so
// entries 0 and width + 1 are margins that keep their initial noise.
struct ErrorDiffuser {
  int16_t* prev_row = nullptr;
  int16_t* cur_row = nullptr;
};

// levels < 0: allocates and seeds the rows for `width`, gives -1.
// levels >= 1: one Floyd-Steinberg step at column x of the current line
// (x = 0 starts a line) for value 0..255; gives the level 0..levels.
int diffuse_error(ErrorDiffuser& d, int value, int levels, int x, int width);

// The exchange of rows that starts a line: the line just finished becomes
// the previous one, and the older row is reused for the new line.
inline void start_diffusion_line(ErrorDiffuser& d) {
  int16_t* older = d.prev_row;
  d.prev_row = d.cur_row;
  d.cur_row = older;
}

// One step at column x of the current line, the body of diffuse_error.
// `levels` may be a compile-time constant (std::integral_constant), which
// turns the two divisions by it into multiplications.
template <typename Levels> inline int diffusion_step(ErrorDiffuser& d, int value, Levels levels, int x) {
  const int16_t* prev = d.prev_row;
  // Floyd-Steinberg weights gathered from the processed neighbours; the
  // division truncates toward zero.
  int32_t e = (16 * value + 7 * d.cur_row[x] + prev[x] + 5 * prev[x + 1] + 3 * prev[x + 2] + 8) / 16;
  int32_t q = (e * levels + 127) / 255;
  if (q < 0) q = 0;
  if (q > levels) q = levels;
  d.cur_row[x + 1] = static_cast<int16_t>(e - (q * 255) / levels);
  return static_cast<int>(q);
}

// Linear congruential source, 0..32767; first draws 346 and 130.
int next_random();

// Black (0) or white (255) for gray `value` at target pixel (x, y), by the
// chosen dither method. Called for every target pixel in row order, (0, 0)
// first.
int binarize(int value, int x, int y, int width);

// binarize for every pixel of target row y: each value 0..255 of `in`
// becomes 0 or 255 in `out` (which may be `in`), exactly as binarize called
// for x = 0 .. width - 1.
void binarize_row(const uint8_t* in, uint8_t* out, int y, int width);

// The screens, row by row; exposed for their tests.
extern const std::array<uint8_t, 64> dt_screen;
extern const std::array<uint8_t, 36> c3_screen;
extern const std::array<uint8_t, 64> c4_screen;
extern const std::array<uint8_t, 144> c6_screen;
extern const std::array<uint8_t, 256> c8_screen;

} // namespace rastrel
