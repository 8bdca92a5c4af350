// SPDX-License-Identifier: MIT
// The error-diffusion kernels, serpentine scanning, strength, linear light
// and the Bayer and blue-noise screens: hand-worked rows, whole runs
// against a plain model of the definitions, flat fields of every value and
// the options' refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "diffusion_model.h"
#include "gif_test_support.h"
#include "kernel_model.h"
#include "pnm_fixtures.h"
#include "run_checks.h"
#include "run_text.h"
#include "tone/halftone.h"
#include "tone/tone.h"

namespace {

using namespace std::string_literals;
using text::bad_strength;

std::string bytes(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

using model::gray_image;
using model::rgb_image;

// A raw PBM of the model's choices (level index 1 is white).
std::string pbm_of_levels(int w, int h, const std::vector<int>& chosen) {
  return pnm::pbm(w, h, [&](int x, int y) { return chosen[static_cast<size_t>(y * w + x)] == 0; });
}

// ---- hand-worked rows ----------------------------------------------------

// fs on a 3 x 2 field of 100, error rows from zero. Shares are
// trunc(r C / 16) less the one before, C = 7, 10, 15, 16 (right, down-left,
// down, down-right):
//   (0,0) e 100 black, r 100: 43 right, 19 down-left (lost), 31, 7.
//   (1,0) e 143 white, r -112: -49, -21, -35, -7.
//   (2,0) e 51 black, r 51: 22 (lost), 9, 16, 4 (lost).
//   Row 1 from 10, -19, 9: (0,1) e 110 black, r 110: 48 right; (1,1) e 129
//   white, r -126: -55 right; (2,1) e 54 black.  Rows: B W B / B W B.
// Serpentine, 3 x 3 of 100: row 0 and the errors below it as above; row 1
// right to left, the kernel mirrored ("right" is x - 1):
//   (2,1) e 109 black, r 109: 47 to (1,1), 21 to (3,2) lost, 34 to (2,2),
//   7 to (1,2).  (1,1) e 128 white, r -127: -55 to (0,1), -24 to (2,2), -40
//   to (1,2), -8 to (0,2).  (0,1) e 55 black, r 55: 24 lost, 10 to (1,2),
//   17 to (0,2), 4 lost.  Row 2 from 9, -23, 10: e 109 black (47 right),
//   124 black (54 right), 164 white.  Rows: B W B / B W B / B B W.
// Strength 50, fs, 3 x 3 of 100: each residual is halved, truncated toward
// zero, before it is shared:
//   (0,0) r 100 -> 50: 21, 10 (lost), 15, 4.  (1,0) e 121 black, r 60: 26,
//   11, 19, 4.  (2,0) e 126 black, r 63: 27 (lost), 12, 20, 4 (lost).
//   Row 1 from 26, 35, 24: (0,1) e 126 black, r 63: 27, 12 (lost), 20, 4.
//   (1,1) e 162 white, r -93 -> -46: -20, -8, -15, -3.  (2,1) e 104 black,
//   r 52: 22 (lost), 10, 16, 4 (lost).  Row 2 from 12, -1, 13: e 112 black
//   (r 56: 24 right), 123 black (r 61: 26 right), 139 white.
//   Rows: B B B / B W B / B B W.
struct HandCase {
  const char* name;
  std::vector<std::string> args;
  int w, h, value;
  std::string rows; // packed PBM rows
};

void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

class HandWorked : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandWorked, Rows) {
  const HandCase& c = GetParam();
  std::vector<std::string> args = c.args;
  args.push_back("-");
  RunResult r = run_rastrel(args, pnm::flat_pgm(c.w, c.h, c.value));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(hex(r.out), hex(pnm::pbm(c.w, c.h, c.rows)));
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, HandWorked,
    ::testing::Values(HandCase{"fs", {"-dither=fs"}, 3, 2, 100, "\xA0\xA0"s},
                      HandCase{"fs_serpentine", {"-dither=fs", "-serpentine"}, 3, 3, 100, "\xA0\xA0\xC0"s},
                      HandCase{"fs_strength", {"-dither=fs", "-strength=50"}, 3, 3, 100, "\xE0\xA0\xC0"s}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- whole runs against the model ----------------------------------------

struct ModelCase {
  const char* name;
  const char* method;
  bool serpentine;
  int strength;
  bool linear;
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> args_of(const ModelCase& c) {
  std::vector<std::string> a = {std::string("-dither=") + c.method};
  if (c.serpentine) a.push_back("-serpentine");
  if (c.strength != 100) a.insert(a.end(), {"-strength", std::to_string(c.strength)});
  if (c.linear) a.push_back("-linear");
  return a;
}

model::Run run_of(const ModelCase& c) { return {c.method, c.serpentine, c.strength, c.linear ? 257 : 1}; }

class AgainstModel : public ::testing::TestWithParam<ModelCase> {};

// 43 columns, not a multiple of 8, and enough rows for the kernels' reach.
constexpr int mw = 43;
constexpr int mh = 11;

// The run of `source` against the model's two-level diffusion of `values`.
void expect_two_level(const ModelCase& c, const std::string& source, const std::vector<int>& values) {
  const int scale = c.linear ? 65535 : 255;
  std::vector<std::string> args = args_of(c);
  args.push_back("-");
  RunResult r = run_rastrel(args, source);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(hex(r.out), hex(pbm_of_levels(mw, mh, model::diffuse(values, mw, mh, {{0, scale}}, run_of(c)))));
}

TEST_P(AgainstModel, TwoLevelFromGray) {
  const ModelCase& c = GetParam();
  const std::vector<uint8_t> gray = gray_image(mw, mh);
  std::vector<int> values;
  for (uint8_t v : gray) values.push_back(c.linear ? model::linear_of(v) : v);
  expect_two_level(c, pnm::pgm(mw, mh, bytes(gray)), values);
}

// An RGB source in linear light: each component linearised, then its
// luminance.
TEST_P(AgainstModel, TwoLevelFromRgb) {
  const ModelCase& c = GetParam();
  const std::vector<uint8_t> rgb = rgb_image(mw, mh);
  std::vector<int> values;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    if (c.linear)
      values.push_back(
          (30 * model::linear_of(rgb[i]) + 59 * model::linear_of(rgb[i + 1]) + 11 * model::linear_of(rgb[i + 2]) + 50) /
          100);
    else
      values.push_back(pnm::luminance(rgb[i], rgb[i + 1], rgb[i + 2]));
  }
  expect_two_level(c, pnm::ppm(mw, mh, bytes(rgb)), values);
}

// The fixed colour table: red and blue on 4 levels, green on 16, each
// diffused on its own.
TEST_P(AgainstModel, ColorGif) {
  const ModelCase& c = GetParam();
  const std::vector<uint8_t> rgb = rgb_image(mw, mh);
  const auto on_scale = [&c](int v) { return c.linear ? model::linear_of(v) : v; };
  std::vector<int> values;
  for (uint8_t v : rgb) values.push_back(on_scale(v));
  std::vector<int> four, sixteen;
  for (int q = 0; q < 4; ++q) four.push_back(on_scale(q * 85));
  for (int q = 0; q < 16; ++q) sixteen.push_back(on_scale(q * 17));
  const std::vector<int> chosen = model::diffuse(values, mw, mh, {four, sixteen, four}, run_of(c));
  std::vector<int> expected;
  for (size_t i = 0; i < chosen.size(); i += 3) expected.push_back(chosen[i] * 64 + chosen[i + 1] * 4 + chosen[i + 2]);
  std::vector<std::string> args = args_of(c);
  args.insert(args.begin(), "-gif");
  args.push_back("-");
  RunResult r = run_rastrel(args, pnm::ppm(mw, mh, bytes(rgb)));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(gif_indices(r.out), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, AgainstModel,
    ::testing::Values(ModelCase{"ed", "ed", false, 100, false}, ModelCase{"ed_serpentine", "ed", true, 100, false},
                      ModelCase{"ed_strength", "ed", false, 70, false}, ModelCase{"ed_linear", "ed", false, 100, true},
                      ModelCase{"fs", "fs", false, 100, false}, ModelCase{"atkinson", "atkinson", false, 100, false},
                      ModelCase{"jjn", "jjn", false, 100, false}, ModelCase{"stucki", "stucki", false, 100, false},
                      ModelCase{"burkes", "burkes", false, 100, false},
                      ModelCase{"sierra3", "sierra3", false, 100, false},
                      ModelCase{"sierra2", "sierra2", false, 100, false},
                      ModelCase{"sierra_lite", "sierra-lite", false, 100, false},
                      ModelCase{"jjn_all_options", "jjn", true, 45, true},
                      ModelCase{"atkinson_linear_serpentine", "atkinson", true, 100, true},
                      ModelCase{"sierra_lite_strength_0", "sierra-lite", false, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- flat fields, in process ---------------------------------------------

// The two-level output of a flat field of `value` (8-bit) in `h` mode: the
// number of white pixels.
long whites_of_flat(rastrel::DitherMethod m, int value, bool linear, int side) {
  rastrel::HalftoneSettings h;
  h.method = m;
  h.linear = linear;
  const int32_t v = linear ? rastrel::linear_of(static_cast<uint8_t>(value)) : value;
  std::vector<int32_t> row(static_cast<size_t>(side), v);
  std::vector<uint8_t> out(static_cast<size_t>(side));
  long whites = 0;
  for (int y = 0; y < side; ++y) {
    rastrel::halftone_row(row.data(), out.data(), y, side, h);
    for (uint8_t o : out) whites += o == 255;
  }
  return whites;
}

// Every kernel but Atkinson keeps the mean of a 256 x 256 field of any
// value within 1/255 of full scale, in 8-bit values and in linear light.
TEST(FlatFields, KernelsKeepTheMean) {
  constexpr int side = 256;
  constexpr long pixels = long{side} * side;
  for (int m = rastrel::DITHER_FS; m <= rastrel::DITHER_SIERRA_LITE; ++m) {
    if (m == rastrel::DITHER_ATKINSON) continue;
    const auto method = static_cast<rastrel::DitherMethod>(m);
    for (bool linear : {false, true})
      for (int value = 0; value < 256; value += linear ? 5 : 1) {
        const long whites = whites_of_flat(method, value, linear, side);
        const double scale = linear ? 65535.0 : 255.0;
        const double wanted = linear ? rastrel::linear_of(static_cast<uint8_t>(value)) : value;
        const double mean = scale * static_cast<double>(whites) / pixels;
        ASSERT_LE(std::abs(mean - wanted), scale / 255.0)
            << rastrel::dither_keywords[m] << " value " << value << (linear ? " linear" : "");
      }
  }
}

// Atkinson drops a quarter of the error: black up to 32, white from 224,
// and the share of white never falls as the value rises.
TEST(FlatFields, Atkinson) {
  long before = 0;
  for (int value = 0; value < 256; ++value) {
    const long whites = whites_of_flat(rastrel::DITHER_ATKINSON, value, false, 256);
    if (value <= 32) {
      EXPECT_EQ(whites, 0) << value;
    }
    if (value >= 224) {
      EXPECT_EQ(whites, 256 * 256) << value;
    }
    EXPECT_GE(whites, before) << value;
    before = whites;
  }
}

// 0 is all black and 255 all white for every new method, in both scales.
TEST(FlatFields, EndsAreSolid) {
  for (int m = rastrel::DITHER_FS; m < rastrel::DITHER_METHOD_COUNT; ++m)
    for (bool linear : {false, true}) {
      const auto method = static_cast<rastrel::DitherMethod>(m);
      EXPECT_EQ(whites_of_flat(method, 0, linear, 70), 0) << rastrel::dither_keywords[m];
      EXPECT_EQ(whites_of_flat(method, 255, linear, 70), 70 * 70) << rastrel::dither_keywords[m];
    }
}

// ---- screens ---------------------------------------------------------------

// The recursive Bayer matrix, built here from its quadrant rule.
std::vector<int> bayer(int side) {
  std::vector<int> m = {0};
  for (int s = 1; s < side; s *= 2) {
    std::vector<int> n(static_cast<size_t>(4 * s * s));
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x) {
        const int v = 4 * m[static_cast<size_t>(y * s + x)];
        n[static_cast<size_t>(y * 2 * s + x)] = v;
        n[static_cast<size_t>(y * 2 * s + x + s)] = v + 2;
        n[static_cast<size_t>((y + s) * 2 * s + x)] = v + 3;
        n[static_cast<size_t>((y + s) * 2 * s + x + s)] = v + 1;
      }
    m = n;
  }
  return m;
}

struct RankScreenCase {
  const char* method;
  int side;
  bool linear;
};

class RankScreens : public ::testing::TestWithParam<RankScreenCase> {};

// White exactly where the value is above S (2r + 1) / (2N), truncated.
TEST_P(RankScreens, ThresholdOfEachRank) {
  const RankScreenCase& c = GetParam();
  int side = 0;
  const uint16_t* ranks =
      rastrel::screen_ranks(c.method == std::string("bn") ? rastrel::DITHER_BN : rastrel::DITHER_B2, &side);
  std::vector<int> r;
  if (c.method == std::string("bn"))
    r.assign(ranks, ranks + 64 * 64);
  else
    r = bayer(c.side);
  const int n = c.side * c.side;
  const int w = 2 * c.side + 3;
  const int h = c.side + 5;
  const std::vector<uint8_t> gray = gray_image(w, h);
  const long scale = c.linear ? 65535 : 255;
  std::vector<int> chosen;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const long v =
          c.linear ? model::linear_of(gray[static_cast<size_t>(y * w + x)]) : gray[static_cast<size_t>(y * w + x)];
      const long t = scale * (2 * r[static_cast<size_t>((y % c.side) * c.side + x % c.side)] + 1) / (2 * n);
      chosen.push_back(v > t ? 1 : 0);
    }
  std::vector<std::string> args = {std::string("-dither=") + c.method, "-"};
  if (c.linear) args.insert(args.begin(), "-linear");
  RunResult run = run_rastrel(args, pnm::pgm(w, h, bytes(gray)));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(hex(run.out), hex(pbm_of_levels(w, h, chosen)));
}

INSTANTIATE_TEST_SUITE_P(Methods, RankScreens,
                         ::testing::Values(RankScreenCase{"b2", 2, false}, RankScreenCase{"b4", 4, false},
                                           RankScreenCase{"b8", 8, false}, RankScreenCase{"b16", 16, false},
                                           RankScreenCase{"bn", 64, false}, RankScreenCase{"b8", 8, true},
                                           RankScreenCase{"bn", 64, true}),
                         [](const auto& info) {
                           return std::string(info.param.method) + (info.param.linear ? "_linear" : "");
                         });

// Gray 128 on the 4 x 4 Bayer screen: ranks 0..7 (thresholds up to 119)
// white, a checkerboard.
TEST(RankScreens, BayerHalfGray) {
  RunResult r = run_rastrel({"-dither=b4", "-"}, pnm::flat_pgm(4, 4, 128));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(hex(r.out), hex(pnm::pbm(4, 4, "\x50\xA0\x50\xA0"s)));
}

// The blue-noise table is what its generator makes.
TEST(RankScreens, BlueNoiseTableIsTheGenerators) {
#ifndef RASTREL_BLUE_NOISE_TOOL
  GTEST_SKIP() << "the blue-noise generator is not part of this build";
#else
  FILE* tool = popen(RASTREL_BLUE_NOISE_TOOL, "r");
  ASSERT_NE(tool, nullptr);
  std::string made;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, tool)) > 0;) made.append(buffer, n);
  ASSERT_EQ(pclose(tool), 0);
  FILE* file = fopen(RASTREL_SOURCE_DIR "/src/tone/blue_noise_table.h", "rb");
  ASSERT_NE(file, nullptr);
  std::string committed;
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) committed.append(buffer, n);
  fclose(file);
  EXPECT_EQ(made, committed);
#endif
}

// ---- the options -----------------------------------------------------------

class Options : public ::testing::TestWithParam<CliCase> {};
TEST_P(Options, Run) { expect_case(GetParam()); }

const std::string field = pnm::flat_pgm(5, 3, 90);
std::string pbm_run(const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  a.push_back("-");
  return run_rastrel(a, field).out;
}

INSTANTIATE_TEST_SUITE_P(
    Strength, Options,
    ::testing::Values(CliCase{"next_argument",
                              {"-q", "-dither=fs", "-strength", "40", "-"},
                              field,
                              pbm_run({"-q", "-dither=fs", "-strength=40"}),
                              "",
                              0},
                      CliCase{"digits_after_keyword",
                              {"-q", "-dither=fs", "-strength40", "-"},
                              field,
                              pbm_run({"-q", "-dither=fs", "-strength=40"}),
                              "",
                              0},
                      CliCase{"above_100", {"-strength=101", "-"}, field, "", bad_strength() + usage_text(), 1},
                      CliCase{"negative", {"-strength=-1", "-"}, field, "", bad_strength() + usage_text(), 1},
                      CliCase{"not_a_number", {"-strength=x", "-"}, field, "", bad_strength() + usage_text(), 1},
                      CliCase{"trailing_text", {"-strength=50%", "-"}, field, "", bad_strength() + usage_text(), 1},
                      CliCase{"empty", {"-", "-strength="}, field, "", bad_strength() + usage_text(), 1},
                      CliCase{"last_argument", {"-", "-strength"}, field, "", bad_strength() + usage_text(), 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Plain ed and the older methods keep their bytes with the options that
// change nothing for them; PGM and PPM targets are not halftoned, and the
// colour table ignores the older methods and the new screens.
TEST(Options, NoChangeWhereNothingApplies) {
  const std::string gray = pnm::pgm(mw, mh, bytes(gray_image(mw, mh)));
  const std::string rgb = pnm::ppm(mw, mh, bytes(rgb_image(mw, mh)));
  EXPECT_EQ(hex(run_rastrel({"-strength=100", "-"}, gray).out), hex(run_rastrel({"-"}, gray).out));
  EXPECT_EQ(hex(run_rastrel({"-pgm", "-linear", "-"}, rgb).out), hex(run_rastrel({"-pgm", "-"}, rgb).out));
  EXPECT_EQ(hex(run_rastrel({"-ppm", "-linear", "-serpentine", "-"}, rgb).out),
            hex(run_rastrel({"-ppm", "-"}, rgb).out));
  EXPECT_EQ(hex(run_rastrel({"-gifgray", "-linear", "-"}, rgb).out), hex(run_rastrel({"-gifgray", "-"}, rgb).out));
  for (const char* method : {"-dither=th", "-dither=bn", "-dither=b8"})
    EXPECT_EQ(hex(run_rastrel({"-gif", method, "-"}, rgb).out), hex(run_rastrel({"-gif", "-"}, rgb).out)) << method;
}

} // namespace

namespace {

// The linear table against the sRGB formula (no entry lies near a rounding
// boundary), and its inverse.
TEST(LinearLight, TableAndInverse) {
  for (int v = 0; v < 256; ++v) {
    ASSERT_EQ(rastrel::linear_of(static_cast<uint8_t>(v)), model::linear_of(v)) << v;
    ASSERT_EQ(rastrel::encode_linear(model::linear_of(v)), v) << v;
  }
  EXPECT_EQ(rastrel::linear_of(1), 20);
  EXPECT_EQ(rastrel::linear_of(128), 14146);
  EXPECT_EQ(rastrel::encode_linear(-5), 0);
  EXPECT_EQ(rastrel::encode_linear(70000), 255);
  EXPECT_EQ(rastrel::encode_linear(10), 1); // halfway between 0 and 20: the higher
  EXPECT_EQ(rastrel::encode_linear(9), 0);
}

// Every linear value encodes to the least level whose midpoint with the
// next lies above it, so the nearest level, the higher on a tie.
TEST(LinearLight, InverseOfEveryValue) {
  int level = 0;
  for (int32_t v = 0; v <= rastrel::linear_full_scale; ++v) {
    while (level < 255 && 2 * v >= model::linear_of(level) + model::linear_of(level + 1)) ++level;
    ASSERT_EQ(rastrel::encode_linear(v), level) << v;
  }
}

// ---- linear light on every source, at widths around the row blocks -------

struct LinearCase {
  const char* method;
  const char* source; // "pgm", "ppm" or "gif" (the fixed colour table's indices)
};
void PrintTo(const LinearCase& c, std::ostream* os) { *os << c.method << "_" << c.source; }

class LinearPaths : public ::testing::TestWithParam<LinearCase> {};

// The source file of a case and the linear gray of each pixel, as the
// documentation defines it: a gray level through the sRGB table, an RGB
// colour per component, then (30 R + 59 G + 11 B + 50) / 100.
std::string linear_source(const LinearCase& c, int w, int h, std::vector<int>& values) {
  const auto gray_of = [](int r, int g, int b) {
    return (30 * model::linear_of(r) + 59 * model::linear_of(g) + 11 * model::linear_of(b) + 50) / 100;
  };
  values.clear();
  if (c.source == std::string("pgm")) {
    const std::vector<uint8_t> gray = gray_image(w, h);
    for (uint8_t v : gray) values.push_back(model::linear_of(v));
    return pnm::pgm(w, h, bytes(gray));
  }
  const std::vector<uint8_t> rgb = rgb_image(w, h);
  const std::string ppm = pnm::ppm(w, h, bytes(rgb));
  if (c.source == std::string("ppm")) {
    for (size_t i = 0; i < rgb.size(); i += 3) values.push_back(gray_of(rgb[i], rgb[i + 1], rgb[i + 2]));
    return ppm;
  }
  RunResult gif = run_rastrel({"-gif", "-"}, ppm);
  for (int index : gif_indices(gif.out))
    values.push_back(gray_of(index / 64 * 85, index / 4 % 16 * 17, index % 4 * 85));
  return gif.out;
}

// White where the linear value is above its cell's threshold on 0..65535:
// th's is 32767, an older screen's t x 257, a newer one's rank r of N
// cells 65535 (2r + 1) / (2N), truncated.
std::vector<int> linear_screen(rastrel::DitherMethod m, const std::vector<int>& values, int w, int h) {
  const std::array<const uint8_t*, 5> old = {rastrel::dt_screen.data(), rastrel::c3_screen.data(),
                                             rastrel::c4_screen.data(), rastrel::c6_screen.data(),
                                             rastrel::c8_screen.data()};
  const std::array<int, 5> old_sides = {8, 6, 8, 12, 16};
  int side = 1;
  const uint16_t* ranks = rastrel::screen_ranks(m, &side);
  if (m >= rastrel::DITHER_DT && m <= rastrel::DITHER_C8) side = old_sides[static_cast<size_t>(m - rastrel::DITHER_DT)];
  if (m == rastrel::DITHER_TH) side = 1;
  std::vector<int> chosen;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t cell = static_cast<size_t>((y % side) * side + x % side);
      long t = 32767;
      if (ranks != nullptr)
        t = 65535L * (2 * ranks[cell] + 1) / (2L * side * side);
      else if (m != rastrel::DITHER_TH)
        t = old[static_cast<size_t>(m - rastrel::DITHER_DT)][cell] * 257L;
      chosen.push_back(values[static_cast<size_t>(y * w + x)] > t ? 1 : 0);
    }
  return chosen;
}

// Every method that takes -linear without a kernel, on gray, RGB and
// indexed sources, widths around the 64-column blocks and heights over
// several groups of rows: the run against the model (ed) or the thresholds.
TEST_P(LinearPaths, AgainstTheDefinitions) {
  const LinearCase& c = GetParam();
  rastrel::DitherMethod m = rastrel::DITHER_ED;
  for (int k = 0; k < rastrel::DITHER_METHOD_COUNT; ++k)
    if (c.method == std::string(rastrel::dither_keywords[k])) m = static_cast<rastrel::DitherMethod>(k);
  for (int w : {1, 7, 64, 65, 130, 201}) {
    const int h = 50;
    std::vector<int> values;
    const std::string source = linear_source(c, w, h, values);
    const std::vector<int> chosen = m == rastrel::DITHER_ED
                                        ? model::diffuse(values, w, h, {{0, 65535}}, {"ed", false, 100, 257})
                                        : linear_screen(m, values, w, h);
    RunResult r = run_rastrel({"-linear", std::string("-dither=") + c.method, "-"}, source);
    ASSERT_EQ(r.status, 0) << w;
    ASSERT_EQ(hex(r.out), hex(pbm_of_levels(w, h, chosen))) << "width " << w;
  }
}

// The colour table in linear light from RGB rows, groups of rows and
// widths as above; any method but a kernel counts as ed there.
TEST(LinearColor, GifAgainstTheModel) {
  const auto linear = [](int v) { return model::linear_of(v); };
  std::vector<int> four, sixteen;
  for (int q = 0; q < 4; ++q) four.push_back(linear(q * 85));
  for (int q = 0; q < 16; ++q) sixteen.push_back(linear(q * 17));
  for (const char* method : {"ed", "c4"})
    for (int w : {1, 7, 64, 65, 130, 201}) {
      const int h = 50;
      const std::vector<uint8_t> rgb = rgb_image(w, h);
      std::vector<int> values;
      for (uint8_t v : rgb) values.push_back(linear(v));
      const std::vector<int> chosen = model::diffuse(values, w, h, {four, sixteen, four}, {"ed", false, 100, 257});
      std::vector<int> expected;
      for (size_t i = 0; i < chosen.size(); i += 3)
        expected.push_back(chosen[i] * 64 + chosen[i + 1] * 4 + chosen[i + 2]);
      RunResult r = run_rastrel({"-gif", "-linear", std::string("-dither=") + method, "-"}, pnm::ppm(w, h, bytes(rgb)));
      ASSERT_EQ(r.status, 0) << w;
      ASSERT_EQ(gif_indices(r.out), expected) << method << " width " << w;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, LinearPaths,
                         ::testing::Values(LinearCase{"ed", "pgm"}, LinearCase{"ed", "ppm"}, LinearCase{"ed", "gif"},
                                           LinearCase{"th", "pgm"}, LinearCase{"th", "ppm"}, LinearCase{"dt", "pgm"},
                                           LinearCase{"dt", "gif"}, LinearCase{"c3", "pgm"}, LinearCase{"c4", "ppm"},
                                           LinearCase{"c6", "pgm"}, LinearCase{"c8", "pgm"}, LinearCase{"bn", "ppm"},
                                           LinearCase{"b2", "pgm"}, LinearCase{"b4", "gif"}, LinearCase{"b8", "pgm"},
                                           LinearCase{"b16", "ppm"}),
                         [](const auto& info) { return std::string(info.param.method) + "_" + info.param.source; });

// Rows wider than the 16-bit blocks of the plain paths hold.
TEST(WideRows, KernelsAndOptions) {
  const int wide = 9000;
  RunResult r = run_rastrel({"-dither=jjn", "-"}, pnm::flat_pgm(wide, 2, 255));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, pnm::pbm(wide, 2, [](int, int) { return false; }));
  r = run_rastrel({"-gif", "-dither=fs", "-serpentine", "-"}, pnm::flat_pgm(3000, 2, 255));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(gif_indices(r.out), std::vector<int>(6000, 255));
}

} // namespace
