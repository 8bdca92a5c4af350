// SPDX-License-Identifier: MIT
// PNM sources, plain and raw, and netpbm's PAM: the header tokenizer with its
// comment echo, the header readers and the rows of the seven variants. A
// raster that ends before the last pixel that the run reads is the data
// error, as a malformed header is.
#pragma once

#include <cstdint>

#include "core/byte_source.h"
#include "core/image.h"
#include "core/sampling.h"

namespace rastrel {

// Reads width, height (and maxval) after the magic into `desc`, whose format
// is already one of FMT_PBM .. FMT_RAW_PPM or FMT_PAM. Ends the run with the
// data message on a malformed header.
void read_pnm_header(ByteSource& src, ImageDesc& desc);

// Reads the next file row of a source of `format` (that of the header) and
// gives the target row as the layout samples it: output levels for
// two-level and gray sources, toned triples for RGB ones. The row is `dest`,
// or the samples as the stream holds them, valid until its next read.
const uint8_t* read_pnm_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint8_t* dest);

// Reads past the next file row as read_pnm_row reads it, with the same
// checks, but samples a raw row not at all (a plain row is parsed, and
// sampled into `dest`, as there).
void skip_pnm_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint8_t* dest);

// Whether the samples of the source whose header was read last are wider
// than a byte (a maxval above 255).
bool pnm_samples_are_wide();

// The maxval that source declares (1..65535).
int32_t pnm_sample_maxval();

// For a source of wide samples, gray or RGB: reads the next file row with
// the checks of read_pnm_row and fills `dest` with the kept samples (one a
// pixel, or three for RGB), each clamped to the maxval.
void read_wide_pnm_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint16_t* dest);

// The reduction of 16-bit samples to 8 bits for a maxval m of 256..65535: a
// sample s, clamped to m, becomes (255 s + m / 2) / m, the division
// truncating. It is computed as ((255 s + m / 2) * multiplier) >> shift,
// with multiplier = ceil(2^shift / m) below 2^32 and shift = 31 + the bits
// of m - 1; the error of the product, 255 s + m / 2 below 2^24 times
// multiplier * m - 2^shift below m, stays under 2^shift, so the quotient is
// exact (the tests check every sample of every maxval).
struct WideScale {
  uint32_t maxval;
  uint32_t half;
  uint32_t multiplier;
  uint32_t shift;
};

constexpr WideScale wide_scale_for(int32_t maxval) {
  const auto m = static_cast<uint32_t>(maxval);
  uint32_t bits = 0;
  while ((1u << bits) < m) ++bits;
  const uint32_t shift = 31 + bits;
  return {m, m / 2, static_cast<uint32_t>(((uint64_t{1} << shift) + m - 1) / m), shift};
}

inline uint8_t reduce_wide(const WideScale& w, uint32_t s) {
  if (s > w.maxval) s = w.maxval;
  return static_cast<uint8_t>((uint64_t{255 * s + w.half} * w.multiplier) >> w.shift);
}

// n samples, two bytes each, most significant first, reduced into `out`.
void reduce_wide_samples(const uint8_t* bytes, int32_t n, const WideScale& w, uint8_t* out);

} // namespace rastrel
