// SPDX-License-Identifier: MIT
// Whole runs of the binary writing -gif, -gifgray and -gifmono from PNM
// sources: exact files, colour tables, the colour diffusion indices, the
// table restart of long images, and decoding by netpbm and ImageMagick.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "cli_support.h"
#include "gif_fixtures.h"
#include "gif_test_support.h"
#include "pnm_fixtures.h"
#include "run_checks.h"
#include "run_text.h"

using namespace std::string_literals;

namespace {

using pnm::noise_bytes;
using pnm::pgm;
using pnm::plain_pbm;
using pnm::ppm;
using text::report;

// The fixed part of a GIF87a file up to the minimum code size byte.
std::string gif_head(int w, int h, int packed, const std::string& palette, int m) {
  return "GIF87a" + gif::screen(w, h, packed) + palette + gif::image(w, h, 0x00) + gif::b({m});
}

const std::string mono_palette = "\xFF\xFF\xFF\x00\x00\x00"s;

std::string gray_ramp() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += std::string(3, static_cast<char>(i));
  return s;
}

// The colour that the colour table of -gif gives index i.
std::string color_of(int i) {
  return {static_cast<char>((i >> 6) * 85), static_cast<char>((i >> 2 & 15) * 17), static_cast<char>((i & 3) * 85)};
}

class GifFileTable : public ::testing::TestWithParam<CliCase> {};

TEST_P(GifFileTable, WholeFile) { expect_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Files, GifFileTable,
    ::testing::Values(
        // One white pixel: index 0, codes 4/3, 0/3, 5/3.
        CliCase{"mono_one_white_pixel",
                {"-gifmono", "-"},
                "P1 1 1 0",
                "\x47\x49\x46\x38\x37\x61\x01\x00\x01\x00\xF0\x00\x00\xFF\xFF\xFF\x00\x00\x00\x2C\x00\x00\x00\x00"
                "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B"s,
                report("PBM", "GIF(mono)", 1, 1, 1, 1),
                0},
        // One black pixel: index 1, codes 4/3, 1/3, 5/3.
        CliCase{"mono_one_black_pixel",
                {"-gifmono", "-"},
                "P1 1 1 1",
                gif_head(1, 1, 0xF0, mono_palette, 2) + "\x02\x4C\x01\x00\x3B"s,
                report("PBM", "GIF(mono)", 1, 1, 1, 1),
                0},
        // -r turns the white pixel black; the table stays white, black.
        CliCase{"mono_reverse_keeps_table",
                {"-r", "-gamma=2.2", "-gifmono", "-"},
                "P1 1 1 0",
                gif_head(1, 1, 0xF0, mono_palette, 2) + "\x02\x4C\x01\x00\x3B"s,
                report("PBM", "GIF(mono)", 1, 1, 1, 1),
                0},
        // Ten pixels of index 0 at m = 8: codes 256, 0, 258, 259, 260, 257.
        CliCase{"gray_ten_zeros",
                {"-gifgray", "-"},
                pgm(10, 1, std::string(10, '\0')),
                gif_head(10, 1, 0xF7, gray_ramp(), 8) + "\x07\x00\x01\x08\x1C\x48\x30\x20\x00\x3B"s,
                report("raw PGM", "GIF(gray)", 10, 1, 10, 1),
                0},
        // Width 1 gives height (1 x 1 + 1) / 4 = 0, which becomes 1: the
        // clear code, index 0 and the end code, 256, 0 and 257 at 9 bits.
        CliCase{"gray_height_zero",
                {"-hsize=1", "-gifgray", "-"},
                pgm(4, 1, std::string(4, '\0')),
                gif_head(1, 1, 0xF7, gray_ramp(), 8) + "\x04\x00\x01\x04\x04\x00\x3B"s,
                report("raw PGM", "GIF(gray)", 4, 1, 1, 1),
                0}),
    [](const auto& info) { return std::string(info.param.name); });

