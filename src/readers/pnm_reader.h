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

// For a source of wide samples, gray or RGB: reads the next file row with
// the checks of read_pnm_row and fills `dest` with the kept samples (one a
// pixel, or three for RGB), each clamped to the maxval and scaled to
// 0..full (at most 65535), rounded half up.
void read_wide_pnm_row(ByteSource& src, ImageFormat format, const RowLayout& layout, int32_t full, uint16_t* dest);

} // namespace rastrel
