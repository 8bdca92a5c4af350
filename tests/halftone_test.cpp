// SPDX-License-Identifier: MIT
// Halftoning through whole runs, checked against what the methods are
// defined to do rather than against the program's own code: the screens
// by their tiling rule, the PBM rows by hand-packed bits, and error
// diffusion (two-level and colour) by a plain model of its written steps,
// on images wide enough for every row loop to go past its internal runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli_support.h"
#include "diffusion_model.h"
#include "gif_test_support.h"
#include "pnm_fixtures.h"
#include "tone/halftone.h"

namespace {

using model::gray_image;
using model::rgb_image;

std::string bytes(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// Raw PBM of two-level values, below 128 black.
std::string pbm_of(int w, int h, const std::vector<uint8_t>& levels) {
  return pnm::pbm(w, h, [&](int x, int y) { return levels[static_cast<size_t>(y * w + x)] < 128; });
}

// 211 columns: more than two of the 96-column screen runs and not a
// multiple of 8; 1500: more than one chunk of the gray-to-colour path.
constexpr int w = 211;
constexpr int h = 23;

TEST(ErrorDiffusion, TwoLevelFromGray) {
  const std::vector<uint8_t> gray = gray_image(w, h);
  RunResult r = run_rastrel({"-"}, pnm::pgm(w, h, bytes(gray)));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(hex(r.out), hex(pbm_of(w, h, model::two_level(gray, w, h))));
}

TEST(ErrorDiffusion, TwoLevelFromRgbThroughLuminance) {
  const std::vector<uint8_t> rgb = rgb_image(w, h);
  std::vector<uint8_t> gray;
  for (size_t i = 0; i < rgb.size(); i += 3)
    gray.push_back(static_cast<uint8_t>(pnm::luminance(rgb[i], rgb[i + 1], rgb[i + 2])));
  RunResult r = run_rastrel({"-dither=ed", "-"}, pnm::ppm(w, h, bytes(rgb)));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(hex(r.out), hex(pbm_of(w, h, model::two_level(gray, w, h))));
}

TEST(ErrorDiffusion, TwoLevelGifIndexOneIsBlack) {
  const std::vector<uint8_t> gray = gray_image(w, h);
  RunResult r = run_rastrel({"-gifmono", "-"}, pnm::pgm(w, h, bytes(gray)));
  ASSERT_EQ(r.status, 0);
  std::vector<int> expected;
  for (uint8_t v : model::two_level(gray, w, h)) expected.push_back(v < 128 ? 1 : 0);
  EXPECT_EQ(gif_indices(r.out), expected);
}

TEST(ErrorDiffusion, ColorGifFromRgb) {
  const std::vector<uint8_t> rgb = rgb_image(w, h);
  RunResult r = run_rastrel({"-gif", "-"}, pnm::ppm(w, h, bytes(rgb)));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(gif_indices(r.out), model::color_indices(rgb, w, h));
}

// Rows diffused together: widths around the blocks of columns and their
// lag, heights that end groups early and late; each against the row-by-row
// model.
TEST(ErrorDiffusion, ColorGifRowsTogether) {
  struct Size {
    int w, h;
  };
  for (const Size s : {Size{1, 9}, Size{63, 5}, Size{64, 14}, Size{65, 3}, Size{127, 12}, Size{129, 21}, Size{200, 2},
                       Size{400, 33}}) {
    const std::vector<uint8_t> rgb = rgb_image(s.w, s.h);
    RunResult r = run_rastrel({"-gif", "-"}, pnm::ppm(s.w, s.h, bytes(rgb)));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(gif_indices(r.out), model::color_indices(rgb, s.w, s.h)) << s.w << " x " << s.h;
  }
}

// A gray source reaches the colour diffusion as equal triples, over rows
// wider than the chunks in which they are expanded.
TEST(ErrorDiffusion, ColorGifFromGray) {
  const int wide = 1500;
  const std::vector<uint8_t> gray = gray_image(wide, 3);
  std::vector<uint8_t> rgb;
  for (uint8_t v : gray) rgb.insert(rgb.end(), {v, v, v});
  RunResult r = run_rastrel({"-gif", "-"}, pnm::pgm(wide, 3, bytes(gray)));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(gif_indices(r.out), model::color_indices(rgb, wide, 3));
}

// ---- the threshold and the screens -------------------------------------

struct ScreenCase {
  const char* method;
  int side;
  const uint8_t* screen; // nullptr: the fixed threshold
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.method; }

class Screens : public ::testing::TestWithParam<ScreenCase> {};

// Pixel (x, y) is white exactly when the screen's threshold at (x mod s,
// y mod s) is below its gray; the fixed threshold is white from 128.
TEST_P(Screens, TileFromTheTopLeft) {
  const ScreenCase& c = GetParam();
  const std::vector<uint8_t> gray = gray_image(w, h);
  std::vector<uint8_t> expected;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = gray[static_cast<size_t>(y * w + x)];
      const bool white = c.screen ? c.screen[(y % c.side) * c.side + x % c.side] < v : v >= 128;
      expected.push_back(white ? 255 : 0);
    }
  RunResult r = run_rastrel({std::string("-dither=") + c.method, "-"}, pnm::pgm(w, h, bytes(gray)));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(hex(r.out), hex(pbm_of(w, h, expected)));
}

INSTANTIATE_TEST_SUITE_P(Methods, Screens,
                         ::testing::Values(ScreenCase{"th", 1, nullptr}, ScreenCase{"dt", 8, rastrel::dt_screen.data()},
                                           ScreenCase{"c3", 6, rastrel::c3_screen.data()},
                                           ScreenCase{"c4", 8, rastrel::c4_screen.data()},
                                           ScreenCase{"c6", 12, rastrel::c6_screen.data()},
                                           ScreenCase{"c8", 16, rastrel::c8_screen.data()}),
                         [](const auto& info) { return std::string(info.param.method); });

// Row widths around the byte boundary: each PBM row is packed on its own,
// the last byte padded with zero bits.
TEST(PbmRows, PaddedPerRow) {
  for (int width : {1, 7, 8, 9, 16, 37, 47, 48, 129}) {
    std::vector<uint8_t> levels;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x) levels.push_back((x * 7 + y * 3) % 5 < 2 ? 0 : 255);
    RunResult r = run_rastrel({"-dither=th", "-"}, pnm::pgm(width, 3, bytes(levels)));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(hex(r.out), hex(pbm_of(width, 3, levels))) << "width " << width;
  }
}

} // namespace
