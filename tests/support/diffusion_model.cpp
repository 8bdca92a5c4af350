// SPDX-License-Identifier: MIT
#include "diffusion_model.h"

#include <cstddef>
#include <utility>

namespace model {

int Random::next() {
  state = state * 22695477u + 1u;
  // The low bits of such a generator repeat after short periods, so bits 16 to 30 are used, giving
  // 0 to 32767.
  return static_cast<int>((state >> 16) & 0x7FFF);
}

// The range is -32 to 31: 0 gives -32, and 32767 gives 63 - 32.
int Random::noise() { return next() * 64 / 32768 - 32; }

Diffuser::Diffuser(int width, Random& random) : prev(static_cast<size_t>(width + 2)), cur(prev.size()) {
  // The order of the draws, from the right end down and prev before cur, decides which number
  // lands where; changing it changes the results.
  for (int k = width + 1; k >= 0; --k) {
    prev[static_cast<size_t>(k)] = random.noise();
    cur[static_cast<size_t>(k)] = random.noise();
  }
}

Diffuser::Diffuser(std::vector<int> prev_row, std::vector<int> cur_row)
    : prev(std::move(prev_row)), cur(std::move(cur_row)) {}

int Diffuser::step(int value, int levels, int x) {
  // Rows change only here, so each row must be stepped from x = 0 rightwards.
  if (x == 0) std::swap(prev, cur);
  const auto k = static_cast<size_t>(x);
  // The error of pixel x is kept at x + 1, so cur[k] is the left neighbour and prev[k] to prev[k +
  // 2] are the three above. The weights 7, 1, 5 and 3 add up to 16.
  const int e = (16 * value + 7 * cur[k] + prev[k] + 5 * prev[k + 1] + 3 * prev[k + 2] + 8) / 16;
  int q = (e * levels + 127) / 255;
  q = q < 0 ? 0 : q > levels ? levels : q;
  // With no errors around it, value 200 at levels 1 gives q = 1 and passes on 200 - 255 = -55.
  cur[k + 1] = static_cast<int16_t>(e - q * 255 / levels);
  return q;
}

void Diffuser::two_level_row(std::vector<uint8_t>& values) {
  for (size_t x = 0; x < values.size(); ++x)
    values[x] = static_cast<uint8_t>(255 * step(values[x], 1, static_cast<int>(x)));
}

std::vector<uint8_t> gray_image(int w, int h) {
  std::vector<uint8_t> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v.push_back(static_cast<uint8_t>((x * 29 + y * 47 + (x * y) % 13) & 0xFF));
  return v;
}

std::vector<uint8_t> rgb_image(int w, int h) {
  std::vector<uint8_t> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) v.push_back(static_cast<uint8_t>((x * 29 + y * 47 + c * 83 + (x * y) % 13) & 0xFF));
  return v;
}

std::vector<uint8_t> two_level(const std::vector<uint8_t>& gray, int w, int h) {
  Random random;
  Diffuser d(w, random);
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(d.step(gray[static_cast<size_t>(y * w + x)], 1, x) ? 255 : 0);
  return out;
}

std::vector<int> color_indices(const std::vector<uint8_t>& rgb, int w, int h) {
  Random random;
  // The three share one generator, so they must be built in this order.
  Diffuser red(w, random), green(w, random), blue(w, random);
  std::vector<int> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = rgb.data() + 3 * (y * w + x);
      // The largest index is 3 * 64 + 15 * 4 + 3 = 255.
      out.push_back(red.step(p[0], 3, x) * 64 + green.step(p[1], 15, x) * 4 + blue.step(p[2], 3, x));
    }
  return out;
}

} // namespace model
