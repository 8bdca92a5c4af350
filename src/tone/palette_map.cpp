// SPDX-License-Identifier: MIT
#include "tone/palette_map.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace rastrel {
namespace {

// round(65535 x the sRGB decoding function) of each stored value.
constexpr std::array<uint16_t, 256> linear_of = {
    0,     20,    40,    60,    80,    99,    119,   139,   159,   179,   199,   219,   241,   264,   288,   313,
    340,   367,   396,   427,   458,   491,   526,   562,   599,   637,   677,   718,   761,   805,   851,   898,
    947,   997,   1048,  1101,  1156,  1212,  1270,  1330,  1391,  1453,  1517,  1583,  1651,  1720,  1790,  1863,
    1937,  2013,  2090,  2170,  2250,  2333,  2418,  2504,  2592,  2681,  2773,  2866,  2961,  3058,  3157,  3258,
    3360,  3464,  3570,  3678,  3788,  3900,  4014,  4129,  4247,  4366,  4488,  4611,  4736,  4864,  4993,  5124,
    5257,  5392,  5530,  5669,  5810,  5953,  6099,  6246,  6395,  6547,  6700,  6856,  7014,  7174,  7335,  7500,
    7666,  7834,  8004,  8177,  8352,  8528,  8708,  8889,  9072,  9258,  9445,  9635,  9828,  10022, 10219, 10417,
    10619, 10822, 11028, 11235, 11446, 11658, 11873, 12090, 12309, 12530, 12754, 12980, 13209, 13440, 13673, 13909,
    14146, 14387, 14629, 14874, 15122, 15371, 15623, 15878, 16135, 16394, 16656, 16920, 17187, 17456, 17727, 18001,
    18277, 18556, 18837, 19121, 19407, 19696, 19987, 20281, 20577, 20876, 21177, 21481, 21787, 22096, 22407, 22721,
    23038, 23357, 23678, 24002, 24329, 24658, 24990, 25325, 25662, 26001, 26344, 26688, 27036, 27386, 27739, 28094,
    28452, 28813, 29176, 29542, 29911, 30282, 30656, 31033, 31412, 31794, 32179, 32567, 32957, 33350, 33745, 34143,
    34544, 34948, 35355, 35764, 36176, 36591, 37008, 37429, 37852, 38278, 38706, 39138, 39572, 40009, 40449, 40891,
    41337, 41785, 42236, 42690, 43147, 43606, 44069, 44534, 45002, 45473, 45947, 46423, 46903, 47385, 47871, 48359,
    48850, 49344, 49841, 50341, 50844, 51349, 51858, 52369, 52884, 53401, 53921, 54445, 54971, 55500, 56032, 56567,
    57105, 57646, 58190, 58737, 59287, 59840, 60396, 60955, 61517, 62082, 62650, 63221, 63795, 64372, 64952, 65535,
};

// Linear sRGB to LMS and LMS' to Lab, the OKLab matrices times 2^14, each
// row of the first adding up to 2^14 (white stays white) and the a and b
// rows of the second to 0 (grays keep a = b = 0).
constexpr int32_t lms_matrix[3][3] = {{6754, 8787, 843}, {3472, 11152, 1760}, {1447, 4615, 10322}};
constexpr int32_t lab_matrix[3][3] = {{3448, 13003, -67}, {32408, -39791, 7383}, {424, 12825, -13249}};
static_assert(lms_matrix[0][0] + lms_matrix[0][1] + lms_matrix[0][2] == 16384 &&
              lms_matrix[1][0] + lms_matrix[1][1] + lms_matrix[1][2] == 16384 &&
              lms_matrix[2][0] + lms_matrix[2][1] + lms_matrix[2][2] == 16384);
static_assert(lab_matrix[0][0] + lab_matrix[0][1] + lab_matrix[0][2] == 16384 &&
              lab_matrix[1][0] + lab_matrix[1][1] + lab_matrix[1][2] == 0 &&
              lab_matrix[2][0] + lab_matrix[2][1] + lab_matrix[2][2] == 0);

// The cube root of x / 65536, times 65536 and rounded down, for every
// 16-bit x: made once, on first use, by counting up.
const uint16_t* cube_root_table() {
  static std::vector<uint16_t> table;
  if (table.empty()) {
    table.resize(65536);
    uint64_t y = 0;
    for (uint64_t x = 0; x < 65536; ++x) {
      while ((y + 1) * (y + 1) * (y + 1) <= x << 32) ++y;
      table[x] = static_cast<uint16_t>(y);
    }
  }
  return table.data();
}

// The cone responses after the cube root, each 0..65535.
struct Lms {
  int32_t l = 0;
  int32_t m = 0;
  int32_t s = 0;
};

// Every step rounds down and every weight of the LMS matrix is positive,
// so each response rises with each of R, G and B.
Lms lms_of(RgbPixel c, const uint16_t* cube_root) {
  const int32_t r = linear_of[c.r];
  const int32_t g = linear_of[c.g];
  const int32_t b = linear_of[c.b];
  const auto response = [&](const int32_t* w) {
    return cube_root[static_cast<size_t>((w[0] * r + w[1] * g + w[2] * b) >> 14)];
  };
  return {response(lms_matrix[0]), response(lms_matrix[1]), response(lms_matrix[2])};
}

// One Lab component of the responses, in units of 1/4096.
int32_t lab_component(const int32_t* w, int32_t l, int32_t m, int32_t s) {
  // A product needs more than 31 bits, the sum does not.
  return static_cast<int32_t>((int64_t{w[0]} * l + int64_t{w[1]} * m + int64_t{w[2]} * s) >> 18);
}

OkLab lab_of(const Lms& q) {
  return {lab_component(lab_matrix[0], q.l, q.m, q.s), lab_component(lab_matrix[1], q.l, q.m, q.s),
          lab_component(lab_matrix[2], q.l, q.m, q.s)};
}

// The least and greatest value of a Lab component over the responses
// between `lo` and `hi`: each weight takes the end that its sign favours.
void component_range(const int32_t* w, const Lms& lo, const Lms& hi, int32_t& least, int32_t& most) {
  least = lab_component(w, w[0] < 0 ? hi.l : lo.l, w[1] < 0 ? hi.m : lo.m, w[2] < 0 ? hi.s : lo.s);
  most = lab_component(w, w[0] < 0 ? lo.l : hi.l, w[1] < 0 ? lo.m : hi.m, w[2] < 0 ? lo.s : hi.s);
}

// The grid: 32 cells a channel, each 8 stored values wide.
constexpr int cell_shift = 3;
constexpr int cells_per_axis = 256 >> cell_shift;
constexpr int cell_count = cells_per_axis * cells_per_axis * cells_per_axis;

int32_t squared(int32_t v) { return v * v; }

// The distance from v to the range least .. most, and to its far end.
int32_t near_gap(int32_t v, int32_t least, int32_t most) { return v < least ? least - v : v > most ? v - most : 0; }
int32_t far_gap(int32_t v, int32_t least, int32_t most) { return std::max(v - least, most - v); }

// The state of the run's mapping, one record.
struct MapState {
  const Palette* palette = nullptr;
  PaletteDistance distance = PaletteDistance::oklab;
  std::array<OkLab, max_palette_colors> labs{};
  const uint16_t* cube_root = nullptr;
  // Per cell: the first of its candidates in `candidates`, -1 until a pixel
  // reaches it; and their number.
  std::vector<int32_t> cell_first;
  std::vector<uint16_t> cell_size;
  std::vector<uint8_t> candidates;
  PaletteMapping mapping = PaletteMapping::nearest;
  int width = 0;
  // Error diffusion: per column and channel the residual that the pixel
  // left, in 1/16 of a stored value, for the row above and the current
  // row; entry 3 * (x + 1) + channel belongs to column x, with a zero
  // column on either side.
  std::vector<int32_t> above;
  std::vector<int32_t> current;
  // Ordered screen: the offset of each screen position and the screen's
  // side.
  std::vector<int32_t> offsets;
  int side = 1;
};
MapState state;

// The candidates of a cell: every colour whose distance to the cell's Lab
// box may be the least for some colour in the cell. The box holds the Lab
// of every colour of the cell, since the responses of its darkest and
// brightest corner bound those of all its colours.
void fill_cell(int cell) {
  const int ri = cell / (cells_per_axis * cells_per_axis);
  const int gi = cell / cells_per_axis % cells_per_axis;
  const int bi = cell % cells_per_axis;
  const auto low = [](int i) { return static_cast<uint8_t>(i << cell_shift); };
  const auto high = [](int i) { return static_cast<uint8_t>((i << cell_shift) + (1 << cell_shift) - 1); };
  int32_t least[3];
  int32_t most[3];
  if (state.distance == PaletteDistance::oklab) {
    const Lms lo = lms_of({low(ri), low(gi), low(bi)}, state.cube_root);
    const Lms hi = lms_of({high(ri), high(gi), high(bi)}, state.cube_root);
    for (int k = 0; k < 3; ++k) component_range(lab_matrix[k], lo, hi, least[k], most[k]);
  } else {
    const int index[3] = {ri, gi, bi};
    for (int k = 0; k < 3; ++k) {
      least[k] = low(index[k]);
      most[k] = high(index[k]);
    }
  }
  const int count = state.palette->count;
  int32_t bound = INT32_MAX;
  std::array<int32_t, max_palette_colors> nearest_gap{};
  for (int i = 0; i < count; ++i) {
    const OkLab& c = state.labs[static_cast<size_t>(i)];
    nearest_gap[static_cast<size_t>(i)] = squared(near_gap(c.l, least[0], most[0])) +
                                          squared(near_gap(c.a, least[1], most[1])) +
                                          squared(near_gap(c.b, least[2], most[2]));
    const int32_t farthest = squared(far_gap(c.l, least[0], most[0])) + squared(far_gap(c.a, least[1], most[1])) +
                             squared(far_gap(c.b, least[2], most[2]));
    bound = std::min(bound, farthest);
  }
  state.cell_first[static_cast<size_t>(cell)] = static_cast<int32_t>(state.candidates.size());
  for (int i = 0; i < count; ++i)
    if (nearest_gap[static_cast<size_t>(i)] <= bound) state.candidates.push_back(static_cast<uint8_t>(i));
  state.cell_size[static_cast<size_t>(cell)] =
      static_cast<uint16_t>(state.candidates.size() - static_cast<size_t>(state.cell_first[static_cast<size_t>(cell)]));
}

uint8_t clamp_level(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The offset of rank t (0 .. n - 1) of a screen of n positions at step s:
// (n - 1 - 2t) * s / (2n), truncated toward zero, added to each channel.
int32_t screen_offset(int t, int n, int step) { return (n - 1 - 2 * t) * step / (2 * n); }

// Whether every palette colour, moved by each offset of step s, is still
// nearest to itself.
bool step_keeps_colors(int n, int step) {
  const Palette& p = *state.palette;
  for (int i = 0; i < p.count; ++i) {
    const RgbPixel& c = p.colors[static_cast<size_t>(i)];
    for (int t = 0; t < n; ++t) {
      const int32_t o = screen_offset(t, n, step);
      if (nearest_color({clamp_level(c.r + o), clamp_level(c.g + o), clamp_level(c.b + o)}) != i) return false;
    }
  }
  return true;
}

// A screen's offsets: the position of rank t (by threshold, ties by
// position) adds screen_offset(t, n, s), where the step s is the greatest
// value from the palette's spacing down that leaves every palette colour
// nearest to itself, so that a flat field of a palette colour stays itself.
void prepare_screen(const uint8_t* screen, int side) {
  const int n = side * side;
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [screen](int a, int b) { return screen[a] < screen[b]; });
  int step = palette_spacing(*state.palette);
  while (step > 0 && !step_keeps_colors(n, step)) --step;
  state.offsets.assign(static_cast<size_t>(n), 0);
  for (int t = 0; t < n; ++t)
    state.offsets[static_cast<size_t>(order[static_cast<size_t>(t)])] = screen_offset(t, n, step);
  state.side = side;
}

} // namespace

