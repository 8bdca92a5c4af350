// GIF87a targets: the header, the colour table of each target class, the
// image descriptor and the start of the LZW data.
#pragma once

#include "driver/image.h"

namespace rastrel {

// Sets the target pixel class and maxval, writes everything up to the
// minimum code size and starts the encoder.
void begin_gif(const ImageDesc& source, ImageDesc& target);

// The E = target maxval + 1 entries of the colour table.
void write_gif_palette(const ImageDesc& source, const ImageDesc& target);

} // namespace rastrel
