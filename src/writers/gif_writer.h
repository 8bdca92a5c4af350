// SPDX-License-Identifier: MIT
// GIF87a targets: the header, the colour table of each target class, the
// image descriptor and the start of the LZW data.
#pragma once

#include "core/image.h"
#include "tone/palette_map.h"

namespace rastrel {

// For a target of one of the GIF formats (is_gif_target): sets the target
// pixel class and maxval, writes everything up to the minimum code size and
// starts the encoder. With a palette (-gif, or -gifgray with a gray one) the
// colour table is the palette, padded with black to the least power of two
// that is at least max(2, its size).
void begin_gif(const ImageDesc& source, ImageDesc& target, const Palette* palette = nullptr);

// The E = target maxval + 1 entries of the colour table.
void write_gif_palette(const ImageDesc& source, const ImageDesc& target);

// Whether a gray GIF of this source keeps the source's own palette indices
// (its colour table then carries the gray of each colour): an indexed
// source of fewer than 256 colours. Every other source is written as gray
// levels 0..255.
inline bool gray_gif_keeps_indices(const ImageDesc& source) {
  return source.pixel_class == CLASS_INDEXED && source.maxval < 255;
}

} // namespace rastrel
