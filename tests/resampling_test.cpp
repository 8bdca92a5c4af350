// SPDX-License-Identifier: MIT
// The resampling filters: box over whole and fractional ratios worked by
// hand, one axis reduced while the other is enlarged, flat fields, gratings,
// trimming, indexed and two-level sources, the option's refusals, the
// fixed-point weights of every target index summing to the unit, samples
// wider than a byte toned and linearised before they are averaged, and the
// average in linear light handed to the halftones as it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli_support.h"
#include "gif_fixtures.h"
#include "gif_test_support.h"
#include "pnm_fixtures.h"
#include "readers/resampler.h"
#include "run_checks.h"
#include "run_text.h"

using namespace std::string_literals;
using pnm::pgm;
using pnm::ppm;
using namespace rastrel;

namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// A run that ends well with nothing on the error stream (-q).
CliCase runs(const char* name, std::vector<std::string> args, std::string input, std::string out) {
  return {name, std::move(args), std::move(input), std::move(out), "", 0};
}

class FilterTable : public ::testing::TestWithParam<CliCase> {};

TEST_P(FilterTable, Run) { expect_case(GetParam()); }

std::string case_name(const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; }

// 4 x 4 in 2 x 2 blocks of means 6, 101.5, 254 and 2.5 (halves round up).
const std::string blocks_4x4 = pgm(4, 4, bytes({0, 4, 100, 101, 8, 12, 102, 103, 255, 255, 1, 2, 255, 251, 3, 4}));
// Two rows of four: pairs of columns average to 5, 25 and 45, 65.
const std::string rows_4x2 = pgm(4, 2, bytes({0, 10, 20, 30, 40, 50, 60, 70}));

