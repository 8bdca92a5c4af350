// GIF sources: the header blocks, the colour table, and a lazily decoded
// LZW pixel stream.
#pragma once

#include <cstdint>

#include "core/byte_source.h"
#include "core/image.h"
#include "core/sampling.h"

namespace rastrel {

// Reads everything up to the image data after the six signature bytes and
// readies the decoder. Refuses unsupported files (exit status 255).
void read_gif_header(ByteSource& src, ImageDesc& desc);

// Decodes the next file row and fills the target row `dest` with the
// palette index of each sampled pixel. Data in error end the run with the
// GIF data message, exit status 255.
void read_gif_row(ByteSource& src, const RowLayout& layout, uint8_t* dest);

} // namespace rastrel
