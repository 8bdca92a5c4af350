// SPDX-License-Identifier: MIT
#include "tone/palette_map.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/cpu_features.h"
#include "tone/diffusion.h"
#include "tone/lanes.h"
#include "tone/tone.h"

namespace rastrel {
namespace {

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
// 16-bit x: made once, on first use, by counting up. One entry more, 0,
// lets a vector read two entries at once from the last.
const uint16_t* cube_root_table() {
  static std::vector<uint16_t> table;
  if (table.empty()) {
    table.resize(65537);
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
  const int32_t r = linear_of(c.r);
  const int32_t g = linear_of(c.g);
  const int32_t b = linear_of(c.b);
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

// The blocks that the cells' candidates are chosen from: 8 a channel, each
// 32 stored values wide.
constexpr int block_shift = 5;
constexpr int block_count = 1 << 3 * (8 - block_shift);

constexpr uint32_t one_candidate = 0x80000000u;

// The bytes after the last part's answers, so that they can be read four
// bytes at a time.
constexpr size_t answer_slack = 3;

// A part's answers: the place of its record in `answers` in the low bits
// of its entry, and above them the log2 of the bits of its codes (1, 2, 4
// or 8).
constexpr int answer_place_bits = 28;
constexpr uint32_t answer_place_mask = (1u << answer_place_bits) - 1;

int32_t squared(int32_t v) { return v * v; }

// The distance from v to the range least .. most, and to its far end.
int32_t near_gap(int32_t v, int32_t least, int32_t most) { return v < least ? least - v : v > most ? v - most : 0; }
int32_t far_gap(int32_t v, int32_t least, int32_t most) { return std::max(v - least, most - v); }

// How the rows choose their colours.
enum class PaletteMapping : int16_t {
  nearest,   // nearest colour only
  diffusion, // error diffusion
  screen,    // an ordered screen, then the nearest colour
};

// The state of the run's mapping, one record.
struct MapState {
  const Palette* palette = nullptr;
  PaletteDistance distance = PaletteDistance::oklab;
  std::array<OkLab, max_palette_colors> labs{};
  const uint16_t* cube_root = nullptr;
  // Per cell: 0 until a pixel reaches it; then, for a cell of one
  // candidate, one_candidate plus its index; else one more than the place
  // of its eight parts in `parts` (halves of the cell each way, red
  // slowest), followed by the entry of the cell's list of candidates: one
  // more than its place in `candidates`, where a list is the number of
  // candidates less one, then their indices in ascending order. Per part:
  // 0 until a pixel reaches it, then one_candidate plus the colour of all
  // its 64 stored colours, or its answers (see answer_place_bits).
  std::vector<uint32_t> cells;
  std::vector<uint32_t> parts;
  std::vector<uint32_t> blocks; // per block: 0 until filled, then its entry, as a cell's list
  std::vector<uint8_t> candidates;
  // Per part of several colours, at its place: the code of each of its 64
  // stored colours (red slowest, lowest bits first), then the colours the
  // codes stand for, ascending; answer_slack bytes of 0 after the last.
  std::vector<uint8_t> answers;
  // Each palette colour as the diffused values: stored, or linear light.
  std::array<std::array<int32_t, 3>, max_palette_colors> levels{};
  PaletteMapping mapping = PaletteMapping::nearest;
  int width = 0;
  // Error diffusion: the engine of the kernels, the row of values it
  // diffuses (stored values, or linear light), and whether they are linear.
  KernelDiffuser<3> diffuser;
  std::vector<int32_t> values;
  bool linear = false;
  // Ordered screen: the offset of each screen position and the screen's
  // side.
  std::vector<int32_t> offsets;
  int side = 1;
  // Rows side by side (see map_palette_rows): whether the run takes them,
  // the next row's share of the residuals (per component, a plane of
  // `width`), and the indices of each step, lane by lane.
  bool rows_at_once = false;
  int kernel = 0;         // the kernel of the rows, see diffusion_rule
  int lag = 2;            // the steps from row to row (kernel_lag)
  int32_t strength = 100; // the share of each residual diffused, in percent
  std::vector<int32_t> next_row_shares;
  std::vector<uint8_t> step_indices;
  // In linear light: encode_linear of every linear value (and three bytes
  // more, for reads of four).
  std::vector<uint8_t> encoded;
  // Nearest colour only and the screens: whether spans go through the
  // lanes, and the offsets of a span's columns.
  bool span_lanes = false;
  std::vector<int32_t> span_offsets;
};
MapState state;

// The candidates of a box of stored values: every colour whose distance to
// the box's Lab box may be the least for some colour in it, less those
// farther than a rival everywhere in the Lab box. The Lab box holds the Lab
// of every colour of the box, since the responses of its darkest and
// brightest corner bound those of all its colours. Gives the entry of the
// box: one_candidate plus the colour when there is one, else one more than
// the place of its list in `candidates`. The colours looked at are those of
// `from_list` (ascending, `from_count` of them: a list that holds every
// candidate of the box), or all when it is null.
uint32_t fill_box(int r0, int g0, int b0, int side, const uint8_t* from_list, int from_count) {
  const int low[3] = {r0, g0, b0};
  int32_t least[3];
  int32_t most[3];
  const bool oklab = state.distance == PaletteDistance::oklab;
  Lms lo;
  Lms hi;
  if (oklab) {
    const auto corner = [side](const int* c, int end) {
      return RgbPixel{static_cast<uint8_t>(c[0] + end * (side - 1)), static_cast<uint8_t>(c[1] + end * (side - 1)),
                      static_cast<uint8_t>(c[2] + end * (side - 1))};
    };
    lo = lms_of(corner(low, 0), state.cube_root);
    hi = lms_of(corner(low, 1), state.cube_root);
    for (int k = 0; k < 3; ++k) component_range(lab_matrix[k], lo, hi, least[k], most[k]);
  } else {
    for (int k = 0; k < 3; ++k) {
      least[k] = low[k];
      most[k] = low[k] + side - 1;
    }
  }
  // The colours to choose from: a list, or the whole palette.
  std::array<uint8_t, max_palette_colors> from;
  int count = from_count;
  if (from_list != nullptr) {
    std::copy(from_list, from_list + from_count, from.begin());
  } else {
    count = state.palette->count;
    for (int i = 0; i < count; ++i) from[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  }
  int32_t bound = INT32_MAX;
  std::array<int32_t, max_palette_colors> nearest_gap;
  for (int k = 0; k < count; ++k) {
    const OkLab& c = state.labs[from[static_cast<size_t>(k)]];
    nearest_gap[static_cast<size_t>(k)] = squared(near_gap(c.l, least[0], most[0])) +
                                          squared(near_gap(c.a, least[1], most[1])) +
                                          squared(near_gap(c.b, least[2], most[2]));
    const int32_t farthest = squared(far_gap(c.l, least[0], most[0])) + squared(far_gap(c.a, least[1], most[1])) +
                             squared(far_gap(c.b, least[2], most[2]));
    bound = std::min(bound, farthest);
  }
  std::array<uint8_t, max_palette_colors> kept;
  int kept_count = 0;
  for (int k = 0; k < count; ++k)
    if (nearest_gap[static_cast<size_t>(k)] <= bound)
      kept[static_cast<size_t>(kept_count++)] = from[static_cast<size_t>(k)];
  // A colour farther than another at every point of the box is never the
  // nearest there. The difference of the two squared distances is linear
  // in the point, so its least value over the box is at a corner. The
  // colours nearest the box's centre are the likeliest to rule others out.
  constexpr int rivals_tried = 3;
  std::array<int, rivals_tried> rivals{};
  std::array<int64_t, rivals_tried> rival_distance{};
  int rival_count = 0;
  for (int k = 0; k < kept_count; ++k) {
    const OkLab& c = state.labs[kept[static_cast<size_t>(k)]];
    const int64_t d = int64_t{squared(c.l - (least[0] + most[0]) / 2)} + squared(c.a - (least[1] + most[1]) / 2) +
                      squared(c.b - (least[2] + most[2]) / 2);
    int at = rival_count < rivals_tried ? rival_count++ : rivals_tried;
    while (at > 0 && rival_distance[static_cast<size_t>(at - 1)] > d) {
      if (at < rivals_tried) {
        rivals[static_cast<size_t>(at)] = rivals[static_cast<size_t>(at - 1)];
        rival_distance[static_cast<size_t>(at)] = rival_distance[static_cast<size_t>(at - 1)];
      }
      --at;
    }
    if (at < rivals_tried) {
      rivals[static_cast<size_t>(at)] = kept[static_cast<size_t>(k)];
      rival_distance[static_cast<size_t>(at)] = d;
    }
  }
  const auto always_farther = [&least, &most, oklab, &lo, &hi](const OkLab& i, const OkLab& j) {
    // |p - i|^2 - |p - j|^2 = |i|^2 - |j|^2 - 2 p . (i - j).
    const int32_t ic[3] = {i.l, i.a, i.b};
    const int32_t jc[3] = {j.l, j.a, j.b};
    int64_t least_difference = 0;
    for (int k = 0; k < 3; ++k) {
      const int64_t w = ic[k] - jc[k];
      least_difference += int64_t{ic[k]} * ic[k] - int64_t{jc[k]} * jc[k] - 2 * w * (w > 0 ? most[k] : least[k]);
    }
    if (least_difference > 0 || !oklab) return least_difference > 0;
    // The same difference over the box of the responses, which is tighter:
    // Lab is M q for the responses q, then rounded down, each component at
    // most 1 below M q / 2^18. So the difference is at least |i|^2 - |j|^2
    // - 2 (M^T (i - j)) . q / 2^18, less 2 |i_k - j_k| for each k with
    // i_k < j_k; times 2^18, in integers.
    const int64_t q_lo[3] = {lo.l, lo.m, lo.s};
    const int64_t q_hi[3] = {hi.l, hi.m, hi.s};
    int64_t scaled = 0;
    int64_t slack = 0;
    for (int k = 0; k < 3; ++k) {
      scaled += int64_t{ic[k]} * ic[k] - int64_t{jc[k]} * jc[k];
      if (ic[k] < jc[k]) slack += jc[k] - ic[k];
    }
    scaled = (scaled - 2 * slack) * (int64_t{1} << 18);
    for (int c = 0; c < 3; ++c) {
      int64_t g = 0;
      for (int k = 0; k < 3; ++k) g += int64_t{lab_matrix[k][c]} * (ic[k] - jc[k]);
      scaled -= 2 * g * (g > 0 ? q_hi[c] : q_lo[c]);
    }
    return scaled > 0;
  };
  std::array<uint8_t, max_palette_colors> listed;
  size_t size = 0;
  for (int k = 0; k < kept_count; ++k) {
    const uint8_t i = kept[static_cast<size_t>(k)];
    bool beaten = false;
    for (int r = 0; r < rival_count && !beaten; ++r)
      beaten = rivals[static_cast<size_t>(r)] != i &&
               always_farther(state.labs[i], state.labs[static_cast<size_t>(rivals[static_cast<size_t>(r)])]);
    if (!beaten) listed[size++] = i;
  }
  if (size == 1) return one_candidate | listed[0];
  const size_t place = state.candidates.size();
  state.candidates.resize(place + 1 + size, 0);
  state.candidates[place] = static_cast<uint8_t>(size - 1);
  std::copy(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(size),
            state.candidates.begin() + static_cast<std::ptrdiff_t>(place) + 1);
  return static_cast<uint32_t>(place + 1);
}

int cell_of(int r, int g, int b) {
  return ((r >> cell_shift) * cells_per_axis + (g >> cell_shift)) * cells_per_axis + (b >> cell_shift);
}

// The part of its cell that a colour lies in: halves each way.
constexpr int parts_per_cell = 8;
int part_of(int r, int g, int b) {
  constexpr int half = cell_shift - 1;
  return (r >> half & 1) << 2 | (g >> half & 1) << 1 | (b >> half & 1);
}

// A cell's entry: one_candidate plus its colour, or one more than the first
// of its eight parts in `parts`, each the entry of its box (0 until a pixel
// reaches it).
void fill_cell(int r, int g, int b) {
  // The cell's candidates come from those of its block, which come from
  // the whole palette.
  uint32_t& block = state.blocks[static_cast<size_t>((r >> block_shift) << 2 * (8 - block_shift) |
                                                     (g >> block_shift) << (8 - block_shift) | (b >> block_shift))];
  if (block == 0) {
    const int block_mask = ~((1 << block_shift) - 1);
    block = fill_box(r & block_mask, g & block_mask, b & block_mask, 1 << block_shift, nullptr, 0);
  }
  const int mask = ~((1 << cell_shift) - 1);
  const uint32_t entry = (block & one_candidate) != 0
                             ? block
                             : fill_box(r & mask, g & mask, b & mask, 1 << cell_shift, state.candidates.data() + block,
                                        state.candidates[block - 1] + 1);
  uint32_t& cell = state.cells[static_cast<size_t>(cell_of(r, g, b))];
  if ((entry & one_candidate) != 0) {
    cell = entry;
    return;
  }
  // Several candidates: the parts have their own answers, made from the
  // cell's list, whose entry follows the parts.
  cell = static_cast<uint32_t>(state.parts.size() + 1);
  state.parts.resize(state.parts.size() + parts_per_cell + 1, 0);
  state.parts.back() = entry;
}

// The nearest colour of each of the 64 stored colours of the part from r0,
// g0, b0 (red slowest), among the `count` colours of `list` (ascending, a
// list that holds every one of them): the lowest index of equally near
// ones.
void part_nearest(int r0, int g0, int b0, const uint8_t* list, int count, uint8_t* nearest);

// The entry of the part of a filled cell of several candidates that r, g,
// b lies in, filled now from the nearest colour of each of its stored
// colours among the cell's candidates: the colour of them all, or their
// codes in as few bits as tell their colours apart.
uint32_t fill_part(int r, int g, int b) {
  constexpr int part_mask = ~((1 << (cell_shift - 1)) - 1);
  const uint32_t cell = state.cells[static_cast<size_t>(cell_of(r, g, b))];
  const uint32_t whole = state.parts[cell - 1 + parts_per_cell];
  const uint8_t* list = state.candidates.data() + whole;
  const int list_count = state.candidates[whole - 1] + 1;
  std::array<uint8_t, parts_per_cell * parts_per_cell> nearest;
  part_nearest(r & part_mask, g & part_mask, b & part_mask, list, list_count, nearest.data());
  // The colours that are nearest somewhere in the part, ascending (as
  // the cell's list is), and the code of each.
  std::array<bool, max_palette_colors> seen{};
  for (uint8_t c : nearest) seen[c] = true;
  std::array<uint8_t, max_palette_colors> code_of;
  std::array<uint8_t, parts_per_cell * parts_per_cell> colors;
  int count = 0;
  for (int k = 0; k < list_count; ++k) {
    const uint8_t c = list[k];
    if (!seen[c]) continue;
    code_of[c] = static_cast<uint8_t>(count);
    colors[static_cast<size_t>(count++)] = c;
  }
  uint32_t entry = one_candidate | nearest[0];
  if (count > 1) {
    const int width_log2 = count <= 2 ? 0 : count <= 4 ? 1 : count <= 16 ? 2 : 3;
    const int bits = 1 << width_log2;
    const size_t code_bytes = size_t{8} << width_log2;
    // The record takes the place of the slack, which follows it again.
    const size_t place = state.answers.size() - answer_slack;
    state.answers.resize(place + code_bytes + static_cast<size_t>(count) + answer_slack, 0);
    uint8_t* record = state.answers.data() + place;
    for (int k = 0; k < parts_per_cell * parts_per_cell; ++k)
      record[static_cast<size_t>(k * bits / 8)] |=
          static_cast<uint8_t>(code_of[nearest[static_cast<size_t>(k)]] << (k * bits % 8));
    std::copy(colors.begin(), colors.begin() + count, record + code_bytes);
    entry = static_cast<uint32_t>(width_log2) << answer_place_bits | static_cast<uint32_t>(place);
  }
  state.parts[cell - 1 + static_cast<uint32_t>(part_of(r, g, b))] = entry;
  return entry;
}

uint32_t part_entry(uint32_t cell, int r, int g, int b) {
  return state.parts[cell - 1 + static_cast<uint32_t>(part_of(r, g, b))];
}

// The colour of stored colour r, g, b in its part's answers.
int answer_of(uint32_t entry, int r, int g, int b) {
  constexpr int within = (1 << (cell_shift - 1)) - 1;
  const int point = (r & within) << 4 | (g & within) << 2 | (b & within);
  const int width_log2 = static_cast<int>(entry >> answer_place_bits);
  const uint8_t* record = state.answers.data() + (entry & answer_place_mask);
  const int bit = point << width_log2;
  const int code = record[bit / 8] >> (bit % 8) & ((1 << (1 << width_log2)) - 1);
  return record[(size_t{8} << width_log2) + static_cast<size_t>(code)];
}

// The nearest colour of stored values r, g, b whose cell or part no colour
// has reached yet: filled first.
[[gnu::noinline]] int nearest_filling(int r, int g, int b) {
  const size_t cell_at = static_cast<size_t>(cell_of(r, g, b));
  if (state.cells[cell_at] == 0) fill_cell(r, g, b);
  const uint32_t cell = state.cells[cell_at];
  if ((cell & one_candidate) != 0) return static_cast<int>(cell & 255);
  uint32_t part = part_entry(cell, r, g, b);
  if (part == 0) part = fill_part(r, g, b);
  if ((part & one_candidate) != 0) return static_cast<int>(part & 255);
  return answer_of(part, r, g, b);
}

// The nearest colour of stored values r, g, b (each 0..255).
inline int nearest_of(int r, int g, int b) {
  const uint32_t cell = state.cells[static_cast<size_t>(cell_of(r, g, b))];
  if ((cell & one_candidate) != 0) return static_cast<int>(cell & 255);
  if (cell != 0) {
    const uint32_t part = part_entry(cell, r, g, b);
    if ((part & one_candidate) != 0) return static_cast<int>(part & 255);
    if (part != 0) return answer_of(part, r, g, b);
  }
  return nearest_filling(r, g, b);
}

int32_t clamp_to(int32_t v, int32_t full_scale) { return v < 0 ? 0 : v > full_scale ? full_scale : v; }

// Error diffusion of row y, its values gathered in state.values. The wanted
// values are clamped to the scale for the choice, and the residual is
// measured from the clamped value: a colour outside the cube passes no
// error on.
template <bool Linear> void diffuse_palette_row(uint8_t* row, int y) {
  constexpr int32_t full_scale = Linear ? linear_full_scale : 255;
  const auto* levels = state.levels.data();
  state.diffuser.diffuse_row(
      state.values.data(), y,
      [ row, levels ](int x, const int32_t* wanted, int32_t* chosen) __attribute__((always_inline)) {
        const int32_t r = clamp_to(wanted[0], full_scale);
        const int32_t g = clamp_to(wanted[1], full_scale);
        const int32_t b = clamp_to(wanted[2], full_scale);
        const int q = Linear ? nearest_of(encode_linear(r), encode_linear(g), encode_linear(b)) : nearest_of(r, g, b);
        const std::array<int32_t, 3>& c = levels[q];
        // The engine's residual is wanted - chosen: the colour moved by what
        // the clamp took off.
        chosen[0] = c[0] + wanted[0] - r;
        chosen[1] = c[1] + wanted[1] - g;
        chosen[2] = c[2] + wanted[2] - b;
        row[x] = static_cast<uint8_t>(q);
      });
}

// ---- error diffusion of several rows at once -------------------------------
//
// The same as diffuse_palette_row row after row, by any kernel and
// strength, in stored values or linear light, with the 16 rows of a group
// in the lanes of one AVX-512 vector. Lane k works on column t - lag k at
// step t (lag 2 for Floyd-Steinberg: the row above has then finished the
// three columns whose residuals it takes, at steps t - 3, t - 2 and t - 1,
// by the time it needs them; see kernel_lag). Each lane keeps, per
// component, the shares of its residuals that the rows below take; a shift
// by one lane (two for two rows down) hands them on, the first lanes taking
// those the last rows of the group before left. Nearest colour only and the
// screens, without a chain from pixel to pixel, take 16 pixels of a span
// at a time (nearest_of_span).

// The most colours, one lane each in the table of levels.
constexpr int lane_colors_most = 16;

// The colours as the lanes take them, their coordinates (OKLab, or R, G
// and B for the stored distance) and their levels. Entries past the
// palette repeat its last colour.
struct LaneColors {
  alignas(64) int32_t levels[3][lane_colors_most];
  // The colours' levels in linear light, of the few and of all.
  alignas(64) int32_t linear_levels[3][lane_colors_most];
  alignas(64) int32_t all_linear_levels[3][max_palette_colors];
  // For the few: 8 L and 8 a as halves of a word, 8 b, and 16 |c|^2 plus
  // the index (see nearest_of_few).
  alignas(64) int32_t first_two_8[lane_colors_most];
  alignas(64) int32_t third_8[lane_colors_most];
  alignas(64) int32_t weight[lane_colors_most];
  // The levels of each colour as the bytes of a word, red lowest.
  alignas(64) int32_t packed_levels[max_palette_colors];
  // The low and the high byte of linear_of of every level.
  alignas(64) uint8_t linear_low[256];
  alignas(64) uint8_t linear_high[256];
};
LaneColors lane_colors;

void prepare_lane_colors() {
  const Palette& p = *state.palette;
  for (int i = 0; i < max_palette_colors; ++i) {
    const int k = std::min(i, p.count - 1);
    const OkLab& c = state.labs[static_cast<size_t>(k)];
    const RgbPixel& color = p.colors[static_cast<size_t>(k)];
    lane_colors.packed_levels[i] = color.r | color.g << 8 | color.b << 16;
    for (int ch = 0; ch < 3; ++ch) {
      lane_colors.all_linear_levels[ch][i] = state.levels[static_cast<size_t>(k)][static_cast<size_t>(ch)];
      if (i < lane_colors_most) lane_colors.linear_levels[ch][i] = lane_colors.all_linear_levels[ch][i];
    }
    if (i >= lane_colors_most) continue;
    lane_colors.first_two_8[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(8 * c.l)) |
                                                      static_cast<uint32_t>(static_cast<uint16_t>(8 * c.a)) << 16);
    lane_colors.third_8[i] = 8 * c.b;
    lane_colors.weight[i] = 16 * (c.l * c.l + c.a * c.a + c.b * c.b) + i;
    lane_colors.levels[0][i] = color.r;
    lane_colors.levels[1][i] = color.g;
    lane_colors.levels[2][i] = color.b;
  }
  for (int v = 0; v < 256; ++v) {
    const uint16_t linear = linear_of(static_cast<uint8_t>(v));
    lane_colors.linear_low[v] = static_cast<uint8_t>(linear);
    lane_colors.linear_high[v] = static_cast<uint8_t>(linear >> 8);
  }
}

// Whether the rows side by side go by Floyd-Steinberg in stored values
// (diffuse_rows_in_halves), else by their kernel in general
// (diffuse_kernel_rows_in_lanes).
bool rows_in_halves() { return state.kernel == 0 && state.strength == 100 && !state.linear; }

#ifdef RASTREL_LANES
#define RASTREL_PALETTE_LANES 1

// Where the bytes of the words of linear light come from, by byte of the
// result (0..63 the low bytes' vector, 64..127 the high bytes'): red's and
// green's words of each lane, then blue's.
struct WordPicks {
  alignas(64) uint8_t red_green[64];
  alignas(64) uint8_t blue[64];
};
constexpr WordPicks make_word_picks() {
  WordPicks w{};
  for (int lane = 0; lane < 16; ++lane) {
    const auto at = static_cast<uint8_t>(4 * lane);
    const uint8_t rg[4] = {at, static_cast<uint8_t>(64 + at), static_cast<uint8_t>(at + 1),
                           static_cast<uint8_t>(65 + at)};
    const uint8_t b[4] = {static_cast<uint8_t>(at + 2), static_cast<uint8_t>(66 + at), 0, 0};
    for (int k = 0; k < 4; ++k) {
      w.red_green[4 * lane + k] = rg[k];
      w.blue[4 * lane + k] = b[k];
    }
  }
  return w;
}
constexpr WordPicks word_picks = make_word_picks();

// The word of a table of 256 at each lane's index (0..255): eight permutes
// over 32 words each, then bits 5, 6 and 7 of the index choose among them.
// Shorter on the chain of a step than a gather.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i word_of_256(const int32_t* table,
                                                                                  __m512i index) {
  __m512i quarter[4];
  const __mmask16 bit5 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(32));
  for (int q = 0; q < 4; ++q) {
    const int32_t* t = table + 64 * q;
    const __m512i lower = _mm512_permutex2var_epi32(_mm512_load_si512(t), index, _mm512_load_si512(t + 16));
    const __m512i upper = _mm512_permutex2var_epi32(_mm512_load_si512(t + 32), index, _mm512_load_si512(t + 48));
    quarter[q] = _mm512_mask_blend_epi32(bit5, lower, upper);
  }
  const __mmask16 bit6 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(64));
  const __mmask16 bit7 = _mm512_test_epi32_mask(index, _mm512_set1_epi32(128));
  return _mm512_mask_blend_epi32(bit7, _mm512_mask_blend_epi32(bit6, quarter[0], quarter[1]),
                                 _mm512_mask_blend_epi32(bit6, quarter[2], quarter[3]));
}

// A byte of the table at each byte's level: two byte permutes over the
// halves of the table, the level's top bit choosing between them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i byte_lookup(const uint8_t* table,
                                                                                  __m512i levels) {
  const __m512i lower = _mm512_permutex2var_epi8(_mm512_load_si512(table), levels, _mm512_load_si512(table + 64));
  const __m512i upper =
      _mm512_permutex2var_epi8(_mm512_load_si512(table + 128), levels, _mm512_load_si512(table + 192));
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(levels), lower, upper);
}

