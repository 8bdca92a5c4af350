// Colour error diffusion onto the fixed 256-colour table of the colour GIF
// target: 2 bits of red, 4 of green, 2 of blue.
#pragma once

#include <cstdint>

#include "driver/image.h"

namespace rastrel {

// Index qR * 64 + qG * 4 + qB for the pixel at (x, y); (0, 0) comes first
// and seeds the three diffusers (red, green, blue, in this order).
int diffuse_color(RgbPixel pixel, int x, int y, int width);

// diffuse_color for every pixel of target row y: `rgb` holds width packed
// triples, `indices` receives one index per pixel.
void diffuse_color_row(const uint8_t* rgb, uint8_t* indices, int y, int width);

} // namespace rastrel