bool add_palette_color(Palette& p, RgbPixel c) {
  for (int i = 0; i < p.count; ++i) {
    const RgbPixel& e = p.colors[static_cast<size_t>(i)];
    if (e.r == c.r && e.g == c.g && e.b == c.b) return true;
  }
  if (p.count == max_palette_colors) return false;
  p.colors[static_cast<size_t>(p.count++)] = c;
  return true;
}

bool builtin_palette(std::string_view name, Palette& out) {
  out = Palette{};
  const auto add = [&out](uint32_t rgb) {
    add_palette_color(out,
                      {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)});
  };
  const auto grays = [&add](int levels) {
    for (int i = 0; i < levels; ++i) add(static_cast<uint32_t>(i * 255 / (levels - 1)) * 0x010101u);
  };
  if (name == "bw") {
    add(0x000000);
    add(0xFFFFFF);
  } else if (name == "gray4") {
    grays(4);
  } else if (name == "gray16") {
    grays(16);
  } else if (name == "bwr") {
    for (uint32_t c : {0x000000u, 0xFFFFFFu, 0xFF0000u}) add(c);
  } else if (name == "bwy") {
    for (uint32_t c : {0x000000u, 0xFFFFFFu, 0xFFFF00u}) add(c);
  } else if (name == "acep7") {
    for (uint32_t c : {0x000000u, 0xFFFFFFu, 0x00FF00u, 0x0000FFu, 0xFF0000u, 0xFFFF00u, 0xFF8000u}) add(c);
  } else if (name == "spectra6") {
    for (uint32_t c : {0x000000u, 0xFFFFFFu, 0xFFFF00u, 0xFF0000u, 0x0000FFu, 0x00FF00u}) add(c);
  } else if (name == "web216") {
    for (uint32_t r = 0; r < 6; ++r)
      for (uint32_t g = 0; g < 6; ++g)
        for (uint32_t b = 0; b < 6; ++b) add(r * 0x330000u + g * 0x3300u + b * 0x33u);
  } else {
    return false;
  }
  return true;
}