// linear_of of the levels of each lane, red, green and blue as the three
// low bytes of its word (the fourth is not read): each byte looked up in
// the byte tables of linear_of, the words of red and green, then blue, put
// back together.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void linear_lanes(__m512i levels, __m512i* linear) {
  const __m512i low = byte_lookup(lane_colors.linear_low, levels);
  const __m512i high = byte_lookup(lane_colors.linear_high, levels);
  const __m512i red_green = _mm512_permutex2var_epi8(low, _mm512_load_si512(word_picks.red_green), high);
  linear[0] = _mm512_and_si512(red_green, _mm512_set1_epi32(0xFFFF));
  linear[1] = _mm512_srli_epi32(red_green, 16);
  linear[2] = _mm512_maskz_permutex2var_epi8(0x3333333333333333u, low, _mm512_load_si512(word_picks.blue), high);
}

// OKLab of the levels in the lanes, red, green and blue as the three low
// bytes of each lane's word (see oklab_of): the same steps in 32-bit lanes.
// The sums of the Lab rows need more than 31 bits only on the way, in
// products that wrap; every sum itself lies within 31 bits for every colour
// (at most 2^30 for L, within 3.4 x 10^8 for a and b), so it comes out
// exact.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void lab_of_levels(__m512i levels, __m512i* lab) {
  __m512i linear[3];
  linear_lanes(levels, linear);
  __m512i response[3];
  for (int k = 0; k < 3; ++k) {
    const __m512i sum =
        _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(linear[0], _mm512_set1_epi32(lms_matrix[k][0])),
                                          _mm512_mullo_epi32(linear[1], _mm512_set1_epi32(lms_matrix[k][1]))),
                         _mm512_mullo_epi32(linear[2], _mm512_set1_epi32(lms_matrix[k][2])));
    // Two entries from the one at the index: the lower one is its own.
    response[k] = _mm512_and_si512(_mm512_i32gather_epi32(_mm512_srli_epi32(sum, 14), state.cube_root, 2),
                                   _mm512_set1_epi32(0xFFFF));
  }
  for (int k = 0; k < 3; ++k) {
    const __m512i sum =
        _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(response[0], _mm512_set1_epi32(lab_matrix[k][0])),
                                          _mm512_mullo_epi32(response[1], _mm512_set1_epi32(lab_matrix[k][1]))),
                         _mm512_mullo_epi32(response[2], _mm512_set1_epi32(lab_matrix[k][2])));
    lab[k] = _mm512_srai_epi32(sum, 18);
  }
}

