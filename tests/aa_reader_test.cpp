// Whole runs of the binary on assist art sources, mono and colour. Every
// fixture is built here byte by byte from a width, a height and a pixel
// function; every run is checked byte for byte from a file and from a pipe.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>

#include "cli_support.h"

using namespace std::string_literals;

namespace {

using Rgb = std::array<uint8_t, 3>;
using PixelFn = std::function<int(int x, int y)>;

// Header of an assist art file: the magic, six bytes that the reader skips
// and the two four-character size fields.
std::string aa_header(char form, const std::string& width_field, const std::string& height_field,
                      const std::string& skipped = "9876\x01\xFF") {
  EXPECT_EQ(width_field.size(), 4u);
  EXPECT_EQ(height_field.size(), 4u);
  EXPECT_EQ(skipped.size(), 6u);
  return "\xFD"s + form // offset 0: magic, 'K' mono or 'B' colour
         + skipped      // offset 2: not read (digits here must not be taken for sizes)
         + width_field  // offset 8: width
         + height_field; // offset 12: height
}

std::string size_field(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%4d", n);
  return text;
}

// One bit plane: rows of (w + 7) / 8 bytes, most significant bit first. The
// unused bits at the end of each row are set, so that a reader that uses
// them shows it.
std::string plane(int w, int h, const std::function<bool(int, int)>& bit) {
  std::string bytes;
  for (int y = 0; y < h; ++y) {
    for (int x0 = 0; x0 < w; x0 += 8) {
      unsigned byte = 0;
      for (int i = 0; i < 8; ++i) byte = (byte << 1) | (x0 + i >= w || bit(x0 + i, y) ? 1u : 0u);
      bytes += static_cast<char>(byte);
    }
  }
  return bytes;
}

// Mono: `white(x, y)` 1 for a set (white) bit.
std::string mono_file(int w, int h, const PixelFn& white) {
  return aa_header('K', size_field(w), size_field(h)) + plane(w, h, [&](int x, int y) { return white(x, y) != 0; });
}

// Colour: `index(x, y)` 0..7; plane 0 holds bit 0 (blue), plane 1 bit 2
// (red), plane 2 bit 1 (green).
std::string color_file(int w, int h, const PixelFn& index) {
  return aa_header('B', size_field(w), size_field(h)) +
         plane(w, h, [&](int x, int y) { return (index(x, y) & 1) != 0; }) +
         plane(w, h, [&](int x, int y) { return (index(x, y) & 4) != 0; }) +
         plane(w, h, [&](int x, int y) { return (index(x, y) & 2) != 0; });
}

Rgb color_of(int index) {
  return {uint8_t(index & 4 ? 255 : 0), uint8_t(index & 2 ? 255 : 0), uint8_t(index & 1 ? 255 : 0)};
}

int gray_of(Rgb c) { return (30 * c[0] + 59 * c[1] + 11 * c[2] + 50) / 100; }

std::string dims(int w, int h) { return std::to_string(w) + " " + std::to_string(h) + "\n"; }

// Expected targets, built from what each output pixel should be.
std::string ppm(int w, int h, const std::function<Rgb(int, int)>& px) {
  std::string out = "P6\n" + dims(w, h) + "255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (uint8_t c : px(x, y)) out += static_cast<char>(c);
  return out;
}

std::string pgm(int w, int h, const PixelFn& px) {
  std::string out = "P5\n" + dims(w, h) + "255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out += static_cast<char>(px(x, y));
  return out;
}

// `black(x, y)` 1 for a set PBM bit.
std::string pbm(int w, int h, const PixelFn& black) {
  std::string out = "P4\n" + dims(w, h);
  for (int y = 0; y < h; ++y)
    for (int x0 = 0; x0 < w; x0 += 8) {
      unsigned byte = 0;
      for (int i = 0; i < 8; ++i) byte = (byte << 1) | (x0 + i < w && black(x0 + i, y) ? 1u : 0u);
      out += static_cast<char>(byte);
    }
  return out;
}

std::string progress(int h) {
  std::string s;
  for (int j = 0; j < h; j += 10) s += std::to_string(j) + "/" + std::to_string(h) + "\r";
  return s;
}

std::string report(const char* from, const char* to, int w, int h, int tw, int th) {
  return "format   : "s + from + " -> " + to + "\n" + "scaling  : " + std::to_string(w) + "x" + std::to_string(h) +
         " -> " + std::to_string(tw) + "x" + std::to_string(th) + "\n";
}

const char* const mono_name = "assist art(mono)";
const char* const color_name = "assist art(color)";

// Where two long outputs first differ, for a readable failure.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "identical";
  return "differ at byte " + std::to_string(i) + " (sizes " + std::to_string(a.size()) + ", " +
         std::to_string(b.size()) + ")";
}

