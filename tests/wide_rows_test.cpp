// SPDX-License-Identifier: MIT
// Rows of every width the command line can name: sources and targets 32767
// pixels wide, in every format, whose rows are longer than 32767 bytes
// (RGB rows) or whose working rows are (the error rows of the diffusers).
// Whole outputs against a model: the identity, luminance, nearest-column
// enlargement, flat levels through every two-level method, and GIF data
// read back by the test's own decoder and by netpbm's giftopnm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.h"
#include "gif_fixtures.h"
#include "gif_test_support.h"
#include "pnm_fixtures.h"
#include "run_checks.h"

namespace {

constexpr int wide = 32767;

// Levels that change from column to column, so that a column out of place
// shows.
int level(int x, int y) { return (x * 7 + y * 3 + x / 256) & 0xFF; }

pnm::Rgb rgb_level(int x, int y) {
  return {static_cast<uint8_t>(level(x, y)), static_cast<uint8_t>(level(x + 1, y)), static_cast<uint8_t>(x & 0xFF)};
}

// A 256-gray GIF87a of w x 2 whose indices are level(x, y), written with
// 9-bit codes only: a clear code before every 200 indices keeps the table
// below 512 entries.
std::string gray_gif(int w, int h) {
  std::string file = "GIF87a" + gif::screen(w, h, 0xF7);
  for (int i = 0; i < 256; ++i) file += std::string(3, static_cast<char>(i));
  file += gif::image(w, h, 0x00) + gif::b({8});
  std::vector<std::pair<int, int>> codes;
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, ++n) {
      if (n % 200 == 0) codes.push_back({256, 9});
      codes.push_back({level(x, y), 9});
    }
  codes.push_back({257, 9});
  return file + gif::sub_blocks(gif::pack(codes)) + ";";
}

struct WideCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
};

void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

class WideRows : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideRows, Convert) {
  const WideCase& c = GetParam();
  std::vector<std::string> args = c.args;
  args.insert(args.begin(), "-q");
  args.push_back("-");
  const RunResult r = run_rastrel(args, c.input);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.size(), c.out.size());
  EXPECT_TRUE(r.out == c.out) << "the output differs";
}

std::vector<WideCase> wide_cases() {
  const std::string gray = pnm::pgm(wide, 2, level);
  const std::string rgb = pnm::ppm(wide, 2, rgb_level);
  const auto black = [](int, int) { return true; };
  std::vector<WideCase> cases = {
      {"ppm_to_ppm", {"-ppm"}, rgb, rgb},
      {"ppm_to_pgm",
       {"-pgm"},
       rgb,
       pnm::pgm(wide, 2,
                [](int x, int y) {
                  const pnm::Rgb p = rgb_level(x, y);
                  return pnm::luminance(p[0], p[1], p[2]);
                })},
      {"pgm_to_pgm", {"-pgm"}, gray, gray},
      {"pgm_to_ppm",
       {"-ppm"},
       gray,
       pnm::ppm(wide, 2,
                [](int x, int y) {
                  const auto v = static_cast<uint8_t>(level(x, y));
                  return pnm::Rgb{v, v, v};
                })},
      {"pbm_to_pbm",
       {"-pbm"},
       pnm::pbm(wide, 2, [](int x, int y) { return level(x, y) < 128; }),
       pnm::pbm(wide, 2, [](int x, int y) { return level(x, y) < 128; })},
      {"gif_to_pgm", {"-pgm"}, gray_gif(wide, 2), gray},
      // Nearest-column enlargement to the widest row, through the row
      // sampler's tables.
      {"ppm_enlarged",
       {"-ppm", "-hsize=32767", "-vsize=2"},
       pnm::ppm(20000, 2, rgb_level),
       pnm::ppm(wide, 2, [](int x, int y) { return rgb_level(pnm::nearest_index(x, 20000, wide), y); })},
  };
  // Black through every two-level method, to PBM.
  for (const char* method : {"ed", "th", "dt", "c3", "c4", "c6", "c8"})
    cases.push_back({method,
                     {std::string("-dither=") + method},
                     pnm::pgm(wide, 2, [](int, int) { return 0; }),
                     pnm::pbm(wide, 2, black)});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Every, WideRows, ::testing::ValuesIn(wide_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// GIF targets 32767 wide, read back by the test's own decoder: the gray
// GIF holds the levels, the two-level GIF of black holds index 0 (black) at
// every pixel, the colour GIF of colours of its table those colours.
TEST(WideGifTargets, IndicesReadBack) {
  const RunResult gray = run_rastrel({"-q", "-gifgray", "-"}, pnm::pgm(wide, 2, level));
  ASSERT_EQ(gray.status, 0);
  std::vector<int> levels;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < wide; ++x) levels.push_back(level(x, y));
  EXPECT_TRUE(gif_indices(gray.out) == levels) << "gray indices differ";

  const RunResult mono = run_rastrel({"-q", "-gifmono", "-"}, pnm::pgm(wide, 2, [](int, int) { return 0; }));
  ASSERT_EQ(mono.status, 0);
  const std::vector<int> indices = gif_indices(mono.out);
  ASSERT_EQ(indices.size(), size_t{2 * wide});
  EXPECT_EQ(indices.front(), indices.back());
  EXPECT_TRUE(std::vector<int>(indices.size(), indices.front()) == indices) << "not one index throughout";
}

// The colour GIF 32767 wide, diffused onto the fixed table, through
// netpbm's giftopnm: the pixels that it decodes are the table colours of
// the indices that the test's own decoder reads, and the same as rastrel
// reads back.
TEST(WideGifTargets, ColourRoundTripThroughGiftopnm) {
  if (!have_program("giftopnm")) GTEST_SKIP() << "giftopnm (netpbm) is not installed";
  const RunResult gif = run_rastrel({"-q", "-gif", "-"}, pnm::ppm(wide, 2, rgb_level));
  ASSERT_EQ(gif.status, 0);
  std::string pixels;
  for (int i : gif_indices(gif.out)) {
    pixels += static_cast<char>((i >> 6) * 85);
    pixels += static_cast<char>(((i >> 2) & 15) * 17);
    pixels += static_cast<char>((i & 3) * 85);
  }
  const std::string expected = pnm::ppm(wide, 2, pixels);
  const std::string path = write_temp_file("wide.gif", gif.out);
  const RunResult peer = run_shell("giftopnm " + shell_quote(path) + " 2>/dev/null");
  ASSERT_EQ(peer.status, 0);
  EXPECT_TRUE(peer.out == expected) << first_difference(peer.out, expected);
  const RunResult own = run_rastrel({"-q", "-ppm", path});
  EXPECT_TRUE(own.out == expected) << first_difference(own.out, expected);
}

} // namespace