// The least of the keys of the first N colours from colour I on, as a
// tree, so that the chain of minimums stays short.
template <int N, int I>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i least_key(const __m512i* keys) {
  if constexpr (N == 1)
    return keys[I];
  else
    return _mm512_min_epi32(least_key<N / 2, I>(keys), least_key<N - N / 2, I + N / 2>(keys));
}

// The nearest of the first Colors colours in every lane: the least of 16 x
// distance + index, the lowest index of equally near ones. Less 16 |p|^2,
// the same in every lane's keys, that is 16 |c|^2 + index - 32 p . c: a
// multiply-add of the halves of 4 p and 8 c for the first two coordinates,
// a product for the third (every product and sum within 31 bits).
template <int Colors>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i nearest_of_few(__m512i first_two, __m512i third) {
  __m512i keys[Colors];
  for (int i = 0; i < Colors; ++i)
    keys[i] =
        _mm512_sub_epi32(_mm512_sub_epi32(_mm512_set1_epi32(lane_colors.weight[i]),
                                          _mm512_madd_epi16(first_two, _mm512_set1_epi32(lane_colors.first_two_8[i]))),
                         _mm512_mullo_epi32(third, _mm512_set1_epi32(lane_colors.third_8[i])));
  return _mm512_and_si512(least_key<Colors, 0>(keys), _mm512_set1_epi32(15));
}