// Runs one conversion three ways: a named file, standard input from a pipe,
// and standard input redirected from the file. All three must give `out`,
// `err` and `status`.
void expect_run(const std::string& name, const std::vector<std::string>& options, const std::string& input,
                const std::string& out, const std::string& err, int status) {
  std::string path = write_temp_file(name, input);
  std::vector<std::string> from_file = options, from_pipe = options;
  from_file.push_back(path);
  from_pipe.push_back("-");
  std::string redirect = RASTREL_BIN;
  for (const auto& o : options) redirect += " '" + o + "'";
  redirect += " - < '" + path + "' 2>/dev/null";

  RunResult by_name = run_rastrel(from_file, "");
  EXPECT_EQ(first_difference(by_name.out, out), "identical") << name << " from a file";
  if (out.size() < 400) {
    EXPECT_EQ(hex(by_name.out), hex(out)) << name;
  }
  EXPECT_EQ(by_name.err, err) << name << " from a file";
  EXPECT_EQ(by_name.status, status) << name << " from a file";

  RunResult by_pipe = run_rastrel(from_pipe, input);
  EXPECT_EQ(first_difference(by_pipe.out, out), "identical") << name << " from a pipe";
  EXPECT_EQ(by_pipe.err, err) << name << " from a pipe";
  EXPECT_EQ(by_pipe.status, status) << name << " from a pipe";

  RunResult by_redirect = run_shell(redirect);
  EXPECT_EQ(first_difference(by_redirect.out, out), "identical") << name << " redirected";
  EXPECT_EQ(by_redirect.status, status) << name << " redirected";
}

// A pattern that differs between neighbouring pixels, rows and planes.
int mono_pattern(int x, int y) { return (x * 5 + y * 3) % 7 < 3 ? 1 : 0; }
int color_pattern(int x, int y) { return (x * 3 + y * 5 + x / 8) % 8; }

// Width 10: two bytes per row, of which the low six bits of the second are
// unused (set in the fixture) and each row starts on a fresh byte.
TEST(AssistArt, MonoToEveryPnmTarget) {
  const int w = 10, h = 3;
  const std::string file = mono_file(w, h, mono_pattern);
  ASSERT_EQ(file.size(), 16u + 3 * 2);
  const std::string tail = report(mono_name, "raw PBM", w, h, w, h) + progress(h);
  // Bit 1 is white: a set source bit is a clear PBM bit.
  expect_run("mono.pbm", {}, file, pbm(w, h, [](int x, int y) { return 1 - mono_pattern(x, y); }), tail, 0);
  expect_run("mono.pgm", {"-pgm"}, file, pgm(w, h, [](int x, int y) { return mono_pattern(x, y) * 255; }),
             report(mono_name, "raw PGM", w, h, w, h) + progress(h), 0);
  expect_run("mono.ppm", {"-ppm"}, file, ppm(w, h, [](int x, int y) {
               uint8_t v = uint8_t(mono_pattern(x, y) * 255);
               return Rgb{v, v, v};
             }),
             report(mono_name, "raw PPM", w, h, w, h) + progress(h), 0);
  // -r reverses two-level sources; gamma has no effect on them.
  expect_run("mono-r.pbm", {"-r", "-gamma=2.2"}, file, pbm(w, h, mono_pattern), tail, 0);
  expect_run("mono-r.pgm", {"-pgm", "-r"}, file, pgm(w, h, [](int x, int y) { return 255 - mono_pattern(x, y) * 255; }),
             report(mono_name, "raw PGM", w, h, w, h) + progress(h), 0);
}

