// SPDX-License-Identifier: MIT
// rastrel's own GIF files read back by rastrel: the pixels come back as they
// were written.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"
#include "pnm_fixtures.h"

namespace {

using pnm::header;

// 131 x 77: wider than a 96-column run, and over 4096 pixels, so the
// encoder restarts its table.
constexpr int w = 131;
constexpr int h = 77;

uint8_t level(int x, int y, int c) { return static_cast<uint8_t>((x * 37 + y * 11 + c * 71 + (x ^ y) * 5) & 0xFF); }

std::string gray_pgm() {
  return pnm::pgm(w, h, [](int x, int y) { return level(x, y, 0); });
}

std::string rgb_ppm() {
  return pnm::ppm(w, h, [](int x, int y) { return pnm::Rgb{level(x, y, 0), level(x, y, 1), level(x, y, 2)}; });
}

std::string bits_pbm() {
  std::string s = header("P4", w, h);
  for (int y = 0; y < h; ++y)
    for (int b = 0; b < (w + 7) / 8; ++b) s += static_cast<char>(level(b, y, 2));
  // The padding bits of each row are written as 0.
  for (int y = 0; y < h; ++y) {
    char& last = s[header("P4", w, h).size() + static_cast<size_t>(y * ((w + 7) / 8) + (w + 7) / 8 - 1)];
    last = static_cast<char>(static_cast<uint8_t>(last) & ~((1u << (8 - w % 8)) - 1u) & 0xFF);
  }
  return s;
}

RunResult convert(const std::vector<std::string>& args, const std::string& input) {
  RunResult r = run_rastrel(args, input);
  EXPECT_EQ(r.status, 0) << r.err;
  return r;
}

TEST(GifRoundTrip, GrayComesBackExactly) {
  const std::string pgm = gray_pgm();
  const std::string gif = convert({"-gifgray", "-"}, pgm).out;
  EXPECT_EQ(hex(convert({"-pgm", "-"}, gif).out), hex(pgm));
}

TEST(GifRoundTrip, TwoLevelComesBackExactly) {
  const std::string pbm = bits_pbm();
  const std::string gif = convert({"-gifmono", "-"}, pbm).out;
  EXPECT_EQ(hex(convert({"-"}, gif).out), hex(pbm));
}

// A colour GIF read and written again keeps its table and every index, so
// the second file is the first one byte for byte.
TEST(GifRoundTrip, ColourGifToGifIsTheSameFile) {
  const std::string gif = convert({"-gif", "-"}, rgb_ppm()).out;
  EXPECT_EQ(hex(convert({"-gif", "-"}, gif).out), hex(gif));
  // Read as PPM, every pixel is a colour of the fixed table:
  // (qR x 85, qG x 17, qB x 85).
  const std::string ppm = convert({"-ppm", "-"}, gif).out;
  const size_t start = header("P6", w, h).size();
  ASSERT_EQ(ppm.size(), start + 3u * w * h);
  for (size_t i = start; i < ppm.size(); i += 3) {
    const auto r = static_cast<uint8_t>(ppm[i]), g = static_cast<uint8_t>(ppm[i + 1]),
               b = static_cast<uint8_t>(ppm[i + 2]);
    ASSERT_TRUE(r % 85 == 0 && g % 17 == 0 && b % 85 == 0) << "pixel " << (i - start) / 3;
  }
}

} // namespace
