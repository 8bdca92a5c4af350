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
#include "tone/palette_map.h"

namespace rastrel {

// The targets whose rows are two-level values: raw PBM, two-level GIF and
// two-level PNG.
bool is_two_level_target(ImageFormat format);

// Binary mode for standard output, then the header of the target format;
// the writer sets the target pixel class and maxval.
// With a palette, a GIF or colour PNG target's colour table is the palette.
void write_target_header(const ImageDesc& source, ImageDesc& target, const Palette* palette = nullptr);

// What the target rows are made from: the source itself, or, through a
// filter, its averaged gray or RGB pixels (never indexed or two-level).
ImageDesc shown_source(const ImageDesc& source, ResampleFilter filter);

// Reads the source row by row (the trimmed margins included, every byte
// once, in file order) and hands every target row to the sink of the
// target format, then closes a GIF target. `source` has the trimmed size;
// `shown` is shown_source of it. With a palette, every target row is mapped
// onto it by the method `h` chooses (see start_palette_map), nearest by
// `distance`.
void convert_rows(const OpenedSource& src, const ImageDesc& source, const ImageDesc& shown, const ImageDesc& target,
                  const Trim& trim, const HalftoneSettings& h, ResampleFilter filter, const Palette* palette = nullptr,
                  PaletteDistance distance = PaletteDistance::oklab);

// The first of two passes for a palette made for the picture: every target
// row (as convert_rows would make it with this filter and h's light,
// without progress lines) counted into the quantizer's histogram, which the
// caller has started.
void count_target_colors(const OpenedSource& src, const ImageDesc& source, const ImageDesc& shown,
                         const ImageDesc& target, const Trim& trim, const HalftoneSettings& h, ResampleFilter filter);

} // namespace rastrel