TEST(AssistArt, MonoBitOrder) {
  // One row of 8: 1 0 1 1 0 0 0 1, white where set.
  const std::string file = aa_header('K', "   8", "   1") + "\xB1";
  expect_run("order.pbm", {}, file, "P4\n8 1\n\x4E"s, report(mono_name, "raw PBM", 8, 1, 8, 1) + progress(1), 0);
  expect_run("order.pgm", {"-pgm"}, file, "P5\n8 1\n255\n\xFF\x00\xFF\xFF\x00\x00\x00\xFF"s,
             report(mono_name, "raw PGM", 8, 1, 8, 1) + progress(1), 0);
}

TEST(AssistArt, ColorToEveryPnmTarget) {
  const int w = 10, h = 3;
  const std::string file = color_file(w, h, color_pattern);
  ASSERT_EQ(file.size(), 16u + 3 * 3 * 2);
  expect_run("color.ppm", {"-ppm"}, file, ppm(w, h, [](int x, int y) { return color_of(color_pattern(x, y)); }),
             report(color_name, "raw PPM", w, h, w, h) + progress(h), 0);
  expect_run("color.pgm", {"-pgm"}, file,
             pgm(w, h, [](int x, int y) { return gray_of(color_of(color_pattern(x, y))); }),
             report(color_name, "raw PGM", w, h, w, h) + progress(h), 0);
  // The fixed threshold makes black exactly the colours darker than 128.
  expect_run("color.pbm", {"-dither=th"}, file,
             pbm(w, h, [](int x, int y) { return gray_of(color_of(color_pattern(x, y))) < 128 ? 1 : 0; }),
             report(color_name, "raw PBM", w, h, w, h) + progress(h), 0);
}

TEST(AssistArt, ColorIndexMapping) {
  // Eight pixels, indices 0..7: blue = plane 0, red = plane 1, green = plane 2.
  const std::string file = aa_header('B', "8   ", "1   ") //
                           + "\x55"                       // plane 0 (blue):  0 1 0 1 0 1 0 1
                           + "\x0F"                       // plane 1 (red):   0 0 0 0 1 1 1 1
                           + "\x33";                      // plane 2 (green): 0 0 1 1 0 0 1 1
  expect_run("index.ppm", {"-ppm"}, file,
             "P6\n8 1\n255\n"
             "\x00\x00\x00" // 0 black
             "\x00\x00\xFF" // 1 blue
             "\x00\xFF\x00" // 2 green
             "\x00\xFF\xFF" // 3 cyan
             "\xFF\x00\x00" // 4 red
             "\xFF\x00\xFF" // 5 magenta
             "\xFF\xFF\x00" // 6 yellow
             "\xFF\xFF\xFF"s, // 7 white
             report(color_name, "raw PPM", 8, 1, 8, 1) + progress(1), 0);
  expect_run("index.pgm", {"-pgm"}, file, "P5\n8 1\n255\n\x00\x1C\x96\xB3\x4D\x69\xE3\xFF"s,
             report(color_name, "raw PGM", 8, 1, 8, 1) + progress(1), 0);
}

// 640 x 480: 80 bytes a row, plane 1 at 16 + 38400 and plane 2 at
// 16 + 76800, past 16-bit offsets; the pipe copy spans several buffers.
TEST(AssistArt, LargeColorImage) {
  const int w = 640, h = 480;
  const std::string file = color_file(w, h, color_pattern);
  ASSERT_EQ(file.size(), 16u + 3 * 480 * 80);
  expect_run("large.ppm", {"-ppm"}, file, ppm(w, h, [](int x, int y) { return color_of(color_pattern(x, y)); }),
             report(color_name, "raw PPM", w, h, w, h) + progress(h), 0);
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
  std::string file = aa_header('K', c.width_field, c.height_field) +
                     plane(c.width, c.height, [](int x, int y) { return mono_pattern(x, y) != 0; });
  expect_run(std::string(c.name) + ".aa", {"-pgm"}, file,
             pgm(c.width, c.height, [](int x, int y) { return 255 * mono_pattern(x, y); }),
             report(mono_name, "raw PGM", c.width, c.height, c.width, c.height) + progress(c.height), 0);
}

