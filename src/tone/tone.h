// SPDX-License-Identifier: MIT
// The tone table (gamma and output reversal folded into one byte map),
// luminance and palette lookup.
#pragma once

#include <array>
#include <cstdint>

#include "core/image.h"

namespace rastrel {

// Fills the table for source samples 0..maxval; every entry from maxval up
// is full white (0 when reversed). maxval is 1..255. With `reverse` every
// level v becomes 255 - v.
void build_tone_table(float gamma, int maxval, bool reverse);

// The tone of samples wider than a byte, by the gamma and reversal of the
// last build_tone_table, one entry for each sample s of 0..maxval (maxval
// 256..65535) into `out`, on the scale 0..full (full at most 65535):
//  - gamma 1, in stored values: (s full + maxval / 2) / maxval, the division
//    truncating; reversed, full less that;
//  - else, in double, by the C library's pow: x = s / maxval; c = x^(1 /
//    gamma) (x itself for gamma 1, the exponent 1 / gamma rounded to double
//    as for the byte table); reversed, c = 1 - c; with `linear`, c is
//    decoded from sRGB as linear_levels defines it (c / 12.92 for c <=
//    0.04045, else ((c + 0.055) / 1.055)^2.4); entry = floor(full c + 0.5),
//    kept to 0..full.
void wide_tone_values(int32_t maxval, bool linear, int32_t full, uint16_t* out);

// The table built by build_tone_table, read by every reader of samples.
const std::array<uint8_t, 256>& tone_table();

// The output level of a two-level pixel: 255 for white and 0 for black,
// exchanged when the table was built reversed. Two-level sources take no
// gamma correction, only the reversal.
uint8_t bilevel_level(bool white);

// True when the table maps every value to itself (gamma 1, no reversal,
// maxval 255), so that samples may be copied as they stand.
bool tone_table_is_identity();

// n samples through the table, from `in` to `out`: as a subtraction from 255
// where the table only reverses, else by looking each one up.
void tone_samples(const uint8_t* in, uint8_t* out, int32_t n);

// Gray of an RGB triple, (30 R + 59 G + 11 B + 50) / 100.
inline int luminance(RgbPixel p) { return (30 * p.r + 59 * p.g + 11 * p.b + 50) / 100; }

// luminance of n packed RGB triples into n gray bytes.
void luminance_row(const uint8_t* rgb, uint8_t* gray, int32_t n);

// Entry `index` of the source palette, each component through the table.
RgbPixel lookup_palette(int index);

// Linear light. A toned level 0..255 is taken as sRGB-encoded and decoded
// to linear light on the scale 0..linear_full_scale (16 bits: 65535 =
// 255 x 257, so that an 8-bit quantity times 257 is on the same scale):
//   c = level / 255;  L = c / 12.92 for c <= 0.04045, else
//   ((c + 0.055) / 1.055)^2.4;  entry = floor(65535 L + 0.5).
// The entries are constants (no entry lies within 0.001 of a rounding
// boundary), so every build holds the same table.
inline constexpr int32_t linear_full_scale = 65535;
const std::array<uint16_t, 256>& linear_levels();
inline uint16_t linear_of(uint8_t level) { return linear_levels()[level]; }

// The 8-bit sRGB level whose linear value lies nearest to `linear`
// (0..linear_full_scale; below and above are clamped), the higher one on a
// tie: the inverse of linear_of.
uint8_t encode_linear(int32_t linear);

// Gray in linear light of n packed toned RGB triples: each component
// decoded by linear_of, then (30 R + 59 G + 11 B + 50) / 100.
void linear_luminance_row(const uint8_t* rgb, uint16_t* gray, int32_t n);
// The same weights on components already in linear light.
inline int32_t luminance_of_linear(int32_t r, int32_t g, int32_t b) { return (30 * r + 59 * g + 11 * b + 50) / 100; }
inline uint16_t linear_luminance(RgbPixel p) {
  return static_cast<uint16_t>(luminance_of_linear(linear_of(p.r), linear_of(p.g), linear_of(p.b)));
}

// linear_of of n toned levels.
void linear_levels_row(const uint8_t* levels, uint16_t* linear, int32_t n);

// linear_of of n packed toned triples, a plane a component: red into
// planes[0 .. n - 1], green into planes[n .. 2n - 1], blue after them.
void linear_planes_row(const uint8_t* rgb, uint16_t* planes, int32_t n);

} // namespace rastrel
