// The two entry points through which the row loop pulls every source pixel
// in file order, whatever the source format.
#pragma once

#include <cstdint>

#include "driver/byte_source.h"
#include "driver/image.h"
#include "driver/sampling.h"

namespace rastrel {

// Remembers the source format for the dispatch; called once the header has
// been read.
void select_source_format(int16_t format);

// Whether whole rows of this source can be taken from the stream at once:
// raw PBM, and raw PGM and PPM with byte samples. Other sources are read
// pixel by pixel.
bool source_reads_whole_rows();

// Reads one full row of a whole-row source and stores, for each target
// column, the sampled pixel as read_source_pixel or read_rgb_pixel would
// give it (three bytes for RGB). Same result as pulling every pixel.
void read_sampled_row(ByteSource& src, const RowLayout& layout, uint8_t* dest);

// Next pixel of an RGB source (P3, P6), through the tone table.
RgbPixel read_rgb_pixel(ByteSource& src);

// Next pixel of any other source: an output level 0..255 for two-level and
// gray sources, a palette index for indexed ones.
int16_t read_source_pixel(ByteSource& src);

} // namespace rastrel