INSTANTIATE_TEST_SUITE_P(AssistArt, SizeFields,
                         ::testing::Values(SizeCase{"space_first", " 640", "   2", 640, 2},
                                           SizeCase{"space_last", "640 ", "2   ", 640, 2},
                                           SizeCase{"zero_first", "0640", "0002", 640, 2},
                                           SizeCase{"sign_and_tab", "\t+17", "+003", 17, 3},
                                           SizeCase{"stops_at_other", "17x9", "3\x00"
                                                                              "9 "s,
                                                    17, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sizes of 0 or below are refused by the trim check before any pixel is
// read, from a pipe as well (nothing is copied for them).
TEST(AssistArt, SizesRefused) {
  const std::string refused = sjis("! -trim オプションの設定値が不正です\n(0, 0, 0, 0)\n") + usage_text();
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
    std::string file = aa_header(c.form, c.width_field, c.height_field) + std::string(64, '\x5A');
    std::string err = "format   : "s + (c.form == 'B' ? color_name : mono_name) + " -> raw PPM\n" + refused;
    expect_run(std::string(c.name) + ".aa", {"-ppm"}, file, "", err, 1);
  }
}

const std::string bad_data = sjis("! 不正なデータがあります");

// A mono raster that ends early: the rows before the first incomplete one,
// then the data message.
TEST(AssistArt, MonoEndsEarly) {
  // Width 10, height 3: row 0 complete, one byte of row 1, nothing more.
  const std::string file = aa_header('K', "  10", "   3") + "\x0F\x00\x81"s;
  expect_run("short-mono.pbm", {}, file,
             "P4\n10 3\n"
             "\xF0\xC0"s, // row 0: 0000 1111 00 -> black where clear
             report(mono_name, "raw PBM", 10, 3, 10, 3) + progress(3) + bad_data + usage_text(), 1);
}

// A colour file shorter than its planes: a row is complete only when all
// three planes hold it.
TEST(AssistArt, ColorEndsEarly) {
  const std::string file = aa_header('B', "   8", "   2") //
                           + "\x0F\xF0"                   // plane 0 (blue), rows 0 and 1
                           + "\x33\xCC"                   // plane 1 (red), rows 0 and 1
                           + "\x55";                      // plane 2 (green), row 0; row 1 is missing
  // Row 0: blue 00001111, red 00110011, green 01010101.
  std::string row_0;
  for (int i : {0, 2, 4, 6, 1, 3, 5, 7})
    for (uint8_t c : color_of(i)) row_0 += static_cast<char>(c);
  expect_run("short-color.ppm", {"-ppm"}, file, "P6\n8 2\n255\n" + row_0,
             report(color_name, "raw PPM", 8, 2, 8, 2) + progress(2) + bad_data + usage_text(), 1);
  // The file ends inside the height field: the data message before any
  // other text.
  expect_run("header-only.ppm", {"-ppm"}, aa_header('B', "   3", "1   ").substr(0, 13), "", bad_data + usage_text(), 1);
}

// When the copy of a pipe cannot be written, the source cannot be opened.
TEST(AssistArt, PipeCopyFails) {
  // A file size limit of one block makes the copy fail; the signal that the
  // limit would raise is ignored, so the write just fails.
  std::string command = "ulimit -f 1 && trap '' XFSZ && exec " RASTREL_BIN " -ppm -";
  RunResult r = run_shell(command, color_file(640, 480, color_pattern));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, sjis("! ファイルがオープンできません > -\n") + usage_text());
  EXPECT_EQ(r.status, 1);
}

} // namespace
