// SPDX-License-Identifier: MIT
// The single pass over the image: the target header, the row loop with its
// nearest-neighbour resampling, and the conversion of each target row.
#pragma once

#include "core/byte_source.h"
#include "core/image.h"
#include "driver/settings.h"
#include "readers/source_rows.h"
#include "tone/halftone.h"

namespace rastrel {

// Binary mode for standard output, then the header of the target format;
// the writer sets the target pixel class and maxval.
void write_target_header(const ImageDesc& source, ImageDesc& target);

// Reads the source row by row (the trimmed margins included, every byte
// once, in file order) and hands every target row to the sink of the
// target format, then closes a GIF target. `source` has the trimmed size.
void convert_rows(const OpenedSource& src, const ImageDesc& source, const ImageDesc& target, const Trim& trim,
                  const HalftoneSettings& h);

} // namespace rastrel