bool palette_is_gray(const Palette& p) {
  for (int i = 0; i < p.count; ++i) {
    const RgbPixel& c = p.colors[static_cast<size_t>(i)];
    if (c.r != c.g || c.g != c.b) return false;
  }
  return true;
}

int palette_spacing(const Palette& p) {
  if (p.count < 2) return 0;
  std::vector<int> gaps;
  for (int i = 0; i < p.count; ++i) {
    int gap = 255;
    const RgbPixel& c = p.colors[static_cast<size_t>(i)];
    for (int j = 0; j < p.count; ++j) {
      if (j == i) continue;
      const RgbPixel& d = p.colors[static_cast<size_t>(j)];
      const int g = std::max({std::abs(c.r - d.r), std::abs(c.g - d.g), std::abs(c.b - d.b)});
      gap = std::min(gap, g);
    }
    gaps.push_back(gap);
  }
  std::sort(gaps.begin(), gaps.end());
  return gaps[static_cast<size_t>((p.count - 1) / 2)];
}

OkLab oklab_of(RgbPixel c) { return lab_of(lms_of(c, cube_root_table())); }

OkLab coordinates_of(RgbPixel c, PaletteDistance distance) {
  if (distance == PaletteDistance::stored) return {c.r, c.g, c.b};
  return oklab_of(c);
}