// The colour table of -gif from a PPM, PGM or PBM source: 256 entries of
// the 2-4-2 levels at q x 85 (red, blue) and q x 17 (green), whatever the
// tone table.
TEST(GifColorTable, FixedTableFromEveryNonIndexedSource) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
      {{"-gif", "-"}, ppm(1, 1, "\x10\x20\x30"s)},
      {{"-gif", "-gamma=2.2", "-r", "-"}, ppm(1, 1, "\x10\x20\x30"s)},
      {{"-gif", "-"}, pgm(1, 1, "\x80"s)},
      {{"-gif", "-"}, plain_pbm(1, 1, "\x00"s)},
  };
  for (const auto& [args, input] : runs) {
    RunResult r = run_rastrel(args, input);
    ASSERT_EQ(r.status, 0);
    GifParts g = split_gif(r.out);
    ASSERT_EQ(g.error, "");
    EXPECT_EQ(g.screen_packed, 0xF7);
    EXPECT_EQ(g.min_code_size, 8);
    ASSERT_EQ(g.palette.size(), 768u);
    EXPECT_EQ(hex(g.palette.substr(0, 3)), hex("\x00\x00\x00"s));
    EXPECT_EQ(hex(g.palette.substr(3 * 0x41, 3)), hex("\x55\x00\x55"s));
    EXPECT_EQ(hex(g.palette.substr(3 * 0x3C, 3)), hex("\x00\xFF\x00"s));
    EXPECT_EQ(hex(g.palette.substr(3 * 0xFF, 3)), hex("\xFF\xFF\xFF"s));
    for (int i = 0; i < 256; ++i)
      EXPECT_EQ(hex(g.palette.substr(static_cast<size_t>(3 * i), 3)), hex(color_of(i))) << "entry " << i;
  }
}

TEST(GifGrayTable, IdentityRampFromGrayAndColourSources) {
  for (const std::string& input : {pgm(1, 1, "\x80"s), ppm(1, 1, "\x10\x20\x30"s)}) {
    RunResult r = run_rastrel({"-gifgray", "-gamma=0.5", "-"}, input);
    ASSERT_EQ(r.status, 0);
    GifParts g = split_gif(r.out);
    ASSERT_EQ(g.error, "");
    EXPECT_EQ(g.screen_packed, 0xF7);
    EXPECT_EQ(g.min_code_size, 8);
    EXPECT_EQ(hex(g.palette), hex(gray_ramp()));
  }
}

// Colour error diffusion on 4 x 3 images of one colour: the indices that
// the three diffusers, seeded red, green, blue, choose.
struct DiffusionCase {
  const char* name;
  std::string rgb;
  std::vector<int> indices;
};

void PrintTo(const DiffusionCase& c, std::ostream* os) { *os << c.name; }

class ColorDiffusion : public ::testing::TestWithParam<DiffusionCase> {};

TEST_P(ColorDiffusion, FourByThree) {
  const DiffusionCase& c = GetParam();
  std::string samples;
  for (int i = 0; i < 12; ++i) samples += c.rgb;
  RunResult r = run_rastrel({"-gif", "-"}, ppm(4, 3, samples));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(gif_indices(r.out), c.indices);
}