// The lanes of `lanes` whose entries in `entries` (gathered at `at`) are
// 0: each filled by `fill` from the lane's levels, then all gathered again.
template <typename Fill> __attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i
fill_empty(__m512i entries, __mmask16 lanes, const __m512i* wanted, Fill fill) {
  __mmask16 empty = _mm512_mask_cmpeq_epi32_mask(lanes, entries, _mm512_setzero_si512());
  if (empty == 0) return entries;
  alignas(64) int32_t levels[3][16];
  for (int c = 0; c < 3; ++c) _mm512_store_si512(levels[c], wanted[c]);
  alignas(64) uint32_t filled[16];
  _mm512_store_si512(filled, entries);
  for (; empty != 0; empty = static_cast<__mmask16>(empty & (empty - 1))) {
    const int k = __builtin_ctz(empty);
    filled[k] = fill(levels[0][k], levels[1][k], levels[2][k]);
  }
  return _mm512_load_si512(filled);
}

// The nearest colour in every lane of `lanes` of the levels `wanted`
// through the grid: a cell or a part of one colour answers at once, else
// the code of the level in its part's answers, and the colour of the code.
// Cells and parts that no level has reached are filled first, lane by lane.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i nearest_by_grid(const __m512i* wanted,
                                                                                      __mmask16 lanes) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i low_byte = _mm512_set1_epi32(255);
  const __m512i one = _mm512_set1_epi32(static_cast<int32_t>(one_candidate));
  const __m512i cell_at =
      _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(_mm512_srli_epi32(wanted[0], cell_shift), 2 * (8 - cell_shift)),
                                      _mm512_slli_epi32(_mm512_srli_epi32(wanted[1], cell_shift), 8 - cell_shift)),
                      _mm512_srli_epi32(wanted[2], cell_shift));
  __m512i cell = _mm512_mask_i32gather_epi32(zero, lanes, cell_at, state.cells.data(), 4);
  cell = fill_empty(cell, lanes, wanted, [&](int r, int g, int b) {
    fill_cell(r, g, b);
    return state.cells[static_cast<size_t>(cell_of(r, g, b))];
  });
  __m512i index = _mm512_and_si512(cell, low_byte);
  const __mmask16 split = _mm512_mask_testn_epi32_mask(lanes, cell, one);
  if (split == 0) return index;
  // The part: halves of the cell each way, red slowest.
  const __m512i half = _mm512_set1_epi32(1 << (cell_shift - 1));
  const __m512i part_of_cell =
      _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(_mm512_and_si512(wanted[0], half), cell_shift - 3),
                                      _mm512_srli_epi32(_mm512_and_si512(wanted[1], half), cell_shift - 2)),
                      _mm512_srli_epi32(_mm512_and_si512(wanted[2], half), cell_shift - 1));
  const __m512i part_at = _mm512_add_epi32(_mm512_sub_epi32(cell, _mm512_set1_epi32(1)), part_of_cell);
  __m512i part = _mm512_mask_i32gather_epi32(zero, split, part_at, state.parts.data(), 4);
  part = fill_empty(part, split, wanted, fill_part);
  index = _mm512_mask_and_epi32(index, split, part, low_byte);
  const __mmask16 coded = _mm512_mask_testn_epi32_mask(split, part, one);
  if (coded == 0) return index;
  // The level's place in its part (red slowest), its code's first bit, and
  // the code: bits from the byte of that bit on.
  const __m512i within = _mm512_set1_epi32((1 << (cell_shift - 1)) - 1);
  const __m512i point = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(wanted[0], within), 4),
                                                        _mm512_slli_epi32(_mm512_and_si512(wanted[1], within), 2)),
                                        _mm512_and_si512(wanted[2], within));
  const __m512i width_log2 = _mm512_srli_epi32(part, answer_place_bits);
  const __m512i record = _mm512_and_si512(part, _mm512_set1_epi32(static_cast<int32_t>(answer_place_mask)));
  const __m512i bit = _mm512_sllv_epi32(point, width_log2);
  const uint8_t* answers = state.answers.data();
  const __m512i word =
      _mm512_mask_i32gather_epi32(zero, coded, _mm512_add_epi32(record, _mm512_srli_epi32(bit, 3)), answers, 1);
  const __m512i bits = _mm512_sllv_epi32(_mm512_set1_epi32(1), width_log2);
  const __m512i code =
      _mm512_and_si512(_mm512_srlv_epi32(word, _mm512_and_si512(bit, _mm512_set1_epi32(7))),
                       _mm512_sub_epi32(_mm512_sllv_epi32(_mm512_set1_epi32(1), bits), _mm512_set1_epi32(1)));
  const __m512i colors = _mm512_add_epi32(record, _mm512_sllv_epi32(_mm512_set1_epi32(8), width_log2));
  const __m512i color = _mm512_mask_i32gather_epi32(zero, coded, _mm512_add_epi32(colors, code), answers, 1);
  return _mm512_mask_and_epi32(index, coded, color, low_byte);
}