INSTANTIATE_TEST_SUITE_P(
    Filters, FilterTable,
    ::testing::Values(runs("box_halves", {"-q", "-pgm", "-filter=box", "-hsize=2", "-"}, blocks_4x4,
                           pnm::header("P5", 2, 2) + bytes({6, 102, 254, 3})),
                      // R = 16 x + y and G = 255 - R over blocks of 4 x 4: 25.5 and 89.5.
                      runs("box_quarters_rgb", {"-q", "-ppm", "-filter=box", "-hsize=2", "-"},
                           ppm(8, 4,
                               [](int x, int y) {
                                 const int r = 16 * x + y;
                                 return pnm::Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(255 - r), 7};
                               }),
                           pnm::header("P6", 2, 1) + bytes({26, 230, 7, 90, 166, 7})),
                      // 5 -> 2: [0, 2.5) is 10 + 20 + 40 / 2 over 2.5, [2.5, 5) is
                      // 40 / 2 + 60 + 100 over 2.5.
                      runs("box_five_to_two", {"-q", "-pgm", "-filter=box", "-hsize=2", "-vsize=1", "-"},
                           pgm(5, 1, bytes({10, 20, 40, 60, 100})), pnm::header("P5", 2, 1) + bytes({20, 72})),
                      // 3 -> 2 down: 0 + 90 / 2 over 1.5, and 90 / 2 + 180 over 1.5.
                      runs("box_three_to_two_rows", {"-q", "-pgm", "-filter=box", "-vsize=2", "-hsize=1", "-"},
                           pgm(1, 3, bytes({0, 90, 180})), pnm::header("P5", 1, 2) + bytes({30, 150})),
                      // Across reduced by 2, down enlarged 2 -> 3 as nearest sampling maps
                      // rows (0, 0, 1).
                      runs("box_across_down_up", {"-q", "-pgm", "-filter=box", "-hsize=2", "-vsize=3", "-"}, rows_4x2,
                           pnm::header("P5", 2, 3) + bytes({5, 25, 5, 25, 45, 65})),
                      // And the other way: down the two rows average to 20, 30, 40, 50;
                      // across 4 -> 6 maps columns i x 3 / 5: 0, 0, 1, 1, 2, 3.
                      runs("box_across_up_down", {"-q", "-pgm", "-filter=box", "-hsize=6", "-vsize=1", "-"}, rows_4x2,
                           pnm::header("P5", 6, 1) + bytes({20, 20, 30, 30, 40, 50})),
                      runs("next_argument_form", {"-q", "-pgm", "-filter", "box", "-hsize=2", "-"}, blocks_4x4,
                           pnm::header("P5", 2, 2) + bytes({6, 102, 254, 3})),
                      // nearest is today's sampling: rows 0 and 3, columns 0 and 3.
                      runs("nearest_is_sampling", {"-q", "-pgm", "-filter=nearest", "-hsize=2", "-"}, blocks_4x4,
                           pnm::header("P5", 2, 2) + bytes({0, 101, 255, 4})),
                      // A two-level source is averaged as gray: each 2 x 2 block of a
                      // checkerboard is 127.5.
                      runs("two_level_to_gray", {"-q", "-pgm", "-filter=box", "-hsize=2", "-"},
                           pnm::pbm(4, 2, [](int x, int y) { return (x + y) % 2 == 0; }),
                           pnm::header("P5", 2, 1) + bytes({128, 128})),
                      // ... and then halftoned: the threshold makes 128 white.
                      runs("two_level_halftoned", {"-q", "-filter=box", "-hsize=2", "-dither=th", "-"},
                           pnm::pbm(4, 2, [](int x, int y) { return (x + y) % 2 == 0; }), "P4\n2 1\n"s + bytes({0x00})),
                      // An indexed source is averaged in RGB: black and red, 2 -> 1.
                      runs("indexed_in_rgb", {"-q", "-ppm", "-filter=box", "-hsize=2", "-"},
                           gif::four_colour_gif(4, 1, gif::root_codes({0, 1, 1, 3})),
                           pnm::header("P6", 2, 1) + bytes({128, 0, 0, 128, 0, 128})),
                      // -gifgray of a filtered indexed source writes gray levels, with the
                      // gray table: luminance of (128, 0, 0) and (128, 0, 128).
                      runs("indexed_gray_gif_levels", {"-q", "-pgm", "-filter=box", "-hsize=2", "-"},
                           gif::four_colour_gif(4, 1, gif::root_codes({0, 1, 1, 3})),
                           pnm::header("P5", 2, 1) + bytes({38, 52})),
                      // 16-bit samples are averaged before they become bytes: 128, 128,
                      // 128 and 385 of 65535 are each below half a level or just above
                      // one (0, 0, 0, 1: 0.25 on average), but their mean is 0.75 of a
                      // level.
                      runs("wide_averaged_first", {"-q", "-pgm", "-filter=box", "-hsize=1", "-"},
                           "P2\n4 1\n65535\n128 128 128 385\n", pnm::header("P5", 1, 1) + bytes({1})),
                      runs("wide_raw_reversed", {"-q", "-pgm", "-filter=box", "-hsize=1", "-r", "-"},
                           "P5\n4 1\n65535\n"s + bytes({0, 128, 0, 128, 0, 128, 1, 129}),
                           pnm::header("P5", 1, 1) + bytes({254})),
                      CliCase{"unknown_name", {"-filter=bicubic", "-"}, "", "", text::bad_filter() + usage_text(), 1},
                      CliCase{"name_with_digit", {"-filter=box2", "-"}, "", "", text::bad_filter() + usage_text(), 1},
                      CliCase{"no_name", {"-filter"}, "", "", text::bad_filter() + usage_text(), 1}),
    case_name);

// ---- precision -------------------------------------------------------------

