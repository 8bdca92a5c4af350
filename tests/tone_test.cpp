// SPDX-License-Identifier: MIT
// The tone table, luminance, palette lookup, the pseudo-random source, the
// screens and the error diffuser, through their own functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/source_palette.h"
#include "tone/halftone.h"
#include "tone/tone.h"

using namespace rastrel;

namespace {

std::vector<int> table_prefix(float gamma, int maxval, int n) {
  build_tone_table(gamma, maxval, false);
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(tone_table()[static_cast<size_t>(i)]);
  return v;
}

TEST(ToneTable, SmallMaxvals) {
  EXPECT_EQ(table_prefix(1.0f, 1, 3), (std::vector<int>{0, 255, 255}));
  EXPECT_EQ(table_prefix(1.0f, 2, 3), (std::vector<int>{0, 128, 255}));
  EXPECT_EQ(table_prefix(1.0f, 3, 4), (std::vector<int>{0, 85, 170, 255}));
  // Entries 1 and 5 fall on either side of k + 1/2 by the double nearest to
  // i / 6: the extended evaluation gives 42 and 213.
  EXPECT_EQ(table_prefix(1.0f, 6, 8), (std::vector<int>{0, 42, 85, 128, 170, 213, 255, 255}));
  build_tone_table(1.0f, 15, false);
  for (int i = 0; i <= 15; ++i) EXPECT_EQ(tone_table()[static_cast<size_t>(i)], 17 * i);
  EXPECT_EQ(tone_table()[200], 255);
}

TEST(ToneTable, IdentityAt255) {
  build_tone_table(1.0f, 255, false);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(tone_table()[static_cast<size_t>(i)], i);
}

TEST(ToneTable, Gamma) {
  build_tone_table(2.2f, 255, false);
  const auto& t = tone_table();
  EXPECT_EQ(t[1], 21);
  EXPECT_EQ(t[2], 28);
  EXPECT_EQ(t[16], 72);
  EXPECT_EQ(t[32], 99);
  EXPECT_EQ(t[64], 136);
  EXPECT_EQ(t[128], 186);
  EXPECT_EQ(t[192], 224);
  EXPECT_EQ(t[254], 255);
  build_tone_table(0.5f, 255, false);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[64], 16);
  EXPECT_EQ(t[128], 64);
  EXPECT_EQ(t[192], 145);
  EXPECT_EQ(t[255], 255);
}

// Runs of samples through the table, every byte value and every length of
// tail, for tables that reverse only, correct gamma, or both.
TEST(ToneSamples, AsTheTableOneByOne) {
  struct Table {
    float gamma;
    int maxval;
    bool reverse;
  };
  std::vector<uint8_t> in(256 + 40);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 97 + 13);
  for (const Table t : {Table{1.0f, 255, true}, Table{2.2f, 255, false}, Table{2.2f, 255, true},
                        Table{1.0f, 100, true}}) {
    build_tone_table(t.gamma, t.maxval, t.reverse);
    for (size_t n = 0; n <= in.size(); n += n < 40 ? 1 : 64) {
      std::vector<uint8_t> out(n + 1, 0xA5);
      tone_samples(in.data(), out.data(), static_cast<int32_t>(n));
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i], tone_table()[in[i]]) << t.gamma << " " << t.maxval << " n " << n << " at " << i;
      EXPECT_EQ(out[n], 0xA5) << "written past the run";
    }
  }
  build_tone_table(1.0f, 255, false);
}

TEST(Luminance, Weights) {
  EXPECT_EQ(luminance({0, 0, 0}), 0);
  EXPECT_EQ(luminance({255, 255, 255}), 255);
  EXPECT_EQ(luminance({255, 0, 0}), 77);
  EXPECT_EQ(luminance({0, 255, 0}), 150);
  EXPECT_EQ(luminance({0, 0, 255}), 28);
  EXPECT_EQ(luminance({128, 128, 128}), 128);
}

TEST(LookupPalette, ThroughToneTable) {
  source_palette()[5] = {255, 0, 64};
  build_tone_table(0.5f, 255, false);
  RgbPixel p = lookup_palette(5);
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.g, 0);
  EXPECT_EQ(p.b, 16);
}

// The state starts at 1 for the process, and other tests draw from it too:
// the draws are checked in a fresh process that runs this test alone.
TEST(NextRandom, FirstDrawsOfAProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int first = next_random();
        const int second = next_random();
        std::exit(first == 346 && second == 130 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Screens, ClusteredThresholdSets) {
  auto sorted_unique = [](auto screen) {
    std::vector<int> v(screen.begin(), screen.end());
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  EXPECT_EQ(sorted_unique(c3_screen),
            (std::vector<int>{7, 21, 35, 49, 63, 78, 92, 106, 120, 135, 149, 163, 177, 191, 206, 220, 234, 248}));
  std::vector<int> c4, c8;
  for (int k = 0; k < 32; ++k) c4.push_back(8 * k + 4);
  for (int k = 0; k < 128; ++k) c8.push_back(2 * k + 1);
  EXPECT_EQ(sorted_unique(c4_screen), c4);
  EXPECT_EQ(sorted_unique(c8_screen), c8);
  EXPECT_EQ(sorted_unique(c6_screen).size(), 72u);
}

// Drives a diffuser of its own over a constant image, a line at a time, and
// gives its levels (0 black, 1 white).
std::vector<std::vector<int>> diffuse_constant(int value, int width, int height) {
  ErrorDiffuser d;
  init_diffuser(d, width);
  std::vector<std::vector<int>> rows;
  std::vector<uint8_t> line(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    std::fill(line.begin(), line.end(), static_cast<uint8_t>(value));
    uint8_t* row = line.data();
    diffuse_two_level_rows(d, &row, 1, width);
    rows.emplace_back();
    for (uint8_t level : line) rows.back().push_back(level / 255);
  }
  // A run never frees its rows; a test that makes several diffusers does.
  std::free(d.prev_row);
  std::free(d.cur_row);
  return rows;
}

TEST(ErrorDiffuser, ExtremesIgnoreNoise) {
  for (const auto& row : diffuse_constant(0, 7, 5))
    for (int q : row) EXPECT_EQ(q, 0);
  for (const auto& row : diffuse_constant(255, 7, 5))
    for (int q : row) EXPECT_EQ(q, 1);
}

} // namespace
