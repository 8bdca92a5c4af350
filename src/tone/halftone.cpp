#include "tone/halftone.h"

#include <cstddef>

#include "core/services.h"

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

uint32_t random_state = 1;
ErrorDiffuser mono_diffuser;

// A noise value in -32..31: the top six bits of a draw, less 32.
int16_t noise() { return static_cast<int16_t>(next_random() * 64 / 32768 - 32); }

// One line of two-level error diffusion. Residuals stay within -127..127
// (the initial noise lies in -32..31, and a step whose inputs lie there
// gives e in -126..382 and a residual, e - 255 for white or e for black, in
// -127..127 again), so the 16-bit rows hold them.
void diffuse_mono_row(ErrorDiffuser& d, const uint8_t* in, uint8_t* out, int width) {
  start_diffusion_line(d);
  const ErrorDiffuser rows = d; // a local copy: the byte stores below cannot alias it
  int32_t left = rows.cur_row[0];
  for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(-diffusion_step<1>(rows, in[x], left, x)); // 0 or 255
}

// The thresholds of row y of a screen, repeated across 96 columns: 96 is a
// multiple of every side (6, 8, 12, 16), so whole runs of 96 pixels are
// compared against one flat row, which vectorises. A value equal to its
// threshold is black.
constexpr int screen_run = 96;

template <size_t Side, size_t N>
void screen_row(const std::array<uint8_t, N>& screen, const uint8_t* in, uint8_t* out, int y, int width) {
  static_assert(screen_run % Side == 0);
  const uint8_t* row = screen.data() + static_cast<size_t>(y % static_cast<int>(Side)) * Side;
  uint8_t thresholds[screen_run];
  for (int i = 0; i < screen_run; ++i) thresholds[i] = row[static_cast<size_t>(i) % Side];
  int x0 = 0;
  for (; x0 + screen_run <= width; x0 += screen_run)
    for (int i = 0; i < screen_run; ++i) out[x0 + i] = thresholds[i] < in[x0 + i] ? 255 : 0;
  for (int i = 0; x0 + i < width; ++i) out[x0 + i] = thresholds[i] < in[x0 + i] ? 255 : 0;
}

} // namespace

void init_diffuser(ErrorDiffuser& d, int width) {
  const int32_t bytes = (int32_t{width} + 2) * 2;
  d.prev_row = static_cast<int16_t*>(checked_block(bytes));
  d.cur_row = static_cast<int16_t*>(checked_block(bytes));
  // The draws alternate between the rows, from the right-hand margin.
  for (int k = width + 1; k >= 0; --k) {
    d.prev_row[k] = noise();
    d.cur_row[k] = noise();
  }
}

void binarize_row(const uint8_t* in, uint8_t* out, int y, int width, DitherMethod method) {
  switch (method) {
  case DITHER_ED:
    if (y == 0) init_diffuser(mono_diffuser, width);
    diffuse_mono_row(mono_diffuser, in, out, width);
    return;
  case DITHER_TH:
    for (int x = 0; x < width; ++x) out[x] = in[x] >= 128 ? 255 : 0;
    return;
  case DITHER_DT: screen_row<8>(dt_screen, in, out, y, width); return;
  case DITHER_C3: screen_row<6>(c3_screen, in, out, y, width); return;
  case DITHER_C4: screen_row<8>(c4_screen, in, out, y, width); return;
  case DITHER_C6: screen_row<12>(c6_screen, in, out, y, width); return;
  case DITHER_C8: screen_row<16>(c8_screen, in, out, y, width); return;
  }
}

int next_random() {
  random_state = random_state * 22695477u + 1u; // modulo 2^32
  return static_cast<int>((random_state >> 16) & 0x7FFFu);
}

} // namespace rastrel
