// SPDX-License-Identifier: MIT
// A plain model of error diffusion, step by step as it is defined, that the
// tests check the program's diffusers against: the pseudo-random source of
// a fresh process, the two error rows of a diffuser with their margins, and
// the step that takes one pixel to one of a number of levels.
#pragma once

#include <cstdint>
#include <vector>

namespace model {

// The pseudo-random source, from the state a process starts with.
struct Random {
  uint32_t state = 1;
  int next();
  // The initial error of one entry of an error row: -32..31.
  int noise();
};

// One diffuser: the error rows of the row before and of this row, width + 2
// entries each; entry k belongs to column k - 1.
struct Diffuser {
  std::vector<int> prev, cur;
  // Seeded as a run seeds it: entries from the right, the previous row's
  // entry first.
  Diffuser(int width, Random& random);
  // From the rows of a diffuser under test.
  Diffuser(std::vector<int> prev_row, std::vector<int> cur_row);

  // Pixel x of a row (the rows swap at x = 0) to one of levels + 1 levels:
  // the level chosen.
  int step(int value, int levels, int x);
  // One row of gray values, in place, to 0 or 255.
  void two_level_row(std::vector<uint8_t>& values);
};

// Test images for the halftoning tests: a gray image with every level,
// steps and a little structure, and an RGB one built the same way with
// each component shifted.
std::vector<uint8_t> gray_image(int w, int h);
std::vector<uint8_t> rgb_image(int w, int h);

// Two-level diffusion of a gray image, rows from the top, with the noise of
// a fresh process: 0 or 255 a pixel.
std::vector<uint8_t> two_level(const std::vector<uint8_t>& gray, int w, int h);

// Colour diffusion of an RGB image with the noise of a fresh process: the
// index of each pixel in the fixed table, red (4 levels) x 64 + green (16
// levels) x 4 + blue (4 levels), the diffusers seeded red, green, blue.
std::vector<int> color_indices(const std::vector<uint8_t>& rgb, int w, int h);

} // namespace model
