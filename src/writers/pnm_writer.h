// Raw PNM targets: P4, P5, P6 headers and their pixel sinks.
#pragma once

#include <cstdint>

#include "driver/image.h"

namespace rastrel {

// Writes the header and sets the target pixel class and maxval.
void write_pnm_header(ImageDesc& target);

// Packs one raw PBM pixel (below 128 is black) of a row `width` wide.
void put_pbm_bit(int16_t value, int16_t width);

// A whole row of raw PBM pixels, as put_pbm_bit for each value in turn.
void put_pbm_row(const uint8_t* values, int32_t width);

void put_pgm_byte(int16_t value);
void put_ppm_rgb(RgbPixel pixel);

} // namespace rastrel
