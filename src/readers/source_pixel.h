// The two entry points through which the row loop pulls every source pixel
// in file order, whatever the source format.
#pragma once

#include <cstdint>

#include "driver/byte_source.h"
#include "driver/image.h"

namespace rastrel {

// Remembers the source format for the dispatch; called once the header has
// been read.
void select_source_format(int16_t format);

// Next pixel of an RGB source (P3, P6), through the tone table.
RgbPixel read_rgb_pixel(ByteSource& src);

// Next pixel of any other source: an output level 0..255 for two-level and
// gray sources, a palette index for indexed ones.
int16_t read_source_pixel(ByteSource& src);

} // namespace rastrel