// part_nearest in the lanes: the 64 stored colours as four vectors of 16,
// their coordinates, and for each colour of the list in turn the lanes it
// is nearer to than every colour before it.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
part_nearest_in_lanes(int r0, int g0, int b0, const uint8_t* list, int count, uint8_t* nearest) {
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i green = _mm512_add_epi32(_mm512_set1_epi32(g0), _mm512_srli_epi32(lane, 2));
  const __m512i blue = _mm512_add_epi32(_mm512_set1_epi32(b0), _mm512_and_si512(lane, _mm512_set1_epi32(3)));
  for (int q = 0; q < 4; ++q) {
    const __m512i levels[3] = {_mm512_set1_epi32(r0 + q), green, blue};
    __m512i p[3];
    if (state.distance == PaletteDistance::oklab)
      lab_of_levels(_mm512_or_si512(_mm512_or_si512(levels[0], _mm512_slli_epi32(levels[1], 8)),
                                    _mm512_slli_epi32(levels[2], 16)),
                    p);
    else
      for (int c = 0; c < 3; ++c) p[c] = levels[c];
    __m512i least = _mm512_set1_epi32(INT32_MAX);
    __m512i best = _mm512_setzero_si512();
    for (int k = 0; k < count; ++k) {
      const OkLab& c = state.labs[list[k]];
      const __m512i dl = _mm512_sub_epi32(p[0], _mm512_set1_epi32(c.l));
      const __m512i da = _mm512_sub_epi32(p[1], _mm512_set1_epi32(c.a));
      const __m512i db = _mm512_sub_epi32(p[2], _mm512_set1_epi32(c.b));
      const __m512i d = _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(dl, dl), _mm512_mullo_epi32(da, da)),
                                         _mm512_mullo_epi32(db, db));
      const __mmask16 nearer = _mm512_cmplt_epi32_mask(d, least);
      least = _mm512_mask_mov_epi32(least, nearer, d);
      best = _mm512_mask_mov_epi32(best, nearer, _mm512_set1_epi32(list[k]));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(nearest + 16 * q), _mm512_cvtepi32_epi8(best));
  }
}

// Where each byte of 16 words comes from in 48 bytes of packed triples:
// word j takes the triple of pixel j (its fourth byte the next one's red,
// which nothing reads).
struct TripleWords {
  alignas(64) uint8_t from[64];
};
constexpr TripleWords make_triple_words() {
  TripleWords t{};
  for (int j = 0; j < 16; ++j)
    for (int b = 0; b < 4; ++b) t.from[4 * j + b] = static_cast<uint8_t>(3 * j + b);
  return t;
}
constexpr TripleWords triple_words = make_triple_words();

// The pixels of the next 16 steps of the rows, from step t0: word k of
// pixels[j] is the triple of row k at column t0 + j - lag k, 0 off the
// picture or past the group. Each row's 16 pixels are read at once (only
// the bytes on the picture), then turned: four rounds that interleave word
// by word the rows i and i + 8 turn a 16 x 16 tile of words.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void
next_pixels(__m512i* pixels, const uint8_t* rgb, int32_t stride, int count, int t0, int width, int lag) {
  const __m512i spread = _mm512_load_si512(triple_words.from);
  for (int k = 0; k < 16; ++k) {
    const int x0 = t0 - lag * k;
    const int first = std::max(0, -x0);
    const int last = std::min(16, width - x0);
    if (k >= count || first >= last) {
      pixels[k] = _mm512_setzero_si512();
      continue;
    }
    // The bytes of pixels first .. last - 1 of the 16; the address is made
    // as a number, since it may lie before the row, where nothing is read.
    const uint64_t bytes = ((uint64_t{1} << 3 * (last - first)) - 1) << 3 * first;
    const auto at = reinterpret_cast<uintptr_t>(rgb) + static_cast<uintptr_t>(static_cast<intptr_t>(k) * stride) +
                    static_cast<uintptr_t>(static_cast<intptr_t>(3 * x0));
    pixels[k] = _mm512_permutexvar_epi8(spread, _mm512_maskz_loadu_epi8(bytes, reinterpret_cast<const void*>(at)));
  }
  const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i high = _mm512_add_epi32(low, _mm512_set1_epi32(8));
  for (int round = 0; round < 4; ++round) {
    __m512i turned[16];
    for (int i = 0; i < 8; ++i) {
      turned[2 * i] = _mm512_permutex2var_epi32(pixels[i], low, pixels[i + 8]);
      turned[2 * i + 1] = _mm512_permutex2var_epi32(pixels[i], high, pixels[i + 8]);
    }
    for (int i = 0; i < 16; ++i) pixels[i] = turned[i];
  }
}

// The nearest colour in every lane of `lanes` of the levels `bytes` (red,
// green and blue; `packed` the same as the three low bytes of a word): by
// OKLab or the stored values, each colour's distance (Colors of them) or
// through the grid (Colors 0).
template <bool Oklab, int Colors> __attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i
nearest_in_lanes(const __m512i* bytes, __m512i packed, __mmask16 lanes) {
  if constexpr (Colors == 0) return nearest_by_grid(bytes, lanes);
  __m512i p[3];
  if constexpr (Oklab)
    lab_of_levels(packed, p);
  else
    for (int c = 0; c < 3; ++c) p[c] = bytes[c];
  const __m512i first_two = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi32(p[0], 2), _mm512_set1_epi32(0xFFFF)),
                                            _mm512_slli_epi32(p[1], 18));
  const __m512i third = _mm512_slli_epi32(p[2], 2);
  return nearest_of_few<Colors>(first_two, third);
}

// The levels of three vectors as the three low bytes of each lane's word.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i packed_levels(const __m512i* bytes) {
  return _mm512_or_si512(_mm512_or_si512(bytes[0], _mm512_slli_epi32(bytes[1], 8)), _mm512_slli_epi32(bytes[2], 16));
}

// What a step of the lanes needs to know about the run: in linear light the
// values are the levels' linear_of, the colour is chosen for the levels
// nearest to the wanted values (encode_linear), and the levels of the
// colours are linear.
struct LaneRun {
  bool linear;
  __m512i full_scale;
  const int32_t (*few_levels)[lane_colors_most];
};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline LaneRun lane_run() {
  const bool linear = state.linear;
  return {linear, _mm512_set1_epi32(linear ? linear_full_scale : 255),
          linear ? lane_colors.linear_levels : lane_colors.levels};
}

// One step of every lane: the pixels' values (packed triples) plus the
// error that reaches them, clamped to the scale, their colours (to
// `index`), and the residuals (0 in a lane off the picture, `active`
// clear).
template <bool Oklab, int Colors> __attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void
choose_in_lanes(const LaneRun& run, __m512i pixel, const __m512i* error, __mmask16 active, __m512i& index,
                __m512i* residual) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i top = _mm512_set1_epi32(255);
  __m512i value[3];
  if (run.linear)
    linear_lanes(pixel, value);
  else
    for (int c = 0; c < 3; ++c)
      value[c] = _mm512_and_si512(_mm512_srli_epi32(pixel, static_cast<unsigned>(8 * c)), top);
  __m512i wanted[3], nearest_to[3];
  for (int c = 0; c < 3; ++c) {
    wanted[c] = _mm512_min_epi32(_mm512_max_epi32(_mm512_add_epi32(value[c], error[c]), zero), run.full_scale);
    nearest_to[c] =
        run.linear ? _mm512_and_si512(_mm512_i32gather_epi32(wanted[c], state.encoded.data(), 1), top) : wanted[c];
  }
  index = nearest_in_lanes<Oklab, Colors>(nearest_to, packed_levels(nearest_to), active);
  __m512i chosen_levels = zero;
  if (Colors == 0 && !run.linear)
    chosen_levels = word_of_256(lane_colors.packed_levels, index);
  for (int c = 0; c < 3; ++c) {
    const __m512i chosen = Colors > 0 ? _mm512_permutexvar_epi32(index, _mm512_load_si512(run.few_levels[c]))
                           : run.linear
                               ? word_of_256(lane_colors.all_linear_levels[c], index)
                               : _mm512_and_si512(_mm512_srli_epi32(chosen_levels, static_cast<unsigned>(8 * c)), top);
    residual[c] = _mm512_maskz_sub_epi32(active, wanted[c], chosen);
  }
}

// trunc(r x Weight / 16) in each 16-bit half, from |r| and the halves
// where r < 0.
template <int Weight> __attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i
half_share_of(__m512i magnitude, __mmask32 negative) {
  const __m512i m = _mm512_srli_epi16(_mm512_mullo_epi16(magnitude, _mm512_set1_epi16(Weight)), 4);
  return _mm512_mask_sub_epi16(m, negative, _mm512_setzero_si512(), m);
}

