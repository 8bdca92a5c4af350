// SPDX-License-Identifier: MIT
// The one entry through which the row loop pulls the source, whatever its
// format: each call reads the next file row, margins included, in file
// order, and fills one row of the target width.
#pragma once

#include <cstdint>

#include "core/byte_source.h"
#include "core/image.h"
#include "core/sampling.h"

namespace rastrel {

// `format` is the source format that open_source found. Gives the row of
// layout.target_width pixels: three bytes each for an RGB source, else one
// (an output level, or a palette index for an indexed source). The row is
// `dest`, or, where a raw file row holds it as it stands, that row in the
// stream's buffer, valid until the next read.
const uint8_t* read_source_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint8_t* dest);

// Reads past the next file row, with the checks of read_source_row, for a
// row that no target row shows (trimmed off the top, or between the rows
// that a reduction samples): a raw PNM row is not sampled at all; other
// sources fill `dest` as read_source_row does, their reading being most of
// the work.
void skip_source_row(ByteSource& src, ImageFormat format, const RowLayout& layout, uint8_t* dest);

} // namespace rastrel
