// SPDX-License-Identifier: MIT
// Raw PNM targets: P4, P5, P6 headers and the packing of PBM rows; PGM and
// PPM rows go to the byte sink as they stand.
#pragma once

#include <cstdint>

#include "core/image.h"

namespace rastrel {

// Writes the header and sets the target pixel class and maxval.
void write_pnm_header(ImageDesc& target);

// Packs one row of raw PBM pixels, eight to a byte, most significant bit
// first: a value below 128 is black (a set bit). The bits after the last
// pixel of the row are 0.
void put_pbm_row(const uint8_t* values, int32_t width);

} // namespace rastrel