INSTANTIATE_TEST_SUITE_P(
    Constant, ColorDiffusion,
    ::testing::Values(DiffusionCase{"white", "\xFF\xFF\xFF"s, std::vector<int>(12, 255)},
                      // The initial noise lifts green by one level at (1, 0).
                      DiffusionCase{"black", "\x00\x00\x00"s, {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                      DiffusionCase{"gray_128", "\x80\x80\x80"s, {97, 162, 97, 94, 158, 97, 158, 93, 93, 158, 97, 162}},
                      DiffusionCase{
                          "orange", "\xFF\x80\x00"s, {224, 224, 224, 220, 220, 224, 220, 220, 220, 220, 224, 224}}),
    [](const auto& info) { return std::string(info.param.name); });

// A long image at m = 8 spends all 4096 codes again and again: 4096 - 257
// codes stand between two clear codes, every clear code after the first is
// 12 bits wide and the code after it 9 bits.
TEST(GifLzwRestart, ClearCodeEvery3839Codes) {
  const std::string samples = noise_bytes(128 * 80, 7);
  RunResult r = run_rastrel({"-gifgray", "-"}, pgm(128, 80, samples));
  ASSERT_EQ(r.status, 0);
  GifParts g = split_gif(r.out);
  ASSERT_EQ(g.error, "");
  for (size_t i = 0; i + 1 < g.block_sizes.size(); ++i) EXPECT_EQ(g.block_sizes[i], 254) << "sub-block " << i;
  LzwDecoded d = decode_lzw(8, g.data);
  ASSERT_EQ(d.error, "");
  std::vector<size_t> clears;
  for (size_t i = 0; i < d.codes.size(); ++i)
    if (d.codes[i].value == 256) clears.push_back(i);
  ASSERT_GE(clears.size(), 3u);
  EXPECT_EQ(clears[0], 0u);
  EXPECT_EQ(d.codes[0].width, 9);
  for (size_t k = 1; k < clears.size(); ++k) {
    EXPECT_EQ(clears[k] - clears[k - 1] - 1, 4096u - 257u);
    EXPECT_EQ(d.codes[clears[k]].width, 12);
    EXPECT_EQ(d.codes[clears[k] + 1].width, 9);
  }
  std::vector<int> expected;
  for (char c : samples) expected.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(d.indices, expected);
}

// The codes of a plain longest-match LZW encoder with the same restart
// rule, its table a map rather than a hash: rastrel's hash table must find
// every string this one finds.
std::vector<int> reference_codes(const std::string& samples) {
  std::map<std::pair<int, int>, int> table;
  std::vector<int> codes{256};
  int next = 258;
  int prefix = -1;
  for (char c : samples) {
    const int index = static_cast<uint8_t>(c);
    if (prefix < 0) {
      prefix = index;
      continue;
    }
    auto found = table.find({prefix, index});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    codes.push_back(prefix);
    if (next == 4096) {
      codes.push_back(256);
      table.clear();
      next = 258;
    } else {
      table[{prefix, index}] = next++;
    }
    prefix = index;
  }
  if (prefix >= 0) codes.push_back(prefix);
  codes.push_back(257);
  return codes;
}

// The LZW codes of the gray GIF that rastrel writes for a PGM of these
// samples; empty when the run or the file is not as expected.
std::vector<int> gray_gif_codes(int w, int h, const std::string& samples) {
  RunResult r = run_rastrel({"-gifgray", "-"}, pgm(w, h, samples));
  GifParts g = split_gif(r.out);
  LzwDecoded d = decode_lzw(8, g.data);
  std::vector<int> values;
  if (r.status != 0 || !g.error.empty() || !d.error.empty()) return values;
  for (const LzwCode& code : d.codes) values.push_back(code.value);
  return values;
}

TEST(GifLzwRestart, SameCodesAsAPlainLzwEncoder) {
  std::string few_levels = noise_bytes(200 * 150, 11);
  for (char& c : few_levels) c = static_cast<char>(c & 0x03);
  for (const std::string& samples : {noise_bytes(128 * 80, 9), few_levels}) {
    const int w = samples.size() == 128 * 80 ? 128 : 200;
    const int h = static_cast<int>(samples.size()) / w;
    EXPECT_TRUE(gray_gif_codes(w, h, samples) == reference_codes(samples))
        << "codes differ for the " << w << "-wide image";
  }
}

// The string "0 then 0" has key 0. When its first slot is taken it lands
// further along a probe sequence, and a later probe that meets it takes the
// slot for free and stores another string over it: the encoder then no
// longer finds "0 0" and writes both pixels as single codes.
TEST(GifLzwHash, KeyZeroIsOverwrittenOnALaterProbe) {
  // 16 1: key 1 * 4096 + 16, first slot 0. 0 0: key 0, first slot 0 taken,
  // stored one probe later. 32 2: first slot 0 again, meets key 0 on its
  // second probe and overwrites it. The last 0 0 is then new once more.
  const std::string samples{16, 1, 0, 0, 32, 2, 0, 0};
  EXPECT_EQ(gray_gif_codes(8, 1, samples), (std::vector<int>{256, 16, 1, 0, 0, 32, 2, 0, 0, 257}));
  // A plain longest-match encoder finds "0 0" (code 260) at the end.
  EXPECT_EQ(reference_codes(samples), (std::vector<int>{256, 16, 1, 0, 0, 32, 2, 260, 257}));
}

// Decoding by the peers: every target class, from small to larger than
// 4096 pixels, one column wide included, must come out as the pixels
// intended.
struct PeerCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string pixels; // R, G, B per pixel; "" for -gif: the table colours of rastrel's own indices
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

std::string gray_pixels(const std::string& levels) {
  std::string s;
  for (char c : levels) s += std::string(3, c);
  return s;
}

std::string lum_pixels(const std::string& rgb) {
  std::string s;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    s += std::string(3, static_cast<char>(pnm::luminance(static_cast<uint8_t>(rgb[i]), static_cast<uint8_t>(rgb[i + 1]),
                                                         static_cast<uint8_t>(rgb[i + 2]))));
  return s;
}

// Levels at or above 128 white, else black: -dither=th and the PBM reading.
std::string threshold_pixels(const std::string& levels) {
  std::string s;
  for (char c : levels) s += std::string(3, static_cast<uint8_t>(c) >= 128 ? '\xFF' : '\x00');
  return s;
}

std::string two_levels(const std::string& noise) {
  std::string s;
  for (char c : noise) s += static_cast<uint8_t>(c) & 1 ? '\xFF' : '\x00';
  return s;
}

std::vector<PeerCase> peer_cases() {
  const std::string gray_big = noise_bytes(97 * 61, 1);
  const std::string gray_tall = noise_bytes(300, 2);
  const std::string rgb_big = noise_bytes(97 * 61 * 3, 3);
  const std::string rgb_tall = noise_bytes(300 * 3, 4);
  const std::string bits_big = two_levels(noise_bytes(97 * 61, 5));
  const std::string bits_tall = two_levels(noise_bytes(300, 6));
  const std::string lum_big = lum_pixels(rgb_big);
  std::string lum_levels;
  for (size_t i = 0; i < lum_big.size(); i += 3) lum_levels += lum_big[i];
  return {
      {"gray_from_pgm_1x1", {"-gifgray", "-"}, pgm(1, 1, "\x7F"s), gray_pixels("\x7F"s)},
      {"gray_from_pgm_large", {"-gifgray", "-"}, pgm(97, 61, gray_big), gray_pixels(gray_big)},
      {"gray_from_pgm_width_1", {"-gifgray", "-"}, pgm(1, 300, gray_tall), gray_pixels(gray_tall)},
      {"gray_from_ppm_large", {"-gifgray", "-"}, ppm(97, 61, rgb_big), lum_big},
      {"gray_from_pbm_large", {"-gifgray", "-"}, plain_pbm(97, 61, bits_big), gray_pixels(bits_big)},
      {"mono_from_pbm_large", {"-gifmono", "-"}, plain_pbm(97, 61, bits_big), gray_pixels(bits_big)},
      {"mono_from_pbm_width_1", {"-gifmono", "-"}, plain_pbm(1, 300, bits_tall), gray_pixels(bits_tall)},
      {"mono_from_pgm_threshold", {"-gifmono", "-dither=th", "-"}, pgm(97, 61, gray_big), threshold_pixels(gray_big)},
      {"mono_from_ppm_threshold", {"-gifmono", "-dither=th", "-"}, ppm(97, 61, rgb_big), threshold_pixels(lum_levels)},
      {"color_from_ppm_1x1", {"-gif", "-"}, ppm(1, 1, "\x20\x90\xE0"s), ""},
      {"color_from_ppm_large", {"-gif", "-"}, ppm(97, 61, rgb_big), ""},
      {"color_from_ppm_width_1", {"-gif", "-"}, ppm(1, 300, rgb_tall), ""},
      {"color_from_pgm_large", {"-gif", "-"}, pgm(97, 61, gray_big), ""},
      {"color_from_pbm_large", {"-gif", "-"}, plain_pbm(97, 61, bits_big), ""},
  };
}

class PeerDecoders : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerDecoders, DecodeToIntendedPixels) {
  const PeerCase& c = GetParam();
  const bool netpbm = have_program("giftopnm") && have_program("ppmtoppm");
  const bool magick = have_program("convert");
  if (!netpbm && !magick) GTEST_SKIP() << "neither giftopnm nor ImageMagick convert is installed";

  RunResult r = run_rastrel(c.args, c.input);
  ASSERT_EQ(r.status, 0);
  std::string expected = c.pixels;
  if (expected.empty()) {
    for (int i : gif_indices(r.out)) expected += color_of(i);
  }
  const std::string path = write_temp_file(std::string(c.name) + ".gif", r.out);
  for (const char* command : {"giftopnm '%s' | ppmtoppm", "convert 'gif:%s' ppm:-"}) {
    const bool is_netpbm = command[0] == 'g';
    if (is_netpbm ? !netpbm : !magick) continue;
    std::string line = command;
    line.replace(line.find("%s"), 2, path);
    RunResult peer = run_shell(line);
    ASSERT_EQ(peer.status, 0) << line << "\n" << peer.err;
    PpmImage image = parse_ppm(peer.out);
    ASSERT_EQ(image.error, "") << line;
    GifParts g = split_gif(r.out);
    EXPECT_EQ(image.width, g.width) << line;
    EXPECT_EQ(image.height, g.height) << line;
    EXPECT_TRUE(same_bytes(image.pixels, expected)) << line << ": decoded pixels";
  }
  if (!netpbm || !magick) GTEST_SKIP() << "only one of giftopnm and ImageMagick convert is installed";
}

INSTANTIATE_TEST_SUITE_P(AllTargets, PeerDecoders, ::testing::ValuesIn(peer_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A height that the aspect ratio rounds to 0 is written as 1, which netpbm
// reads as one black pixel (a GIF of height 0 it read as an empty image).
TEST(PeerDecoders, HeightZeroInGiftopnm) {
  if (!have_program("giftopnm")) GTEST_SKIP() << "giftopnm is not installed";
  RunResult r = run_rastrel({"-hsize=1", "-gifgray", "-"}, pgm(4, 1, std::string(4, '\0')));
  ASSERT_EQ(r.status, 0);
  RunResult peer = run_shell("giftopnm '" + write_temp_file("height0.gif", r.out) + "'");
  EXPECT_EQ(peer.status, 0) << peer.err;
  EXPECT_EQ(peer.out, "P5\n1 1\n255\n"s + '\0');
}

} // namespace
