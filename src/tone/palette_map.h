// SPDX-License-Identifier: MIT
// Pictures onto a palette of up to 256 colours: the built-in palettes, the
// perceptual distance (OKLab from linear light, in integers), the nearest
// colour through a grid of cells with their candidate colours, and the rows
// mapped with error diffusion, an ordered screen or nearest colour only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/image.h"
#include "tone/halftone.h"

namespace rastrel {

inline constexpr int max_palette_colors = 256;

// Colours in table order: entry i is index i of the target.
struct Palette {
  int count = 0;
  std::array<RgbPixel, max_palette_colors> colors{};
};

// Appends `c` unless the palette holds it already (the first appearance
// keeps its place); false when the palette is full and `c` is new.
bool add_palette_color(Palette& p, RgbPixel c);

// The built-in palette of that name (bw, gray4, gray16, bwr, bwy, acep7,
// spectra6, web216); false for any other name.
bool builtin_palette(std::string_view name, Palette& out);

// Whether every colour has R = G = B.
bool palette_is_gray(const Palette& p);

// The step of an ordered screen onto the palette: the lower median, over
// the colours, of the largest channel difference to the nearest other
// colour (0 for one colour).
int palette_spacing(const Palette& p);

// OKLab of a stored sRGB colour, every component in units of 1/4096: the
// sRGB decoding to 16-bit linear light through a table, the LMS matrix and
// cube root and the Lab matrix in 14-bit fixed point, each step rounded
// down. White is (4096, 0, 0); every gray has a = b = 0.
struct OkLab {
  int32_t l = 0;
  int32_t a = 0;
  int32_t b = 0;
};
OkLab oklab_of(RgbPixel c);

// The squared OKLab distance of two colours.
inline int32_t lab_distance(const OkLab& p, const OkLab& q) {
  const int32_t dl = p.l - q.l;
  const int32_t da = p.a - q.a;
  const int32_t db = p.b - q.b;
  return dl * dl + da * da + db * db;
}

// What "nearest" means: the OKLab distance, or the distance of the stored
// values themselves (squared differences of R, G and B).
enum class PaletteDistance : int16_t { oklab, stored };

// A colour's coordinates in the space of a distance (lab_distance between
// them): its OKLab, or its stored values.
OkLab coordinates_of(RgbPixel c, PaletteDistance distance);

// The nearest colour by a search through every colour; the lowest index
// among equally near ones.
int nearest_by_search(const Palette& p, RgbPixel c, PaletteDistance distance);

// Readies the mapping of a run onto `p` (kept by reference) for rows
// `width` wide, by the method of `h`: th nearest colour only; ed and the
// kernels error diffusion (ed as the zero-seeded Floyd-Steinberg kernel),
// with h's serpentine, strength and linear light; the screens an ordered
// screen. The grid of cells is filled as pixels reach it.
void start_palette_map(const Palette& p, PaletteDistance distance, const HalftoneSettings& h, int width);

// The nearest colour, as nearest_by_search, through the grid.
int nearest_color(RgbPixel c);

// Pixels x0 .. x0 + n - 1 of target row y (`rgb` their packed triples) to
// palette indices. A row comes as one span or as consecutive ones from x0 =
// 0; rows come in order from y = 0.
void map_palette_span(const uint8_t* rgb, uint8_t* indices, int y, int x0, int n);

// The most rows that map_palette_rows takes at once.
inline constexpr int max_palette_rows = 32;

// Whether the run's mapping takes several rows at once (map_palette_rows):
// error diffusion by ed or fs, without serpentine rows or a strength, where
// the processor has AVX-512 (BW and VBMI). Such a run takes every row that
// way, but for rows of linear values (map_palette_linear_row).
bool palette_map_takes_rows();

// map_palette_span over the whole of the `count` consecutive rows that
// follow the rows mapped so far (count 1 .. max_palette_rows): row k has
// its packed triples at rgb + k * stride, with one spare byte after the
// last row, and its indices go to indices[k]. The same as one row after
// the other, but the rows run side by side, each two columns behind the
// one above it.
void map_palette_rows(const uint8_t* rgb, size_t stride, uint8_t* const* indices, int count);

// Whether the mapping diffuses in linear light, so that it can take a row
// as linear values (map_palette_linear_row).
bool palette_map_is_linear();

// A whole row for a mapping that diffuses in linear light, from its packed
// triples in linear light (0..linear_full_scale, as a filter averages them,
// not rounded to bytes first) instead of stored ones.
void map_palette_linear_row(const int32_t* linear, uint8_t* indices, int y);

} // namespace rastrel