// Each case averages two samples (2 x 1 -> 1 x 1 by box, weights of half the
// unit each) whose result would differ had they become bytes, or the
// average been encoded, first. Linear values are on the 16-bit scale of
// -linear; a mean of two is rounded half up.
INSTANTIATE_TEST_SUITE_P(
    Precision, FilterTable,
    ::testing::Values(
        // 300 and 5000 of 65535 in linear light: 300 / 12.92 = 23.2 -> 23 and
        // 65535 ((5000 / 65535 + 0.055) / 1.055)^2.4 = 441.03 -> 441; the mean
        // 232 lies above 230, the midpoint of levels 11 (219) and 12 (241).
        // As bytes (1 and 19: 20 and 427) the mean would be 224, level 11.
        runs("wide_linear", {"-q", "-pgm", "-filter=box", "-hsize=1", "-linear", "-"}, "P2\n2 1\n65535\n300 5000\n",
             pnm::header("P5", 1, 1) + bytes({12})),
        // The same samples through -r: 1 - s / 65535 is as above.
        runs("wide_linear_reversed", {"-q", "-pgm", "-filter=box", "-hsize=1", "-linear", "-r", "-"},
             "P2\n2 1\n65535\n65235 60535\n", pnm::header("P5", 1, 1) + bytes({12})),
        // Under -gamma=2.2, 100 of 65535 is 32640 (100 / 65535)^(1 / 2.2) =
        // 1712.1 -> 1712; the mean with 0 is 856, level (856 + 64) / 128 = 7.
        // As bytes both samples are 0, and so is their mean.
        runs("wide_gamma", {"-q", "-pgm", "-filter=box", "-hsize=1", "-gamma=2.2", "-"}, "P2\n2 1\n65535\n0 100\n",
             pnm::header("P5", 1, 1) + bytes({7})),
        // Gamma, then linear light: c = 0.052455, 65535 ((c + 0.055) / 1.055)^2.4
        // = 272.65 -> 273; the mean with 0 is 137, nearest to level 7 (139).
        runs("wide_gamma_linear", {"-q", "-pgm", "-filter=box", "-hsize=1", "-gamma=2.2", "-linear", "-"},
             "P2\n2 1\n65535\n0 100\n", pnm::header("P5", 1, 1) + bytes({7})),
        // Bytes in linear light keep 16 bits: levels 5 and 6 are 99 and 119,
        // whose mean 109 is their midpoint, which goes to the higher level.
        runs("byte_linear_midpoint", {"-q", "-pgm", "-filter=box", "-hsize=1", "-linear", "-"},
             pgm(2, 1, bytes({5, 6})), pnm::header("P5", 1, 1) + bytes({6})),
        // Levels 36 and 253 are 1156 and 64372: the mean 32764 is below half
        // of full scale (32768), so the threshold makes it black; encoded, it
        // would be level 188 (32957), white.
        runs("linear_to_threshold", {"-q", "-filter=box", "-hsize=1", "-linear", "-dither=th", "-"},
             pgm(2, 1, bytes({36, 253})), "P4\n1 1\n"s + bytes({0x80})),
        // Onto black and white by fs: pixel 0 is the mean of 0 and level 112
        // (10619), 5310 (encoded, level 80, black), and passes 7 x 5310 / 16 =
        // 2323 on to pixel 1, level 85 (5953): 8276 is above 8264.5, the
        // midpoint of levels 99 and 100, so level 100, nearer white. Had pixel 0
        // been encoded first (5257), pixel 1 would have 8252, level 99, black.
        runs("linear_to_palette",
             {"-q", "-pgm", "-palette=bw", "-dither=fs", "-filter=box", "-hsize=2", "-linear", "-"},
             pgm(4, 1, bytes({0, 112, 85, 85})), pnm::header("P5", 2, 1) + bytes({0, 255}))),
    case_name);

// Onto the colour table: levels 26 and 27 are 677 and 718, whose mean 698
// is nearer to green level 1 (17: 367) than to level 2 (34: 1048); red and
// blue are 0. Encoded first it would be level 27, whose 718 lies past their
// midpoint (707.5). The file is the one a source of (0, 17, 0) makes.
TEST(FilterLinear, ColourTableTakesTheLinearMean) {
  RunResult r =
      run_rastrel({"-q", "-gif", "-filter=box", "-hsize=1", "-linear", "-dither=fs", "-"}, pgm(2, 1, bytes({26, 27})));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(gif_indices(r.out), (std::vector<int>{4}));
  RunResult same = run_rastrel({"-q", "-gif", "-dither=fs", "-"}, ppm(1, 1, [](int, int) {
                                 return pnm::Rgb{0, 17, 0};
                               }));
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(hex(r.out), hex(same.out));
}

