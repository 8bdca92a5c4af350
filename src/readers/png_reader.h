// SPDX-License-Identifier: MIT
// PNG sources through libpng: every colour type and bit depth. Alpha is
// dropped, tRNS, gAMA, iCCP and every other ancillary chunk ignored;
// 16-bit samples are reduced to 8 bits as 16-bit PNM samples are. A 1-bit
// gray image is a two-level source, a palette image an indexed one (its
// colour table padded with black to a power of two, at least 2 entries),
// other gray images gray sources of maxval 2^depth - 1, colour images RGB
// sources. Rows are decoded one at a time; an interlaced image is decoded
// whole first, within held_image_limit. A build without libpng refuses
// every PNG source with the message that names the missing support.
#pragma once

#include <cstdint>

#include "core/byte_source.h"
#include "core/image.h"
#include "core/sampling.h"

namespace rastrel {

// Reads the chunks up to the image data, after the eight signature bytes,
// into `desc` (format FMT_PNG). Ends the run with the data message on a
// malformed or truncated file or one wider or taller than 32767 pixels.
void read_png_header(ByteSource& src, ImageDesc& desc);

// Decodes the next row and fills the target row as the layout samples it:
// output levels for two-level and gray sources, toned triples for RGB ones,
// palette indices for indexed ones. Gives `dest`, or the decoded row itself
// where it stands as it is (valid until the next read). Data in error end
// the run with the data message.
const uint8_t* read_png_row(const RowLayout& layout, uint8_t* dest);

} // namespace rastrel
