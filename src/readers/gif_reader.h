// GIF sources: the header blocks, the colour table, and a lazily decoded
// LZW pixel stream.
#pragma once

#include <cstdint>

#include "driver/byte_source.h"
#include "driver/image.h"

namespace rastrel {

// Reads everything up to the image data after the six signature bytes and
// readies the decoder. Refuses unsupported files (exit status 255).
void read_gif_header(ByteSource& src, ImageDesc& desc);

// Next palette index, or -1 after a data error (message already written).
int decode_gif_pixel(ByteSource& src);

// The next n palette indices into `out`, as n calls of decode_gif_pixel;
// false after a data error (message already written).
bool decode_gif_pixels(ByteSource& src, uint8_t* out, int32_t n);

} // namespace rastrel