// Error diffusion in linear light after a filter, two-level and onto the
// colour table: an RGB source of grays (which the colour diffusion takes
// several rows at a time) gives what the same grays as PGM give (taken a
// row at a time), and neither is what the filter's result encoded as bytes
// gives: pairs of levels whose linear means lie between two levels.
TEST(FilterLinear, DiffusionTakesTheLinearMeans) {
  const int levels[] = {26, 27, 93, 94, 127, 128, 144, 145, 36, 253};
  const auto level = [&](int x, int y) { return levels[(x * 7 + y * 3 + x / 5) % 10]; };
  const std::string gray = pgm(64, 8, [&](int x, int y) { return level(x, y); });
  const std::string rgb = ppm(64, 8, [&](int x, int y) {
    const auto v = static_cast<uint8_t>(level(x, y));
    return pnm::Rgb{v, v, v};
  });
  RunResult encoded = run_rastrel({"-q", "-ppm", "-filter=box", "-hsize=32", "-linear", "-"}, rgb);
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  for (const char* target : {"-gif", "-pbm"}) {
    RunResult a = run_rastrel({"-q", target, "-filter=box", "-hsize=32", "-linear", "-"}, rgb);
    RunResult b = run_rastrel({"-q", target, "-filter=box", "-hsize=32", "-linear", "-"}, gray);
    RunResult c = run_rastrel({"-q", target, "-linear", "-"}, encoded.out);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(hex(a.out), hex(b.out)) << target;
    EXPECT_NE(hex(a.out), hex(c.out)) << target;
  }
}

// A source of 16-bit samples 257 times those of an 8-bit one is the same
// picture, and through every filter it gives the same bytes: in stored
// values, reversed, and in linear light onto every kind of target.
TEST(FilterWide, SameAsTheBytesTheyWiden) {
  const auto level = [](int x, int y) {
    return pnm::Rgb{static_cast<uint8_t>(37 * x + 11 * y), static_cast<uint8_t>(255 - 23 * x),
                    static_cast<uint8_t>(90 * y)};
  };
  const int w = 9;
  const int h = 5;
  const std::string narrow = ppm(w, h, level);
  std::string wide = "P6\n9 5\n65535\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (uint8_t v : level(x, y)) {
        wide.push_back(static_cast<char>(v)); // 257 v: the byte twice
        wide.push_back(static_cast<char>(v));
      }
  const std::vector<std::vector<std::string>> option_sets = {{"-ppm"},
                                                             {"-pgm", "-r"},
                                                             {"-ppm", "-linear"},
                                                             {"-pgm", "-linear", "-r"},
                                                             {"-linear"},
                                                             {"-linear", "-dither=b8"},
                                                             {"-gif", "-linear"},
                                                             {"-ppm", "-palette=acep7", "-linear"}};
  for (const char* filter : {"box", "triangle", "lanczos3"})
    for (const char* size : {"-hsize=4", "-hsize=20"})
      for (const auto& options : option_sets) {
        std::vector<std::string> args = {"-q", std::string("-filter=") + filter, size};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("-");
        RunResult a = run_rastrel(args, wide);
        RunResult b = run_rastrel(args, narrow);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        std::string shown;
        for (const auto& o : args) shown += o + ' ';
        EXPECT_EQ(hex(a.out), hex(b.out)) << shown;
      }
}

// ---- flat fields -----------------------------------------------------------

struct FlatCase {
  const char* name;
  const char* filter;
  int ws, hs, wt, ht;
  pnm::Rgb level;
  bool linear = false; // -linear
};

void PrintTo(const FlatCase& c, std::ostream* os) { *os << c.name << ' ' << c.filter; }

class FlatField : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatField, StaysFlat) {
  const FlatCase& c = GetParam();
  const std::string source = ppm(c.ws, c.hs, [&](int, int) { return c.level; });
  std::string expected = pnm::header("P6", c.wt, c.ht);
  for (int i = 0; i < c.wt * c.ht; ++i)
    for (uint8_t v : c.level) expected.push_back(static_cast<char>(v));
  std::vector<std::string> args = {"-q",
                                   "-ppm",
                                   std::string("-filter=") + c.filter,
                                   "-hsize=" + std::to_string(c.wt),
                                   "-vsize=" + std::to_string(c.ht),
                                   "-"};
  if (c.linear) args.insert(args.begin(), "-linear");
  RunResult r = run_rastrel(args, source);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hex(r.out), hex(expected));
}

