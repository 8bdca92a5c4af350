// SPDX-License-Identifier: MIT
// Nearest-neighbour sampling of one source row into a row of the target
// width, shared by the readers. A file row holds `layout.left` pixels,
// `layout.width` kept pixels and `layout.right` pixels, in that order;
// target column x shows kept pixel x * (width - 1) / (target_width - 1).
// Gray and RGB samples pass through the tone table, two-level pixels take
// the output levels of bilevel_level, palette indices pass unchanged.
#pragma once

#include <cstdint>

#include "core/image.h"
#include "core/sampling.h"

namespace rastrel {

// One byte a pixel. Gives the row: `dest`, or, where the samples stand as
// they are in the file row, the kept part of `file_row` itself.
const uint8_t* sample_gray_row(const uint8_t* file_row, const RowLayout& layout, uint8_t* dest);

// Packed triples; gives the row as sample_gray_row does.
const uint8_t* sample_rgb_row(const uint8_t* file_row, const RowLayout& layout, uint8_t* dest);

// Pixels packed eight to a byte, most significant bit first; a set bit is
// white when `set_bit_white`, else black.
void sample_bit_row(const uint8_t* file_row, const RowLayout& layout, uint8_t* dest, bool set_bit_white);

inline void store_pixel(uint8_t* dest, int32_t x, uint8_t value) { dest[x] = value; }
inline void store_pixel(uint8_t* dest, int32_t x, RgbPixel p) {
  dest[3 * x] = p.r;
  dest[3 * x + 1] = p.g;
  dest[3 * x + 2] = p.b;
}

// For sources read a pixel at a time: calls `next_pixel` once for every
// pixel of the file row, margins included, in file order, and stores the
// pixel (a byte, or an RgbPixel as a triple) that each target column shows.
template <typename NextPixel> void sample_pixels(const RowLayout& layout, uint8_t* dest, NextPixel next_pixel) {
  for (int32_t i = 0; i < layout.left; ++i) next_pixel();
  int32_t read = 0;
  decltype(next_pixel()) last{};
  SampleStep step = start_sampling(layout.width, layout.target_width);
  for (int32_t x = 0; x < layout.target_width; ++x, next_sample(step)) {
    for (; read <= step.source; ++read) last = next_pixel();
    store_pixel(dest, x, last);
  }
  // A target one column wide shows only column 0; the rest of the row must
  // still be consumed.
  for (; read < layout.width; ++read) next_pixel();
  for (int32_t i = 0; i < layout.right; ++i) next_pixel();
}

} // namespace rastrel