// The `count` rows (1 .. 16) of the group whose row k has its packed
// triples at rgb + k * stride (one spare byte after the last), row k in
// lane k, by Floyd-Steinberg in stored values; the index of row k at
// column x goes to step_indices[16 (x + 2k) + k]. Colors is the palette's
// size (see with_lane_build). The first row takes the shares of the row
// before the group. The components go in 16-bit halves: red and green as
// the low and high half of one word a lane, blue as the low half of
// another (every value of the chain, from -510 to 510, fits), so that
// their steps take two vectors where they would take three. The share row
// of the run holds the two words of each column.
template <bool Oklab, int Colors> __attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
diffuse_rows_in_halves(const uint8_t* rgb, int32_t stride, int count, int width) {
  static_assert(max_palette_rows == 16, "a row a lane of one vector");
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i top = _mm512_set1_epi32(255);
  const __m512i tops = _mm512_set1_epi16(255);
  const __m512i columns = _mm512_set1_epi32(width);
  __m512i column = _mm512_sub_epi32(zero, _mm512_slli_epi32(lane, 1));
  const auto rows = static_cast<__mmask16>((1u << count) - 1);
  // Per word (red and green, blue): the left share and the shares the row
  // below takes at the next three steps.
  __m512i left[2], below[2][3];
  for (int w = 0; w < 2; ++w) left[w] = below[w][0] = below[w][1] = below[w][2] = zero;
  const auto last_lane = static_cast<__mmask16>(1u << (count - 1));
  int32_t* const shares[2] = {state.next_row_shares.data(), state.next_row_shares.data() + width};
  const __m512i few_red_green = _mm512_or_si512(_mm512_load_si512(lane_colors.levels[0]),
                                                _mm512_slli_epi32(_mm512_load_si512(lane_colors.levels[1]), 16));
  const __m512i few_blue = _mm512_load_si512(lane_colors.levels[2]);
  uint8_t* out = state.step_indices.data();
  __m512i pixels[16];
  for (int t = 0; t < width + 2 * count; ++t) {
    const __mmask16 active = _mm512_cmplt_epu32_mask(column, columns) & rows;
    if (t % 16 == 0) next_pixels(pixels, rgb, stride, count, t, width, 2);
    const __m512i pixel = pixels[t % 16];
    // The pixel's red and green, and blue, as halves.
    const __m512i value[2] = {
        _mm512_or_si512(_mm512_and_si512(pixel, top),
                        _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(pixel, 8), top), 16)),
        _mm512_and_si512(_mm512_srli_epi32(pixel, 16), top)};
    __m512i wanted[2], handed[2];
    for (int w = 0; w < 2; ++w) {
      handed[w] = below[w][0];
      const __m512i from_above = _mm512_alignr_epi32(handed[w], _mm512_set1_epi32(t < width ? shares[w][t] : 0), 15);
      wanted[w] = _mm512_min_epi16(
          _mm512_max_epi16(_mm512_add_epi16(_mm512_add_epi16(value[w], from_above), left[w]), zero), tops);
    }
    // The levels as the bytes of a word: red, then green, then blue.
    const __m512i levels =
        _mm512_or_si512(_mm512_or_si512(_mm512_and_si512(wanted[0], top), _mm512_srli_epi32(wanted[0], 8)),
                        _mm512_slli_epi32(wanted[1], 16));
    const __m512i bytes[3] = {_mm512_and_si512(wanted[0], _mm512_set1_epi32(0xFFFF)), _mm512_srli_epi32(wanted[0], 16),
                              wanted[1]};
    const __m512i index = nearest_in_lanes<Oklab, Colors>(bytes, levels, active);
    __m512i chosen[2];
    if constexpr (Colors > 0) {
      chosen[0] = _mm512_permutexvar_epi32(index, few_red_green);
      chosen[1] = _mm512_permutexvar_epi32(index, few_blue);
    } else {
      const __m512i packed = word_of_256(lane_colors.packed_levels, index);
      chosen[0] = _mm512_or_si512(_mm512_and_si512(packed, top),
                                  _mm512_slli_epi32(_mm512_and_si512(packed, _mm512_set1_epi32(0xFF00)), 8));
      chosen[1] = _mm512_and_si512(_mm512_srli_epi32(packed, 16), top);
    }
    for (int w = 0; w < 2; ++w) {
      // A lane off the picture leaves no residual.
      const __m512i r = _mm512_maskz_mov_epi32(active, _mm512_sub_epi16(wanted[w], chosen[w]));
      const __m512i magnitude = _mm512_abs_epi16(r);
      const __mmask32 negative = _mm512_movepi16_mask(r);
      // The kernel's shares: 7/16 right, then 3/16, 5/16 and 1/16 below,
      // left to right, each the difference of running truncated sums.
      const __m512i s7 = half_share_of<7>(magnitude, negative);
      const __m512i s10 = half_share_of<10>(magnitude, negative);
      const __m512i s15 = half_share_of<15>(magnitude, negative);
      left[w] = s7;
      below[w][0] = _mm512_add_epi16(below[w][1], _mm512_sub_epi16(s10, s7));
      below[w][1] = _mm512_add_epi16(below[w][2], _mm512_sub_epi16(s15, s10));
      below[w][2] = _mm512_sub_epi16(r, s15);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + max_palette_rows * static_cast<size_t>(t)),
                     _mm512_cvtepi32_epi8(index));
    // The last row's shares, for the row after the group: the row below
    // lane k at step t works on column t - 2 (k + 1). They overwrite
    // columns the first lane has passed. Only the last lane's word is
    // stored, where lane k's would be stored k words before it (the address
    // made as a number: it may lie before the row, where nothing is
    // written).
    const int x = t - 2 * count;
    if (x >= 0 && x < width)
      for (int w = 0; w < 2; ++w)
        _mm512_mask_storeu_epi32(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(shares[w] + x) -
                                                         sizeof(int32_t) * static_cast<uintptr_t>(count - 1)),
                                 last_lane, handed[w]);
    column = _mm512_add_epi32(column, _mm512_set1_epi32(1));
  }
}

// The steps by which each row of a kernel's lanes follows the one above:
// enough that every row a tap reaches has passed, one step or more before,
// the column whose share it takes.
constexpr int kernel_lag(const KernelWeights& k) {
  int lag = 1;
  for (int i = 0; i < k.count; ++i) {
    // A tap dy rows down reaches the row dy lanes on, dx columns across:
    // there, dy * lag + dx steps later.
    const KernelTap& t = k.taps[i];
    while (t.dy > 0 && t.dy * lag + t.dx < 1) ++lag;
  }
  return lag;
}
static_assert(kernel_lag(kernel_weights[0]) == 2, "Floyd-Steinberg's rows two steps apart");
constexpr bool lags_fit_the_rings() {
  for (const KernelWeights& k : kernel_weights)
    for (int i = 0; i < k.count; ++i)
      if (k.taps[i].dy * kernel_lag(k) + k.taps[i].dx >= 16 || kernel_lag(k) > 3) return false;
  return true;
}
static_assert(lags_fit_the_rings(), "every share waits less than 16 steps");

// trunc(m x c / d) for the magnitudes m of the lanes, m x c below 2^23 (m
// at most 65535, c at most 100): a shift for a power of two, else the float
// quotient, exact in its product and at most one off, put right by the
// products (every one exact in 32 bits).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i quotient(__m512i m, int32_t c, int32_t d) {
  const __m512i product = _mm512_mullo_epi32(m, _mm512_set1_epi32(c));
  if ((d & (d - 1)) == 0)
    return _mm512_srli_epi32(product, static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(d))));
  __m512i q =
      _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(product), _mm512_set1_ps(1.0f / static_cast<float>(d))));
  const __m512i divisor = _mm512_set1_epi32(d);
  const __m512i one = _mm512_set1_epi32(1);
  q = _mm512_mask_sub_epi32(q, _mm512_cmpgt_epi32_mask(_mm512_mullo_epi32(q, divisor), product), q, one);
  q = _mm512_mask_add_epi32(q, _mm512_cmple_epi32_mask(_mm512_mullo_epi32(_mm512_add_epi32(q, one), divisor), product),
                            q, one);
  return q;
}

