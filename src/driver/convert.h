// SPDX-License-Identifier: MIT
// The single pass over the image: the target header, the row loop with its
// nearest-neighbour sampling or filtered resampling, and the conversion of
// each target row.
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

// What the target rows are made from: the source itself, or, through a
// filter, its averaged gray or RGB pixels (never indexed or two-level).
ImageDesc shown_source(const ImageDesc& source, ResampleFilter filter);

// Reads the source row by row (the trimmed margins included, every byte
// once, in file order) and hands every target row to the sink of the
// target format, then closes a GIF target. `source` has the trimmed size;
// `shown` is shown_source of it.
void convert_rows(const OpenedSource& src, const ImageDesc& source, const ImageDesc& shown, const ImageDesc& target,
                  const Trim& trim, const HalftoneSettings& h, ResampleFilter filter);

} // namespace rastrel
