// SPDX-License-Identifier: MIT
// A plain model of the diffusing methods as they are defined, whole image
// at a time: the published kernels with the cumulative rounding of their
// shares, the noise-seeded step of ed, serpentine rows and strength, on the
// 8-bit scale or in linear light, onto any ascending levels per channel.
#pragma once

#include <string>
#include <vector>

namespace model {

// sRGB decoding of an 8-bit level to 0..65535, rounded.
int linear_of(int level);

struct Run {
  std::string method; // "ed" or a kernel keyword
  bool serpentine = false;
  int strength = 100;
  int noise_scale = 1; // ed: 257 in linear light
};

// `values`: w x h pixels of `levels.size()` channels on the working scale;
// `levels`: the ascending levels of each channel. The index of the level
// chosen, per pixel and channel.
std::vector<int> diffuse(const std::vector<int>& values, int w, int h, const std::vector<std::vector<int>>& levels,
                         const Run& run);

} // namespace model