// The same rows by any kernel (see KernelDiffuser): each row `lag` steps
// behind the one above (kernel_lag). The shares that reach later steps wait
// in rings of 16 steps, by the rows down that they go (0, 1 or 2), and
// those for the next group's first two rows in the run's share rows: the
// next row's from the last row, and from the last two rows for the two
// rows after it.
template <bool Oklab, int Colors> __attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
diffuse_kernel_rows_in_lanes(const uint8_t* rgb, int32_t stride, int count, int width) {
  const KernelWeights& k = kernel_weights[state.kernel];
  const int lag = state.lag;
  const int32_t strength = state.strength;
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i zero = _mm512_setzero_si512();
  const LaneRun run = lane_run();
  const __m512i columns = _mm512_set1_epi32(width);
  __m512i column = _mm512_sub_epi32(zero, _mm512_mullo_epi32(lane, _mm512_set1_epi32(lag)));
  const auto rows = static_cast<__mmask16>((1u << count) - 1);
  __m512i waiting[3][3][16]; // [rows down][component][step % 16]
  for (auto& by_rows : waiting)
    for (auto& by_component : by_rows)
      for (__m512i& v : by_component) v = zero;
  const size_t plane = static_cast<size_t>(width);
  int32_t* const next = state.next_row_shares.data(); // from the last row, for the next
  int32_t* const second = next + 3 * plane;           // from the last but one, for the next
  int32_t* const second_next = second + 3 * plane;    // from the last, for the one after the next
  const __m512i from_last = _mm512_set1_epi32(16 + count - 1);
  const __m512i from_last_but_one = _mm512_set1_epi32(16 + count - 2);
  uint8_t* out = state.step_indices.data();
  __m512i pixels[16];
  const int steps = width + lag * (count + 1);
  for (int t = 0; t < steps; ++t) {
    const int slot = t % 16;
    const __mmask16 active = _mm512_cmplt_epu32_mask(column, columns) & rows;
    if (slot == 0) next_pixels(pixels, rgb, stride, count, t, width, lag);
    __m512i error[3], one_down[3], two_down[3];
    for (int c = 0; c < 3; ++c) {
      const size_t at = static_cast<size_t>(c) * plane;
      // The share rows of the group before: lane 0 at column t, lane 1 at t
      // - lag.
      const __m512i insert_one = _mm512_set1_epi32(t < width ? next[at + static_cast<size_t>(t)] : 0);
      const __m512i insert_two =
          _mm512_mask_set1_epi32(_mm512_set1_epi32(t < width ? second[at + static_cast<size_t>(t)] : 0), 0x8000,
                                 t >= lag && t - lag < width ? second_next[at + static_cast<size_t>(t - lag)] : 0);
      one_down[c] = waiting[1][c][slot];
      two_down[c] = waiting[2][c][slot];
      error[c] =
          _mm512_add_epi32(_mm512_add_epi32(waiting[0][c][slot], _mm512_alignr_epi32(one_down[c], insert_one, 15)),
                           _mm512_alignr_epi32(two_down[c], insert_two, 14));
      // The shares for the next group's rows, from the concatenation of
      // the inserts and this step's shares.
      const int x = t - lag * count;
      if (x >= 0 && x < width) {
        next[at + static_cast<size_t>(x)] =
            _mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_permutex2var_epi32(insert_one, from_last, one_down[c])));
        second[at + static_cast<size_t>(x)] = _mm_cvtsi128_si32(
            _mm512_castsi512_si128(_mm512_permutex2var_epi32(insert_two, from_last_but_one, two_down[c])));
      }
      if (x - lag >= 0 && x - lag < width)
        second_next[at + static_cast<size_t>(x - lag)] =
            _mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_permutex2var_epi32(insert_two, from_last, two_down[c])));
      for (auto& by_rows : waiting) by_rows[c][slot] = zero;
    }
    __m512i index, r[3];
    choose_in_lanes<Oklab, Colors>(run, pixels[slot], error, active, index, r);
    for (int c = 0; c < 3; ++c) {
      // The share of the residual diffused: trunc(r x strength / 100).
      const __m512i whole = _mm512_abs_epi32(r[c]);
      const __m512i magnitude = strength == 100 ? whole : quotient(whole, strength, 100);
      const __mmask16 negative = _mm512_cmplt_epi32_mask(r[c], zero);
      __m512i given = zero;
      int32_t cumulative = 0;
      for (int i = 0; i < k.count; ++i) {
        const KernelTap& tap = k.taps[i];
        cumulative += tap.weight;
        const __m512i m = quotient(magnitude, cumulative, k.divisor);
        const __m512i upto = _mm512_mask_sub_epi32(m, negative, zero, m);
        const int when = (t + tap.dy * lag + tap.dx) % 16;
        waiting[tap.dy][c][when] = _mm512_add_epi32(waiting[tap.dy][c][when], _mm512_sub_epi32(upto, given));
        given = upto;
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + max_palette_rows * static_cast<size_t>(t)),
                     _mm512_cvtepi32_epi8(index));
    column = _mm512_add_epi32(column, _mm512_set1_epi32(1));
  }
}

// The indices of the steps into the rows: tiles of 16 steps by the 16
// lanes turned, each row of a tile 16 consecutive columns of one row, from
// column t0 - lag k of row k. Four rounds that interleave row i with row i
// + 8 turn a 16 x 16 tile of bytes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void unskew_indices(uint8_t* const* indices, int count,
                                                                           int width, int lag) {
  const uint8_t* by_step = state.step_indices.data();
  for (int t0 = 0; t0 < width + lag * count; t0 += 16) {
    __m128i tile[16], turned[16];
    for (int j = 0; j < 16; ++j)
      tile[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(by_step + 16 * static_cast<size_t>(t0 + j)));
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 8; ++i) {
        turned[2 * i] = _mm_unpacklo_epi8(tile[i], tile[i + 8]);
        turned[2 * i + 1] = _mm_unpackhi_epi8(tile[i], tile[i + 8]);
      }
      for (int i = 0; i < 16; ++i) tile[i] = turned[i];
    }
    for (int k = 0; k < count; ++k) {
      const int x0 = t0 - lag * k;
      if (x0 >= 0 && x0 + 16 <= width) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(indices[k] + x0), tile[k]);
        continue;
      }
      alignas(16) uint8_t bytes[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(bytes), tile[k]);
      for (int j = 0; j < 16; ++j)
        if (x0 + j >= 0 && x0 + j < width) indices[k][x0 + j] = bytes[j];
    }
  }
}

// Calls f(oklab, colors) with the distance and the palette's size as
// constants: up to 16 colours each by its distance, as many as the next
// power of two (the colours past the palette repeat its last, and never
// win, having higher indices); more (colors 0) through the grid, whose
// answers hold the distance already.
template <typename F> void with_lane_build(F f) {
  const int colors = state.palette->count;
  if (colors > lane_colors_most) {
    f(std::false_type{}, std::integral_constant<int, 0>{});
    return;
  }
  const auto by_colors = [&](auto oklab) {
    if (colors > 8)
      f(oklab, std::integral_constant<int, lane_colors_most>{});
    else if (colors > 4)
      f(oklab, std::integral_constant<int, 8>{});
    else if (colors > 2)
      f(oklab, std::integral_constant<int, 4>{});
    else
      f(oklab, std::integral_constant<int, 2>{});
  };
  if (state.distance == PaletteDistance::oklab)
    by_colors(std::true_type{});
  else
    by_colors(std::false_type{});
}

// The nearest colour of n pixels (packed triples), 16 a vector, each moved
// first by the screen's offset of its column in `offsets` when it is not
// null (offsets[i] for pixel i; as many as the pixels, and 15 more).
template <bool Oklab, int Colors> __attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
nearest_of_span(const uint8_t* rgb, uint8_t* indices, const int32_t* offsets, int n) {
  const __m512i spread = _mm512_load_si512(triple_words.from);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i top = _mm512_set1_epi32(255);
  for (int i = 0; i < n; i += 16) {
    const int m = std::min(16, n - i);
    const auto lanes = static_cast<__mmask16>((1u << m) - 1);
    const __m512i pixel =
        _mm512_permutexvar_epi8(spread, _mm512_maskz_loadu_epi8((uint64_t{1} << 3 * m) - 1, rgb + 3 * i));
    const __m512i offset = offsets != nullptr ? _mm512_loadu_si512(offsets + i) : zero;
    __m512i wanted[3];
    for (int c = 0; c < 3; ++c)
      wanted[c] = _mm512_min_epi32(
          _mm512_max_epi32(
              _mm512_add_epi32(_mm512_and_si512(_mm512_srli_epi32(pixel, static_cast<unsigned>(8 * c)), top), offset),
              zero),
          top);
    const __m512i index = nearest_in_lanes<Oklab, Colors>(wanted, packed_levels(wanted), lanes);
    _mm512_mask_storeu_epi8(indices + i, lanes, _mm512_castsi128_si512(_mm512_cvtepi32_epi8(index)));
  }
}
#endif

uint8_t clamp_level(int32_t v) { return static_cast<uint8_t>(clamp_to(v, 255)); }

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
void prepare_offsets(const std::vector<int>& order, int side) {
  const int n = side * side;
  int step = palette_spacing(*state.palette);
  while (step > 0 && !step_keeps_colors(n, step)) --step;
  state.offsets.assign(static_cast<size_t>(n), 0);
  for (int t = 0; t < n; ++t)
    state.offsets[static_cast<size_t>(order[static_cast<size_t>(t)])] = screen_offset(t, n, step);
  state.side = side;
}

void prepare_screen(const uint8_t* screen, int side) {
  const int n = side * side;
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [screen](int a, int b) { return screen[a] < screen[b]; });
  prepare_offsets(order, side);
}

// A screen given by the rank of each position.
void prepare_ranked_screen(const uint16_t* ranks, int side) {
  std::vector<int> order(static_cast<size_t>(side) * static_cast<size_t>(side));
  for (size_t i = 0; i < order.size(); ++i) order[ranks[i]] = static_cast<int>(i);
  prepare_offsets(order, side);
}

