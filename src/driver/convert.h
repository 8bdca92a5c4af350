// The single pass over the image: the target header, the row loop with its
// nearest-neighbour resampling, and the conversion of each target pixel.
#pragma once

#include <cstdint>

#include "driver/byte_source.h"
#include "driver/image.h"

namespace rastrel {

// Binary mode for standard output, then the header of the target format;
// the writer sets the target pixel class and maxval.
void write_target_header(const ImageDesc& source, ImageDesc& target);

// Reads the source row by row and hands every target pixel on, then closes
// a GIF target.
void convert_rows(ByteSource& src, const ImageDesc& source, const ImageDesc& target);

} // namespace rastrel
