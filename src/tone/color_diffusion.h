// SPDX-License-Identifier: MIT
// Colour error diffusion onto the fixed 256-colour table of the colour GIF
// target: 2 bits of red, 4 of green, 2 of blue.
#pragma once

#include <cstdint>

#include "tone/halftone.h"

namespace rastrel {

// Colour error diffusion of pixels x0 .. x0 + n - 1 of target row y, in a
// row `width` wide: `rgb` holds their n packed triples, `indices` receives
// the index qR * 64 + qG * 4 + qB of each. A row may come as one span or as
// several consecutive ones; the span at x0 = 0 starts the row. Rows come in
// order from y = 0, which seeds the three diffusers (red, green, blue, in
// this order).
void diffuse_color_span(const uint8_t* rgb, uint8_t* indices, int y, int x0, int n, int width);

// The most rows that colour error diffusion takes at once.
inline constexpr int max_color_rows = 4;

// diffuse_color_span over the whole of the `count` consecutive rows y .. y +
// count - 1 (count 1 .. max_color_rows), rgb[k] and indices[k] for row y +
// k: the same as one row after the other, but the rows run as a wavefront,
// each a few blocks of columns behind the one above it, so that their
// chains of residuals overlap.
void diffuse_color_rows(const uint8_t* const* rgb, uint8_t* const* indices, int y, int count, int width);

// The most rows that colour error diffusion in linear light takes at once.
inline constexpr int max_linear_color_rows = 16;

// diffuse_color_rows in linear light (count 1 .. max_linear_color_rows), as
// diffuse_color_row gives it for ed (or any method but a kernel) with
// -linear alone: planes[k] holds row k's components decoded by linear_of,
// a plane of `width` values each (red, green, blue: see
// linear_planes_row); the noise times 257, the levels in linear light.
void diffuse_linear_color_rows(const uint16_t* const* planes, uint8_t* const* indices, int y, int count, int width);

// The same table by the settings' kernel (any other method counts as ed,
// as on diffuse_color_span), serpentine scanning, strength and linear
// light: a whole row of `width` packed triples at a time, rows in order
// from y = 0. Each component takes the level nearest to its wanted value
// (the higher on a tie) among its levels q x 255 / levels (red and blue
// 0..3, green 0..15), in linear light their linear_of values.
void diffuse_color_row(const uint8_t* rgb, uint8_t* indices, int y, int width, const HalftoneSettings& h);

// diffuse_color_row from the components already on its working scale: 0..255,
// or, with h.linear, linear light 0..linear_full_scale (as a filter
// averages them, not rounded to bytes first). A run takes one of the two.
void diffuse_color_values(const int32_t* values, uint8_t* indices, int y, int width, const HalftoneSettings& h);

} // namespace rastrel