// part_nearest in loops that the compiler makes vector code of: each
// colour's responses from a sum of one product for each channel, their Lab
// (in 32-bit products that may wrap, as in lab_of_levels), then each colour
// of the list against all 64 at once.
[[gnu::always_inline]] inline void part_nearest_in_loops_body(int r0, int g0, int b0, const uint8_t* list, int count,
                                                              uint8_t* nearest) {
  constexpr int side = 1 << (cell_shift - 1);
  constexpr int n = side * side * side;
  alignas(64) int32_t p[3][n];
  if (state.distance == PaletteDistance::oklab) {
    const int low[3] = {r0, g0, b0};
    int32_t term[3][3][side];
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < side; ++i) term[k][c][i] = lms_matrix[k][c] * linear_of(static_cast<uint8_t>(low[c] + i));
    alignas(64) uint32_t q[3][n];
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < n; ++i)
        q[k][i] = state.cube_root[static_cast<size_t>(
            (term[k][0][i / (side * side)] + term[k][1][i / side % side] + term[k][2][i % side]) >> 14)];
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < n; ++i)
        p[k][i] = static_cast<int32_t>(static_cast<uint32_t>(lab_matrix[k][0]) * q[0][i] +
                                       static_cast<uint32_t>(lab_matrix[k][1]) * q[1][i] +
                                       static_cast<uint32_t>(lab_matrix[k][2]) * q[2][i]) >>
                  18;
  } else {
    for (int i = 0; i < n; ++i) {
      p[0][i] = r0 + i / (side * side);
      p[1][i] = g0 + i / side % side;
      p[2][i] = b0 + i % side;
    }
  }
  alignas(64) int32_t least[n];
  alignas(64) int32_t best[n];
  for (int i = 0; i < n; ++i) least[i] = INT32_MAX, best[i] = 0;
  for (int k = 0; k < count; ++k) {
    const OkLab& c = state.labs[list[k]];
    const int32_t index = list[k];
    for (int i = 0; i < n; ++i) {
      const int32_t d = squared(p[0][i] - c.l) + squared(p[1][i] - c.a) + squared(p[2][i] - c.b);
      best[i] = d < least[i] ? index : best[i];
      least[i] = d < least[i] ? d : least[i];
    }
  }
  for (int i = 0; i < n; ++i) nearest[i] = static_cast<uint8_t>(best[i]);
}

RASTREL_DISPATCHED("arch=x86-64-v3", cpu_has_x86_64_v3, void, part_nearest_in_loops,
                   (int r0, int g0, int b0, const uint8_t* list, int count, uint8_t* nearest),
                   (r0, g0, b0, list, count, nearest))

void part_nearest(int r0, int g0, int b0, const uint8_t* list, int count, uint8_t* nearest) {
#ifdef RASTREL_PALETTE_LANES
  if (cpu_has_avx512_vbmi()) {
    part_nearest_in_lanes(r0, g0, b0, list, count, nearest);
    return;
  }
#endif
  part_nearest_in_loops(r0, g0, b0, list, count, nearest);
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

void start_palette_map(const Palette& p, PaletteDistance distance, const HalftoneSettings& h, int width) {
  state.rows_at_once = false;
  state.span_lanes = false;
  state.palette = &p;
  state.distance = distance;
  state.cube_root = cube_root_table();
  for (int i = 0; i < p.count; ++i)
    state.labs[static_cast<size_t>(i)] = coordinates_of(p.colors[static_cast<size_t>(i)], distance);
  state.cells.assign(cell_count, 0);
  state.blocks.assign(block_count, 0);
  // The grid's tables grow as pixels reach cells and parts, never past
  // these sizes: reserved whole, they take memory only as they fill, and
  // never move.
  state.parts.reserve(size_t{cell_count} * (parts_per_cell + 1));
  state.candidates.reserve(size_t{cell_count + block_count} * (max_palette_colors + 1));
  state.answers.reserve(size_t{cell_count} * parts_per_cell * 2 * parts_per_cell * parts_per_cell + 1 + answer_slack);
  state.parts.clear();
  state.candidates.clear();
  // Place 0 stays unused: an entry of 0 is a part not filled yet.
  state.answers.assign(1 + answer_slack, 0);
  for (int i = 0; i < p.count; ++i) {
    const RgbPixel& c = p.colors[static_cast<size_t>(i)];
    state.levels[static_cast<size_t>(i)] = h.linear
                                               ? std::array<int32_t, 3>{linear_of(c.r), linear_of(c.g), linear_of(c.b)}
                                               : std::array<int32_t, 3>{c.r, c.g, c.b};
  }
  // Before any colour is looked up: the parts of the grid are filled in
  // the lanes.
  prepare_lane_colors();
  state.width = width;
  const DitherMethod m = h.method;
  if (m == DITHER_TH) {
    state.mapping = PaletteMapping::nearest;
  } else if (diffuses(m)) {
    // Plain ed is the zero-seeded Floyd-Steinberg kernel here.
    state.mapping = PaletteMapping::diffusion;
    state.linear = h.linear;
    state.values.assign(3 * static_cast<size_t>(width), 0);
    const int32_t full_scale = h.linear ? linear_full_scale : 255;
    state.diffuser.start(m == DITHER_ED ? 0 : m - DITHER_FS, width, {h.serpentine, h.strength}, full_scale, 1);
#ifdef RASTREL_PALETTE_LANES
    state.rows_at_once = !h.serpentine && cpu_has_avx512_vbmi();
    state.kernel = m == DITHER_ED ? 0 : m - DITHER_FS;
    state.strength = h.strength;
    state.lag = kernel_lag(kernel_weights[state.kernel]);
#endif
    if (state.rows_at_once && h.linear) {
      state.encoded.assign(linear_full_scale + 4, 0);
      for (int32_t v = 0; v <= linear_full_scale; ++v) state.encoded[static_cast<size_t>(v)] = encode_linear(v);
    }
    if (state.rows_at_once) {
      // The share rows: two words a column for Floyd-Steinberg in stored
      // values, else three rows of three components.
      state.next_row_shares.assign((rows_in_halves() ? 2 : 9) * static_cast<size_t>(width), 0);
      // The steps of a group, and those that the last tile reads past them.
      state.step_indices.assign(max_palette_rows * (static_cast<size_t>(width) + 3 * (max_palette_rows + 1) + 16), 0);
    }
  } else {
    state.mapping = PaletteMapping::screen;
    int side = 0;
    const uint16_t* ranks = screen_ranks(m, &side);
    if (ranks != nullptr) {
      prepare_ranked_screen(ranks, side);
    } else {
      switch (m) {
      case DITHER_C3: prepare_screen(c3_screen.data(), 6); break;
      case DITHER_C4: prepare_screen(c4_screen.data(), 8); break;
      case DITHER_C6: prepare_screen(c6_screen.data(), 12); break;
      case DITHER_C8: prepare_screen(c8_screen.data(), 16); break;
      default: prepare_screen(dt_screen.data(), 8); break;
      }
    }
  }
#ifdef RASTREL_PALETTE_LANES
  // Without a chain from pixel to pixel, 16 pixels of a span at a time.
  if (state.mapping != PaletteMapping::diffusion && cpu_has_avx512_vbmi()) {
    state.span_lanes = true;
  }
#endif
}

int nearest_color(RgbPixel c) { return nearest_of(c.r, c.g, c.b); }

void map_palette_span(const uint8_t* rgb, uint8_t* indices, int y, int x0, int n) {
#ifdef RASTREL_PALETTE_LANES
  if (state.mapping != PaletteMapping::diffusion && state.span_lanes) {
    // The screen's offsets of the span's columns, from the row's, repeated.
    const int32_t* offsets = nullptr;
    if (state.mapping == PaletteMapping::screen) {
      const int32_t* row = state.offsets.data() + (y % state.side) * state.side;
      state.span_offsets.resize(static_cast<size_t>(n) + 15);
      for (int i = 0; i < n + 15; ++i) state.span_offsets[static_cast<size_t>(i)] = row[(x0 + i) % state.side];
      offsets = state.span_offsets.data();
    }
    with_lane_build([&](auto oklab, auto colors) { nearest_of_span<oklab, colors>(rgb, indices, offsets, n); });
    return;
  }
#endif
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
    // The row is gathered span by span, then diffused whole.
    for (int i = 0; i < 3 * n; ++i) {
      const uint8_t v = rgb[i];
      state.values[3 * static_cast<size_t>(x0) + static_cast<size_t>(i)] = state.linear ? linear_of(v) : v;
    }
    if (x0 + n < state.width) return;
    if (state.linear)
      diffuse_palette_row<true>(indices - x0, y);
    else
      diffuse_palette_row<false>(indices - x0, y);
    return;
  }
  }
}

bool palette_map_is_linear() { return state.mapping == PaletteMapping::diffusion && state.linear; }

void map_palette_linear_row(const int32_t* linear, uint8_t* indices, int y) {
  std::copy(linear, linear + 3 * static_cast<size_t>(state.width), state.values.begin());
  diffuse_palette_row<true>(indices, y);
}

bool palette_map_takes_rows() { return state.rows_at_once; }

void map_palette_rows(const uint8_t* rgb, size_t stride, uint8_t* const* indices, int count) {
#ifdef RASTREL_PALETTE_LANES
  const int width = state.width;
  with_lane_build([&](auto oklab, auto colors) {
    if (rows_in_halves())
      diffuse_rows_in_halves<oklab, colors>(rgb, static_cast<int32_t>(stride), count, width);
    else
      diffuse_kernel_rows_in_lanes<oklab, colors>(rgb, static_cast<int32_t>(stride), count, width);
  });
  unskew_indices(indices, count, width, state.lag);
#else
  (void)rgb, (void)stride, (void)indices, (void)count;
#endif
}

} // namespace rastrel
