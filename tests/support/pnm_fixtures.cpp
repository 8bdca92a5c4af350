// SPDX-License-Identifier: MIT
#include "pnm_fixtures.h"

namespace pnm {

// Builds PNM images in memory. Each raw builder writes a header, then appends samples given as
// bytes or computed by a callback, which is called row by row from the top, left to right. Sample
// strings are appended as they are, without a check against w and h.
std::string header(const char* magic, int w, int h) {
  std::string s = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  if (std::string(magic) != "P4") s += "255\n";
  return s;
}

std::string pgm(int w, int h, const std::string& samples) { return header("P5", w, h) + samples; }

std::string pgm(int w, int h, const std::function<int(int, int)>& level) {
  std::string s = header("P5", w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s += static_cast<char>(level(x, y));
  return s;
}

std::string flat_pgm(int w, int h, int level) {
  return pgm(w, h, [level](int, int) { return level; });
}

std::string ppm(int w, int h, const std::string& samples) { return header("P6", w, h) + samples; }

std::string ppm(int w, int h, const std::function<Rgb(int, int)>& rgb) {
  std::string s = header("P6", w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (uint8_t c : rgb(x, y)) s += static_cast<char>(c);
  return s;
}

std::string pbm(int w, int h, const std::string& packed_rows) { return header("P4", w, h) + packed_rows; }

std::string pbm(int w, int h, const std::function<bool(int, int)>& black) {
  return header("P4", w, h) + pbm_raster(w, h, black);
}

std::string pbm_raster(int w, int h, const std::function<bool(int, int)>& black) {
  std::string s;
  for (int y = 0; y < h; ++y)
    for (int x0 = 0; x0 < w; x0 += 8) {
      unsigned byte = 0;
      // The column is tested before black is called, so the callback sees no pixel outside the
      // row. For w = 10 the second byte holds pixels 8 and 9 in its top two bits, then six zeros.
      for (int i = 0; i < 8; ++i) byte = (byte << 1) | (x0 + i < w && black(x0 + i, y) ? 1u : 0u);
      s += static_cast<char>(byte);
    }
  return s;
}

std::string pattern_ppm(int w, int h, int k, int seed) {
  return ppm(w, h, [=](int x, int y) {
    int i = ((x / 3) * 7 + y * 13 + (x * y) % 5 + seed) % k;
    // These rows count up through the indices, so all k occur only if they hold at least k pixels.
    if (y < 2) i = (y * w + x) % k; // every colour occurs
    return Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>((i * 7) & 0xFF)};
  });
}

std::string plain_pbm(int w, int h, const std::string& levels) {
  std::string s = "P1 " + std::to_string(w) + " " + std::to_string(h) + "\n";
  for (char c : levels) s += static_cast<uint8_t>(c) < 128 ? "1 " : "0 ";
  return s;
}

// Adding 50 rounds to the nearest: pure red gives 7700 / 100 = 77.
int luminance(int r, int g, int b) { return (30 * r + 59 * g + 11 * b + 50) / 100; }

// The last column maps to the last: s = 10, n = 4 gives 0, 3, 6, 9. The test for n also avoids a
// division by zero.
int nearest_index(int i, int s, int n) { return n <= 1 ? 0 : i * (s - 1) / (n - 1); }

std::string noise_bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 23);
  }
  return s;
}

} // namespace pnm
