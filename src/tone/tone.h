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

} // namespace rastrel
