// SPDX-License-Identifier: MIT
// GIF sources: the header blocks, the colour table, and a lazily decoded
// LZW pixel stream, interlaced images in display order.
#pragma once

#include <cstdint>

#include "core/byte_source.h"
#include "core/image.h"
#include "core/sampling.h"

namespace rastrel {

// Reads everything up to the image data after the six signature bytes and
// readies the decoder. Refuses unsupported files (exit status 255). The
// passes of an interlaced image are read at different places of its data,
// so a source that cannot seek is first copied to a spool.
void read_gif_header(ByteSource& src, ImageDesc& desc);

// Decodes the next row in display order (for an interlaced image too) and
// fills the target row `dest` with the palette index of each sampled pixel.
// Data in error end the run with the GIF data message, exit status 255.
// The decoders read the stream that read_gif_header was given.
void read_gif_row(const RowLayout& layout, uint8_t* dest);

} // namespace rastrel