std::vector<FlatCase> flat_cases() {
  std::vector<FlatCase> cases;
  for (const char* f : {"box", "triangle", "lanczos3"}) {
    cases.push_back({"reduce", f, 37, 23, 5, 3, {123, 0, 255}});
    cases.push_back({"enlarge", f, 3, 2, 17, 11, {255, 1, 0}});
    cases.push_back({"across_down_up", f, 29, 3, 4, 13, {77, 200, 12}});
    cases.push_back({"to_one", f, 41, 9, 1, 1, {250, 5, 128}});
    cases.push_back({"linear_reduce", f, 37, 23, 5, 3, {1, 77, 254}, true});
    cases.push_back({"linear_enlarge", f, 3, 2, 17, 11, {200, 13, 0}, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Filters, FlatField, ::testing::ValuesIn(flat_cases()));

// ---- gratings --------------------------------------------------------------

// A one-pixel grating of black and white columns, 64 x 8, reduced by `ratio`:
// the target levels, and how far each target column's taps reach.
std::string grating_levels(const char* filter, int ratio, const std::vector<std::string>& more = {}) {
  const std::string source = pgm(64, 8, [](int x, int) { return x % 2 ? 255 : 0; });
  std::vector<std::string> args = {"-q", "-pgm", std::string("-filter=") + filter,
                                   "-hsize=" + std::to_string(64 / ratio), "-vsize=" + std::to_string(8 / ratio)};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("-");
  RunResult r = run_rastrel(args, source);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string head = pnm::header("P5", 64 / ratio, 8 / ratio);
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  return r.out.substr(head.size());
}

// In stored values the mean is 127.5, a half rounded up; in linear light it
// is half of white, whose sRGB level is 188.
TEST(Grating, BoxGivesTheMeanAtEvenRatios) {
  for (int ratio : {2, 4, 8}) {
    const std::string levels = grating_levels("box", ratio);
    EXPECT_EQ(hex(levels), hex(std::string(static_cast<size_t>(64 / ratio * 8 / ratio), '\x80'))) << ratio;
    const std::string linear = grating_levels("box", ratio, {"-linear"});
    EXPECT_EQ(hex(linear), hex(std::string(static_cast<size_t>(64 / ratio * 8 / ratio), '\xBC'))) << ratio;
  }
}

// Away from the left and right edges (where the taps that would fall outside
// are left out and the rest renormalised) triangle and Lanczos-3 come within
// one level of the mean, 127.5.
TEST(Grating, SmoothFiltersWithinOneLevel) {
  for (const char* filter : {"triangle", "lanczos3"})
    for (int ratio : {2, 4}) {
      const int wt = 64 / ratio;
      const int reach = std::string(filter) == "lanczos3" ? 3 : 1; // target pixels a side
      const std::string levels = grating_levels(filter, ratio);
      for (int y = 0; y < 8 / ratio; ++y)
        for (int x = reach; x < wt - reach; ++x) {
          const int v = static_cast<uint8_t>(levels[static_cast<size_t>(y * wt + x)]);
          EXPECT_TRUE(v == 127 || v == 128) << filter << " ratio " << ratio << " at " << x << ": " << v;
        }
    }
}

// ---- trimming --------------------------------------------------------------

// The trimmed area through a filter is the same as that area alone: no
// pixel of the margins leaks in.
TEST(FilterTrim, ReadsOnlyTheTrimmedArea) {
  const auto inner = [](int x, int y) {
    return pnm::Rgb{static_cast<uint8_t>(30 * x + 7 * y), static_cast<uint8_t>(200 - 9 * x),
                    static_cast<uint8_t>(11 * y)};
  };
  // Margins: 2 left, 1 right, 1 top, 2 bottom of white around 9 x 6.
  const std::string framed = ppm(12, 9, [&](int x, int y) {
    if (x < 2 || x >= 11 || y < 1 || y >= 7) return pnm::Rgb{255, 255, 255};
    return inner(x - 2, y - 1);
  });
  const std::string alone = ppm(9, 6, inner);
  for (const char* filter : {"box", "triangle", "lanczos3"})
    for (const char* size : {"-hsize=4", "-hsize=20"}) {
      const std::vector<std::string> common = {"-q", "-ppm", std::string("-filter=") + filter, size};
      std::vector<std::string> trimmed = common;
      trimmed.push_back("-trim=2;1;1;2");
      trimmed.push_back("-");
      std::vector<std::string> plain = common;
      plain.push_back("-");
      RunResult a = run_rastrel(trimmed, framed);
      RunResult b = run_rastrel(plain, alone);
      ASSERT_EQ(a.status, 0) << a.err;
      EXPECT_EQ(hex(a.out), hex(b.out)) << filter << ' ' << size;
    }
}

// ---- weights ---------------------------------------------------------------

TEST(FilterWeights, EachTargetIndexSumsToTheUnit) {
  struct Axis {
    int s, t;
  };
  const Axis axes[] = {{1, 1},      {1, 7},      {7, 1},      {3, 2},     {5, 2},     {2, 5},     {13, 17},
                       {4000, 384}, {384, 4000}, {1165, 291}, {32767, 1}, {1, 32767}, {32767, 3}, {9, 9}};
  for (ResampleFilter f : {FILTER_BOX, FILTER_TRIANGLE, FILTER_LANCZOS3})
    for (const Axis& a : axes) {
      AxisWeights w;
      w.build(f, a.s, a.t);
      ASSERT_EQ(w.size(), a.t);
      for (int i = 0; i < a.t; ++i) {
        const FilterTaps taps = w.taps(i);
        ASSERT_GE(taps.first, 0);
        ASSERT_GE(taps.count, 1);
        ASSERT_LE(taps.first + taps.count, a.s);
        int64_t sum = 0;
        for (int k = 0; k < taps.count; ++k) sum += taps.weights[k];
        ASSERT_EQ(sum, filter_unit) << "filter " << f << ", " << a.s << " -> " << a.t << ", index " << i;
      }
    }
}

// Box 5 -> 2: raw overlaps (2, 2, 1) and (1, 2, 2) fifths, rounded as
// running totals: 16384 x 2 / 5 = 6553.6 -> 6554, x 4 / 5 = 13107.2 -> 13107.
TEST(FilterWeights, BoxFractionalByHand) {
  AxisWeights w;
  w.build(FILTER_BOX, 5, 2);
  const FilterTaps a = w.taps(0);
  const FilterTaps b = w.taps(1);
  ASSERT_EQ(a.first, 0);
  ASSERT_EQ(a.count, 3);
  EXPECT_EQ(std::vector<int32_t>(a.weights, a.weights + 3), (std::vector<int32_t>{6554, 6553, 3277}));
  ASSERT_EQ(b.first, 2);
  ASSERT_EQ(b.count, 3);
  EXPECT_EQ(std::vector<int32_t>(b.weights, b.weights + 3), (std::vector<int32_t>{3277, 6553, 6554}));
}

// At equal sizes every filter is the identity: one tap of the whole unit
// (the kernels' zeros at whole distances are exact).
TEST(FilterWeights, EqualSizesAreTheIdentity) {
  for (ResampleFilter f : {FILTER_BOX, FILTER_TRIANGLE, FILTER_LANCZOS3}) {
    AxisWeights w;
    w.build(f, 11, 11);
    for (int i = 0; i < 11; ++i) {
      const FilterTaps taps = w.taps(i);
      for (int k = 0; k < taps.count; ++k)
        EXPECT_EQ(taps.weights[k], taps.first + k == i ? filter_unit : 0) << f << ' ' << i;
    }
  }
}

} // namespace

// ---- memory ----------------------------------------------------------------

namespace {

// Reducing 32767 rows to one holds no more than a few rows of the target
// width, as reducing them to 8000 does: the rows of sums follow the filter's
// support in target rows, not the ratio (sums for every source row would
// be 8 MB here). Each peak is taken against nearest sampling of the same
// source, measured the same way.
TEST(FilterMemory, DoesNotGrowWithTheRatio) {
  const std::string source = pgm(64, 32767, [](int x, int y) { return (x * 7 + y * 3) & 0xFF; });
  const auto peak = [&](const char* filter, const char* vsize) {
    RunResult r = run_rastrel({"-q", "-pgm", std::string("-filter=") + filter, "-hsize=64", vsize, "-"}, source);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.max_rss_kb;
  };
  const long nearest = peak("nearest", "-vsize=1");
  if (nearest <= 0) GTEST_SKIP() << "the peak resident set is not measurable here";
  for (const char* filter : {"box", "lanczos3"})
    for (const char* vsize : {"-vsize=1", "-vsize=8000"}) {
      const long kb = peak(filter, vsize);
      EXPECT_LT(kb - nearest, 2048) << filter << ' ' << vsize << ": " << kb << " KB, nearest " << nearest << " KB";
    }
}

} // namespace
