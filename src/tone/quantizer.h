// SPDX-License-Identifier: MIT
// A palette made for a picture: the pixels counted into a histogram of 32
// levels a channel (with their sums and sums of squares), and the list of
// distinct colours while it fits; then the exact colours, or Wu's
// quantiser cutting the colour cube into boxes of least variance, each box
// giving its mean colour, refined by k-means, every cell weighed by about
// the 3/4 power of its pixel count. Integer arithmetic throughout.
#pragma once

#include <cstdint>

#include "tone/palette_map.h"

namespace rastrel {

// Starts counting for a palette of at most `colors` (2 .. 256) colours.
void start_histogram(int colors);

// Counts n pixels of packed RGB triples.
void count_colors(const uint8_t* rgb, int n);

// The palette of the pixels counted: their distinct colours in order of
// first appearance when there are at most `colors` of them, else Wu's
// boxes in the order they were made.
void make_palette(Palette& out);

} // namespace rastrel