int nearest_by_search(const Palette& p, RgbPixel c, PaletteDistance distance) {
  const OkLab v = coordinates_of(c, distance);
  int best = 0;
  int32_t best_distance = INT32_MAX;
  for (int i = 0; i < p.count; ++i) {
    const int32_t d = lab_distance(v, coordinates_of(p.colors[static_cast<size_t>(i)], distance));
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

PaletteMapping palette_mapping_of(DitherMethod method) {
  switch (method) {
  case DITHER_ED: return PaletteMapping::diffusion;
  case DITHER_TH: return PaletteMapping::nearest;
  case DITHER_DT:
  case DITHER_C3:
  case DITHER_C4:
  case DITHER_C6:
  case DITHER_C8: return PaletteMapping::screen;
  }
  return PaletteMapping::diffusion;
}

void start_palette_map(const Palette& p, PaletteDistance distance, PaletteMapping mapping, DitherMethod method,
                       int width) {
  state.palette = &p;
  state.distance = distance;
  state.cube_root = cube_root_table();
  for (int i = 0; i < p.count; ++i)
    state.labs[static_cast<size_t>(i)] = coordinates_of(p.colors[static_cast<size_t>(i)], distance);
  state.cell_first.assign(cell_count, -1);
  state.cell_size.assign(cell_count, 0);
  state.candidates.clear();
  state.mapping = mapping;
  state.width = width;
  if (mapping == PaletteMapping::diffusion) {
    state.above.assign(3 * static_cast<size_t>(width + 2), 0);
    state.current.assign(3 * static_cast<size_t>(width + 2), 0);
  }
  if (mapping == PaletteMapping::screen) {
    switch (method) {
    case DITHER_C3: prepare_screen(c3_screen.data(), 6); break;
    case DITHER_C4: prepare_screen(c4_screen.data(), 8); break;
    case DITHER_C6: prepare_screen(c6_screen.data(), 12); break;
    case DITHER_C8: prepare_screen(c8_screen.data(), 16); break;
    case DITHER_ED:
    case DITHER_TH:
    case DITHER_DT: prepare_screen(dt_screen.data(), 8); break;
    }
  }
}

int nearest_color(RgbPixel c) {
  const int cell = ((c.r >> cell_shift) * cells_per_axis + (c.g >> cell_shift)) * cells_per_axis + (c.b >> cell_shift);
  if (state.cell_first[static_cast<size_t>(cell)] < 0) fill_cell(cell);
  const uint8_t* list = state.candidates.data() + state.cell_first[static_cast<size_t>(cell)];
  const int size = state.cell_size[static_cast<size_t>(cell)];
  if (size == 1) return list[0];
  const OkLab v = state.distance == PaletteDistance::oklab ? lab_of(lms_of(c, state.cube_root)) : OkLab{c.r, c.g, c.b};
  int best = list[0];
  int32_t best_distance = lab_distance(v, state.labs[list[0]]);
  for (int k = 1; k < size; ++k) {
    const int32_t d = lab_distance(v, state.labs[list[k]]);
    if (d < best_distance) {
      best_distance = d;
      best = list[k];
    }
  }
  return best;
}

void map_palette_span(const uint8_t* rgb, uint8_t* indices, int y, int x0, int n) {
  switch (state.mapping) {
  case PaletteMapping::nearest:
    for (int i = 0; i < n; ++i)
      indices[i] = static_cast<uint8_t>(nearest_color({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]}));
    return;
  case PaletteMapping::screen: {
    const int32_t* row = state.offsets.data() + (y % state.side) * state.side;
    for (int i = 0; i < n; ++i) {
      const int32_t o = row[(x0 + i) % state.side];
      const uint8_t* p = rgb + 3 * i;
      indices[i] =
          static_cast<uint8_t>(nearest_color({clamp_level(p[0] + o), clamp_level(p[1] + o), clamp_level(p[2] + o)}));
    }
    return;
  }
  case PaletteMapping::diffusion: {
    if (x0 == 0 && y > 0) std::swap(state.above, state.current);
    const Palette& pal = *state.palette;
    for (int i = 0; i < n; ++i) {
      const size_t at = 3 * static_cast<size_t>(x0 + i + 1);
      int32_t wanted[3];
      uint8_t level[3];
      for (size_t k = 0; k < 3; ++k) {
        // Floyd-Steinberg: 7/16 of the residual to the left, 1/16, 5/16
        // and 3/16 of those above-left, above and above-right.
        const int32_t gathered = 7 * state.current[at - 3 + k] + state.above[at - 3 + k] + 5 * state.above[at + k] +
                                 3 * state.above[at + 3 + k];
        int32_t v = 16 * rgb[3 * static_cast<size_t>(i) + k] + ((gathered + 8) >> 4);
        v = v < 0 ? 0 : v > 16 * 255 ? 16 * 255 : v;
        wanted[k] = v;
        level[k] = static_cast<uint8_t>((v + 8) >> 4);
      }
      const int q = nearest_color({level[0], level[1], level[2]});
      const RgbPixel& c = pal.colors[static_cast<size_t>(q)];
      state.current[at] = wanted[0] - 16 * c.r;
      state.current[at + 1] = wanted[1] - 16 * c.g;
      state.current[at + 2] = wanted[2] - 16 * c.b;
      indices[i] = static_cast<uint8_t>(q);
    }
    return;
  }
  }
}

} // namespace rastrel
