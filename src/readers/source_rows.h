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

// The reader of each family of source formats.
enum class SourceReader : uint8_t { pnm, gif, assist_art, png, jpeg };

// An open source: its stream, positioned after the header, its format and
// the reader that was chosen for it where the format was identified.
struct OpenedSource {
  ByteSource& stream;
  ImageFormat format;
  SourceReader reader;
};

// Gives the row of
// layout.target_width pixels: three bytes each for an RGB source, else one
// (an output level, or a palette index for an indexed source). The row is
// `dest`, or, where a raw file row holds it as it stands, that row in the
// stream's buffer, valid until the next read.
const uint8_t* read_source_row(const OpenedSource& src, const RowLayout& layout, uint8_t* dest);

// Reads past the next file row, with the checks of read_source_row, for a
// row that no target row shows (trimmed off the top, or between the rows
// that a reduction samples): a raw PNM row is not sampled at all; other
// sources fill `dest` as read_source_row does, their reading being most of
// the work.
void skip_source_row(const OpenedSource& src, const RowLayout& layout, uint8_t* dest);

} // namespace rastrel
