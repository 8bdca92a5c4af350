// SPDX-License-Identifier: MIT
// Whole runs of the binary on assist art sources, mono and colour. Every
// fixture is built here byte by byte from a width, a height and a pixel
// function; every run is checked byte for byte from a file and from a pipe.
#include <gtest/gtest.h>

#include "aa_fixtures.h"
#include "cli_support.h"
#include "pnm_fixtures.h"
#include "run_checks.h"
#include "run_text.h"

using namespace std::string_literals;

namespace {

using aa::color_file;
using aa::color_of;
using aa::mono_file;
using aa::plane;
using pnm::pbm;
using pnm::pgm;
using pnm::ppm;
using pnm::Rgb;
using text::progress;
using text::report;

int gray_of(Rgb c) { return pnm::luminance(c[0], c[1], c[2]); }

const char* const mono_name = "assist art(mono)";
const char* const color_name = "assist art(color)";

// A pattern that differs between neighbouring pixels, rows and planes.
int mono_pattern(int x, int y) { return (x * 5 + y * 3) % 7 < 3 ? 1 : 0; }
int color_pattern(int x, int y) { return (x * 3 + y * 5 + x / 8) % 8; }

// Width 10: two bytes per row, of which the low six bits of the second are
// unused (set in the fixture) and each row starts on a fresh byte.
TEST(AssistArt, TenWideFixturesTakeTwoBytesARow) {
  EXPECT_EQ(mono_file(10, 3, mono_pattern).size(), 16u + 3 * 2);
  EXPECT_EQ(color_file(10, 3, color_pattern).size(), 16u + 3 * 3 * 2);
}

// One conversion of a whole file, every pixel checked, from a file, a pipe
// and a redirection.
struct ConversionCase {
  const char* name;
  std::vector<std::string> options;
  std::string file;
  std::string out;
  std::string err;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Conversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversions, EveryPixel) {
  const ConversionCase& c = GetParam();
  expect_run(std::string(c.name) + ".aa", c.options, c.file, c.out, c.err, 0);
}

std::vector<ConversionCase> conversion_cases() {
  const int w = 10, h = 3;
  const std::string mono = mono_file(w, h, mono_pattern);
  const std::string color = color_file(w, h, color_pattern);
  // One row of 8: 1 0 1 1 0 0 0 1, white where set.
  const std::string mono_order = aa::header('K', "   8", "   1") + "\xB1";
  // Eight pixels, indices 0..7: blue = plane 0, red = plane 1, green = plane 2.
  const std::string color_order = aa::header('B', "8   ", "1   ") //
                                  + "\x55"                        // plane 0 (blue):  0 1 0 1 0 1 0 1
                                  + "\x0F"                        // plane 1 (red):   0 0 0 0 1 1 1 1
                                  + "\x33";                       // plane 2 (green): 0 0 1 1 0 0 1 1
  auto color_at = [](int x, int y) { return color_of(color_pattern(x, y)); };
  return {
      // Bit 1 is white: a set source bit is a clear PBM bit.
      {"mono_to_pbm",
       {},
       mono,
       pbm(w, h, [](int x, int y) { return 1 - mono_pattern(x, y); }),
       report(mono_name, "raw PBM", w, h, w, h)},
      {"mono_to_pgm",
       {"-pgm"},
       mono,
       pgm(w, h, [](int x, int y) { return mono_pattern(x, y) * 255; }),
       report(mono_name, "raw PGM", w, h, w, h)},
      {"mono_to_ppm",
       {"-ppm"},
       mono,
       ppm(w, h,
           [](int x, int y) {
             uint8_t v = uint8_t(mono_pattern(x, y) * 255);
             return Rgb{v, v, v};
           }),
       report(mono_name, "raw PPM", w, h, w, h)},
      // -r reverses two-level sources; gamma has no effect on them.
      {"mono_reversed_to_pbm",
       {"-r", "-gamma=2.2"},
       mono,
       pbm(w, h, mono_pattern),
       report(mono_name, "raw PBM", w, h, w, h)},
      {"mono_reversed_to_pgm",
       {"-pgm", "-r"},
       mono,
       pgm(w, h, [](int x, int y) { return 255 - mono_pattern(x, y) * 255; }),
       report(mono_name, "raw PGM", w, h, w, h)},
      {"mono_bit_order_to_pbm", {}, mono_order, "P4\n8 1\n\x4E"s, report(mono_name, "raw PBM", 8, 1, 8, 1)},
      {"mono_bit_order_to_pgm",
       {"-pgm"},
       mono_order,
       "P5\n8 1\n255\n\xFF\x00\xFF\xFF\x00\x00\x00\xFF"s,
       report(mono_name, "raw PGM", 8, 1, 8, 1)},
      {"color_to_ppm", {"-ppm"}, color, ppm(w, h, color_at), report(color_name, "raw PPM", w, h, w, h)},
      {"color_to_pgm",
       {"-pgm"},
       color,
       pgm(w, h, [&](int x, int y) { return gray_of(color_at(x, y)); }),
       report(color_name, "raw PGM", w, h, w, h)},
      // The fixed threshold makes black exactly the colours darker than 128.
      {"color_to_pbm",
       {"-dither=th"},
       color,
       pbm(w, h, [&](int x, int y) { return gray_of(color_at(x, y)) < 128; }),
       report(color_name, "raw PBM", w, h, w, h)},
      {"color_index_mapping_to_ppm",
       {"-ppm"},
       color_order,
       "P6\n8 1\n255\n"
       "\x00\x00\x00"   // 0 black
       "\x00\x00\xFF"   // 1 blue
       "\x00\xFF\x00"   // 2 green
       "\x00\xFF\xFF"   // 3 cyan
       "\xFF\x00\x00"   // 4 red
       "\xFF\x00\xFF"   // 5 magenta
       "\xFF\xFF\x00"   // 6 yellow
       "\xFF\xFF\xFF"s, // 7 white
       report(color_name, "raw PPM", 8, 1, 8, 1)},
      {"color_index_mapping_to_pgm",
       {"-pgm"},
       color_order,
       "P5\n8 1\n255\n\x00\x1C\x96\xB3\x4D\x69\xE3\xFF"s,
       report(color_name, "raw PGM", 8, 1, 8, 1)},
  };
}

INSTANTIATE_TEST_SUITE_P(AssistArt, Conversions, ::testing::ValuesIn(conversion_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// 640 x 480: 80 bytes a row, plane 1 at 16 + 38400 and plane 2 at
// 16 + 76800, past 16-bit offsets; the pipe copy spans several buffers.
TEST(AssistArt, LargeColorImage) {
  const int w = 640, h = 480;
  const std::string file = color_file(w, h, color_pattern);
  ASSERT_EQ(file.size(), 16u + 3 * 480 * 80);
  expect_run("large.ppm", {"-ppm"}, file, ppm(w, h, [](int x, int y) { return color_of(color_pattern(x, y)); }),
             report(color_name, "raw PPM", w, h, w, h), 0);
}

// The row loop pulls every pixel of every row, trimmed ones included; the
// readers must keep their rows by the file's width, not the trimmed one.
TEST(AssistArt, TrimmedAndScaled) {
  const int w = 13, h = 4;
  const std::string trimming = "trimming : 13x4 -> 10x3 (left 1; right 2; top 1; bottom 0)\n";
  expect_run("trim.ppm", {"-ppm", "-trim=1;2;1;0"}, color_file(w, h, color_pattern),
             ppm(10, 3, [](int x, int y) { return color_of(color_pattern(x + 1, y + 1)); }),
             "format   : assist art(color) -> raw PPM\n" + trimming + "scaling  : 10x3 -> 10x3\n" + progress(3), 0);
  expect_run("trim.pgm", {"-pgm", "-trim=1;2;1;0"}, mono_file(w, h, mono_pattern),
             pgm(10, 3, [](int x, int y) { return 255 * mono_pattern(x + 1, y + 1); }),
             "format   : assist art(mono) -> raw PGM\n" + trimming + "scaling  : 10x3 -> 10x3\n" + progress(3), 0);
}

struct SizeCase {
  const char* name;
  std::string width_field;
  std::string height_field;
  int width; // as the fields should read
  int height;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizeFields : public ::testing::TestWithParam<SizeCase> {};

// The four characters read as a decimal number: leading white space, a
// sign, digits up to the first other character.
TEST_P(SizeFields, Read) {
  const SizeCase& c = GetParam();
  std::string file = aa::header('K', c.width_field, c.height_field) +
                     plane(c.width, c.height, [](int x, int y) { return mono_pattern(x, y) != 0; });
  expect_run(std::string(c.name) + ".aa", {"-pgm"}, file,
             pgm(c.width, c.height, [](int x, int y) { return 255 * mono_pattern(x, y); }),
             report(mono_name, "raw PGM", c.width, c.height, c.width, c.height), 0);
}

INSTANTIATE_TEST_SUITE_P(AssistArt, SizeFields,
                         ::testing::Values(SizeCase{"space_first", " 640", "   2", 640, 2},
                                           SizeCase{"space_last", "640 ", "2   ", 640, 2},
                                           SizeCase{"zero_first", "0640", "0002", 640, 2},
                                           SizeCase{"sign_and_tab", "\t+17", "+003", 17, 3},
                                           SizeCase{"stops_at_other", "17x9",
                                                    "3\x00"
                                                    "9 "s,
                                                    17, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sizes of 0 or below are refused by the trim check before any pixel is
// read, from a pipe as well (nothing is copied for them).
TEST(AssistArt, SizesRefused) {
  const std::string refused = text::bad_trim(0, 0, 0, 0) + usage_text();
  struct {
    const char* name;
    std::string width_field, height_field;
    char form;
    int width, height;
  } cases[] = {
      {"negative_width", "-123", "   4", 'B', -123, 4},
      {"negative_height", "   8", "-999", 'B', 8, -999},
      {"no_digits", "abcd", "   4", 'K', 0, 4},
      {"sign_only", "-   ", "   4", 'K', 0, 4},
  };
  for (const auto& c : cases) {
    std::string file = aa::header(c.form, c.width_field, c.height_field) + std::string(64, '\x5A');
    std::string err = "format   : "s + (c.form == 'B' ? color_name : mono_name) + " -> raw PPM\n" + refused;
    expect_run(std::string(c.name) + ".aa", {"-ppm"}, file, "", err, 1);
  }
}

// A mono raster that ends early: the rows before the first incomplete one,
// then the data message.
TEST(AssistArt, MonoEndsEarly) {
  // Width 10, height 3: row 0 complete, one byte of row 1, nothing more.
  const std::string file = aa::header('K', "  10", "   3") + "\x0F\x00\x81"s;
  expect_run("short-mono.pbm", {}, file,
             "P4\n10 3\n"
             "\xF0\xC0"s, // row 0: 0000 1111 00 -> black where clear
             report(mono_name, "raw PBM", 10, 3, 10, 3) + text::bad_data() + usage_text(), 1);
}

// A colour file shorter than its planes: a row is complete only when all
// three planes hold it.
TEST(AssistArt, ColorEndsEarly) {
  const std::string file = aa::header('B', "   8", "   2") //
                           + "\x0F\xF0"                    // plane 0 (blue), rows 0 and 1
                           + "\x33\xCC"                    // plane 1 (red), rows 0 and 1
                           + "\x55";                       // plane 2 (green), row 0; row 1 is missing
  // Row 0: blue 00001111, red 00110011, green 01010101.
  std::string row_0;
  for (int i : {0, 2, 4, 6, 1, 3, 5, 7})
    for (uint8_t c : color_of(i)) row_0 += static_cast<char>(c);
  expect_run("short-color.ppm", {"-ppm"}, file, "P6\n8 2\n255\n" + row_0,
             report(color_name, "raw PPM", 8, 2, 8, 2) + text::bad_data() + usage_text(), 1);
  // The file ends inside the height field: the data message before any
  // other text.
  expect_run("header-only.ppm", {"-ppm"}, aa::header('B', "   3", "1   ").substr(0, 13), "",
             text::bad_data() + usage_text(), 1);
}

// When the copy of a pipe cannot be written, the temporary file message.
TEST(AssistArt, PipeCopyFails) {
  // A file size limit of one block makes the copy fail; the signal that the
  // limit would raise is ignored, so the write just fails.
  std::string command = "ulimit -f 1 && trap '' XFSZ && exec " RASTREL_BIN " -ppm -";
  RunResult r = run_shell(command, color_file(640, 480, color_pattern));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, text::temp_write_failed());
  EXPECT_EQ(r.status, 1);
}

} // namespace
