// SPDX-License-Identifier: MIT
// Builders of raw and plain PNM images for the tests, as sources and as the
// expected targets: rastrel writes its raw PNM headers as "P5\nW H\n255\n"
// (no maxval line for P4), and the builders write theirs the same way. Also
// the luminance that a gray target is made with, the source column that a
// scaled one shows, and deterministic sample bytes for large images.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pnm {

using Rgb = std::array<uint8_t, 3>;

// "P4\nW H\n", or "P5\nW H\n255\n", "P6\nW H\n255\n": the magic decides.
std::string header(const char* magic, int w, int h);

// Raw PGM from its samples, one byte a pixel, rows from the top.
std::string pgm(int w, int h, const std::string& samples);
// Raw PGM whose sample at (x, y) is level(x, y), 0..255.
std::string pgm(int w, int h, const std::function<int(int x, int y)>& level);
// Raw PGM of one level.
std::string flat_pgm(int w, int h, int level);

// Raw PPM from its samples, R, G, B a pixel.
std::string ppm(int w, int h, const std::string& samples);
// Raw PPM whose pixel at (x, y) is rgb(x, y).
std::string ppm(int w, int h, const std::function<Rgb(int x, int y)>& rgb);

// Raw PBM from its rows of packed bytes.
std::string pbm(int w, int h, const std::string& packed_rows);
// Raw PBM with a set (black) bit where black(x, y): bit 7 - i of byte k of a
// row is pixel 8k + i; the bits after the last pixel of each row are 0.
std::string pbm(int w, int h, const std::function<bool(int x, int y)>& black);
// The rows of that PBM without its header: the first h rows of a taller
// image too.
std::string pbm_raster(int w, int h, const std::function<bool(int x, int y)>& black);

// Raw PPM of w x h with exactly k distinct colours (k <= 256), index i as
// (i, 255 - i, 7 i), in a pattern that leaves long and short runs for GIF
// encoders, across rows; every index occurs in the first two rows, and
// `seed` shifts the pattern of the others (the frames of an animation).
std::string pattern_ppm(int w, int h, int k, int seed = 0);

// Plain PBM ("P1 W H\n", then "1 " or "0 " a pixel) from one level a pixel:
// below 128 black.
std::string plain_pbm(int w, int h, const std::string& levels);

// The gray of a colour: (30 R + 59 G + 11 B + 50) / 100.
int luminance(int r, int g, int b);

// The source column (or row) that column i of a target n wide shows of a
// source s wide: i (s - 1) / (n - 1), truncated; 0 for n = 1.
int nearest_index(int i, int s, int n);

// n bytes of a linear congruential sequence from `seed`: samples that
// differ from pixel to pixel, the same on every run.
std::string noise_bytes(size_t n, uint32_t seed);

} // namespace pnm
