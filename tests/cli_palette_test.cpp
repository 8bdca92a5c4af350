// SPDX-License-Identifier: MIT
// Whole runs with -palette and -colors: colour tables, flat fields, the
// mean of a dithered field, palette files of each kind and their refusals,
// exact colours of a picture that has few, and decoding by the peers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli_support.h"
#include "gif_test_support.h"
#include "png_jpeg_support.h"
#include "pnm_fixtures.h"
#include "run_checks.h"
#include "tone/palette_map.h"

using namespace std::string_literals;

namespace {

using pnm::ppm;

// The cast to char keeps the low eight bits of each shift, so 0xFF8000 becomes the bytes FF 80 00,
// the sample order of a raw PPM and of a GIF colour table. The braces build the string from three
// characters, so a zero byte counts like any other and the length is 3 even for black.
std::string rgb(uint32_t c) { return {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)}; }

// Width times height pixels of three bytes each follow the header that ppm writes; the 17 x 9
// field below carries 459 bytes of raster.
std::string flat_ppm(int w, int h, uint32_t c) {
  std::string s;
  for (int i = 0; i < w * h; ++i) s += rgb(c);
  return ppm(w, h, s);
}

// The colour table of a GIF that rastrel wrote.
std::string table_of(const std::string& gif) { return split_gif(gif).palette; }

// No padding is added here. An expected GIF table must list its own filler entries, or its length
// will not match the one cut out of the file.
std::string table(const std::vector<uint32_t>& colors) {
  std::string s;
  for (uint32_t c : colors) s += rgb(c);
  return s;
}

// A 3 x 2 picture of three colours, black, red and white, each twice.
const std::string three_colours =
    ppm(3, 2, rgb(0) + rgb(0xFF0000) + rgb(0xFFFFFF) + rgb(0xFFFFFF) + rgb(0) + rgb(0xFF0000));

// A GIF colour table has a power of two as its number of entries, so three colours need 4 entries
// and seven need 8. The expected tables spell out the filler, and a table that ended in anything
// but black would fail.
TEST(PaletteGif, TableIsThePalettePaddedWithBlack) {
  struct Case {
    std::vector<std::string> args;
    std::string table;
  };
  // The last case shows that -colors sets a limit and not a size: the picture has three colours,
  // so -colors=8 gives 4 entries and not 8. Its order is black, red, white, while bwr is black,
  // white, red. Palettes of 2 and 4 colours fill their tables with no padding.
  const std::vector<Case> cases = {
      {{"-gif", "-palette=bwr"}, table({0, 0xFFFFFF, 0xFF0000, 0})},
      {{"-gif", "-palette=bw"}, table({0, 0xFFFFFF})},
      {{"-gif", "-palette=acep7"}, table({0, 0xFFFFFF, 0x00FF00, 0x0000FF, 0xFF0000, 0xFFFF00, 0xFF8000, 0})},
      {{"-gifgray", "-palette=gray4"}, table({0, 0x555555, 0xAAAAAA, 0xFFFFFF})},
      {{"-gif", "-colors=8"}, table({0, 0xFF0000, 0xFFFFFF, 0})},
  };
  // Failure messages name the case by c.args[1], so every case needs the palette option as its
  // second argument.
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-q");
    args.push_back(write_temp_file("three.ppm", three_colours));
    const RunResult r = run_rastrel(args);
    // A failed run has no GIF to split, so this check ends the test before the output is parsed.
    ASSERT_EQ(r.status, 0) << c.args[1] << r.err;
    EXPECT_EQ(hex(table_of(r.out)), hex(c.table)) << c.args[1];
    EXPECT_EQ(split_gif(r.out).error, "") << c.args[1];
  }
  // Each pixel is its own colour's index.
  const RunResult r = run_rastrel({"-gif", "-palette=bwr", "-q", write_temp_file("three.ppm", three_colours)});
  // In bwr white has index 1 and red index 2. The picture runs black, red, white, white, black,
  // red, which gives 0, 2, 1, 1, 0, 2.
  EXPECT_EQ(gif_indices(r.out), (std::vector<int>{0, 2, 1, 1, 0, 2}));
}

// A flat field of a palette colour is that colour, by every mapping.
TEST(PaletteMapping, FlatFieldOfAPaletteColourMapsToItself) {
  for (const char* dither : {"-dither=ed", "-dither=th", "-dither=dt", "-dither=c4"})
    for (uint32_t c : {0x000000u, 0xFFFFFFu, 0x00FF00u, 0x0000FFu, 0xFF0000u, 0xFFFF00u, 0xFF8000u}) {
      const std::string field = flat_ppm(17, 9, c);
      const RunResult r = run_rastrel({"-ppm", "-palette=acep7", dither, "-q", "-"}, field);
      // The comparison covers the header as well as the pixels, so the header that ppm builds has
      // to be the one -ppm writes, byte for byte.
      EXPECT_EQ(r.out, field) << dither << " " << std::hex << c;
    }
}

// An ordered screen onto a palette, in a run of its own: the screen's step
// is chosen through the grid before any row is mapped, so the first
// look-ups already give each colour its nearest. An 8 x 8 picture of
// ramps, each pixel's index.
TEST(PaletteMapping, ScreenStepChosenBeforeTheRows) {
  // Red grows with x, green with y and blue with their sum. The largest values are 7 * 32 = 224
  // and 14 * 16 = 224, so no channel spills into its neighbour's bits. The pixel at (3, 2) is 96,
  // 64, 80.
  std::string ramps;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ramps += rgb(static_cast<uint32_t>(x * 32) << 16 | static_cast<uint32_t>(y * 32) << 8 |
                   static_cast<uint32_t>((x + y) * 16));
  // One character stands for one index, which works for a palette of at most ten colours. The
  // seven of acep7 fit; the indices of web216 go up to 208 and are listed as numbers instead.
  const auto digits = [](const char* s) {
    std::vector<int> v;
    for (; *s != 0; ++s) v.push_back(*s - '0');
    return v;
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<int> indices;
  };
  // Each list holds 64 indices, row by row from the top. They depend on the order of the palette's
  // colours as well as on the screen, so reordering a built-in palette changes them too.
  const Case cases[] = {
      {{"-palette=acep7", "-dither=dt"}, digits("0000444400044444304044443336444463666464226666662226161622222111")},
      {{"-palette=acep7", "-dither=bn"}, digits("0004444400044444034044446334446466666666266666662222611122221611")},
      {{"-palette=web216", "-dither=c4"},
       {0,   36,  37,  73,  73, 110, 146, 146, 6,   7,   43,  73,  110, 116, 146, 153, 6,   43,  43,  79, 116, 116,
        152, 153, 13,  13,  50, 86,  122, 123, 159, 159, 49,  20,  56,  86,  93,  129, 159, 166, 55,  56, 56,  92,
        93,  129, 165, 166, 26, 26,  63,  99,  99,  136, 172, 172, 62,  98,  98,  99,  135, 135, 172, 208}},
  };
  const std::string file = write_temp_file("ramps.ppm", ppm(8, 8, ramps));
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-gif", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(file);
    const RunResult r = run_rastrel(args);
    ASSERT_EQ(r.status, 0) << c.args[0] << " " << c.args[1] << r.err;
    EXPECT_EQ(gif_indices(r.out), c.indices) << c.args[0] << " " << c.args[1];
  }
}

// The mean of a 256 x 256 field between two palette colours, error
// diffused in stored values, lies within 1/255 of full scale of the
// field's value.
TEST(PaletteMapping, DiffusedFieldKeepsItsMean) {
  struct Case {
    const char* palette;
    uint32_t field;
  };
  // Each field must be a colour that its palette can mix, or no diffusion could hold the mean:
  // 0x646464 is gray 100 between 0 and 255, 0x800000 lies between black and red, and 0x707070 is
  // gray 112 between 85 and 170.
  for (const Case& c : {Case{"bw", 0x646464}, Case{"bwr", 0x800000}, Case{"gray4", 0x707070}, Case{"bwy", 0xC0C000}}) {
    // No -dither is given, so this run covers the mapping that -palette uses by default.
    const RunResult r = run_rastrel({"-ppm", "-palette="s + c.palette, "-q", "-"}, flat_ppm(256, 256, c.field));
    const PpmImage out = parse_ppm(r.out);
    ASSERT_EQ(out.error, "") << c.palette;
    for (int k = 0; k < 3; ++k) {
      int64_t sum = 0;
      // Samples are interleaved, so channel k starts at byte k and recurs every three bytes. The
      // cast to uint8_t matters where char is signed: 0xFF would otherwise add -1 to the sum and
      // not 255.
      for (size_t i = static_cast<size_t>(k); i < out.pixels.size(); i += 3) sum += static_cast<uint8_t>(out.pixels[i]);
      const double mean = static_cast<double>(sum) / (256.0 * 256.0);
      // The shift picks the same channel out of the packed colour: 16 for red, 8 for green, 0 for
      // blue. For 0x800000 the expected means are 128, 0 and 0. The divisor above assumes the 256
      // x 256 field, so the two sizes must change together.
      EXPECT_NEAR(mean, static_cast<double>(c.field >> (16 - 8 * k) & 255), 1.0) << c.palette << " channel " << k;
    }
  }
}

TEST(PaletteMapping, GrayTargetTakesOnlyPaletteGrays) {
  std::string ramp;
  // Three equal bytes make a gray pixel, so the single row holds each gray from 0 to 255 once.
  for (int i = 0; i < 256; ++i) ramp += std::string(3, static_cast<char>(i));
  const RunResult r = run_rastrel({"-pgm", "-palette=gray4", "-q", "-"}, ppm(256, 1, ramp));
  ASSERT_EQ(r.status, 0);
  const std::string head = "P5\n256 1\n255\n";
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  for (size_t i = head.size(); i < r.out.size(); ++i) {
    // The four accepted values are gray4's 0x00, 0x55, 0xAA and 0xFF in decimal.
    const int v = static_cast<uint8_t>(r.out[i]);
    EXPECT_TRUE(v == 0 || v == 85 || v == 170 || v == 255) << v;
  }
}

// The same palette as a built-in name and as a file of each kind gives the
// same bytes.
TEST(PaletteFiles, EveryKindReadsTheSameColours) {
  const std::string picture = pnm::pattern_ppm(24, 10, 40);
  const std::string source = write_temp_file("picture.ppm", picture);
  const RunResult expected = run_rastrel({"-gif", "-palette=bwr", "-q", source});
  ASSERT_EQ(expected.status, 0);
  // The low three bits of the flag byte F1 are 1, which declares 2 to the power 1 + 1 = 4 table
  // entries, so red is repeated to fill the fourth. The s suffix keeps the zero bytes inside the
  // literals; a plain literal would end at the first one.
  const std::string gif_with_table = "GIF89a\x01\x00\x01\x00\xF1\x00\x00"s + table({0, 0xFFFFFF, 0xFF0000, 0xFF0000}) +
                                     "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B"s;
  // Each file must yield black, white, red in that order, since the order fixes the indices and so
  // the bytes of the GIF. Repeats such as #ff0000 and #Ff0000 must count once. Samples are scaled
  // by maxval, so 15 of 15 and 65535 of 65535 both become 255. The alpha bytes 80, 00 and FF in
  // the PAM must not affect the colours.
  const std::vector<std::pair<const char*, std::string>> files = {
      {"text.txt", "# black, white, red\n#000000\n\n#FFFFFF  \t\n#\tred\n#ff0000\n#Ff0000\n"},
      {"crlf.txt", "#000000\r\n#ffffff\r\n#ff0000\r\n"},
      {"raw.ppm", ppm(4, 1, rgb(0) + rgb(0xFFFFFF) + rgb(0) + rgb(0xFF0000))},
      {"plain.ppm", "P3\n# comment\n2 2 15\n0 0 0  15 15 15\n15 0 0  0 0 0\n"},
      {"wide.ppm",
       "P6 3 1 65535\n"s + std::string(6, '\0') + std::string(6, '\xFF') + "\xFF\xFF"s + std::string(4, '\0')},
      {"rgb.pam", "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"s + rgb(0) + "\x80"s +
                      rgb(0xFFFFFF) + "\x00"s + rgb(0xFF0000) + "\xFF"s},
      {"table.gif", gif_with_table},
  };
  for (const auto& [name, bytes] : files) {
    const RunResult r = run_rastrel({"-gif", "-palette="s + write_temp_file(name, bytes), "-q", source});
    EXPECT_EQ(r.status, 0) << name << r.err;
    EXPECT_EQ(first_difference(r.out, expected.out), "identical") << name;
  }
  // A gray PAM gives gray colours, fit for a gray target.
  const RunResult gray = run_rastrel(
      {"-pgm",
       "-palette=" + write_temp_file("gray.pam", "P7\nWIDTH 4\nHEIGHT 1\nDEPTH 1\nMAXVAL 3\nENDHDR\n\x00\x01\x02\x03"s),
       "-q", source});
  // With maxval 3 the samples 0, 1, 2 and 3 scale to 0, 85, 170 and 255, which are the colours of
  // gray4, so the two runs must agree.
  const RunResult gray4 = run_rastrel({"-pgm", "-palette=gray4", "-q", source});
  EXPECT_EQ(gray.status, 0) << gray.err;
  EXPECT_EQ(gray.out, gray4.out);
}

TEST(PaletteFiles, RefusedWithTheirMessage) {
  std::string too_many;
  // The digits wrap at 256, so the last line is #000000 again, like the first. That alone would
  // give only 256 distinct colours.
  for (int i = 0; i < 257; ++i)
    too_many += "#0000" + std::string(1, "0123456789abcdef"[i / 16 % 16]) + "0123456789abcdef"[i % 16] + "\n";
  // Seven characters are replaced and the line feed stays. The black lost here is still supplied
  // by the last line, so the blues 00 to ff are complete and red is the 257th colour.
  too_many.replace(0, 7, "#ff0000"); // 257 distinct: 256 blues and red
  struct Case {
    const char* name;
    std::string bytes;
    std::string message; // the file's path follows, then a line feed
    std::vector<std::string> target;
    std::string english; // @ stands for the file's path
  };
  const std::vector<Case> cases = {
      {"empty.txt", "", "! パレットに色がありません > ", {"-gif"}, "rastrel: palette '@' gives no colour\n"},
      {"comments.txt",
       "# nothing\n\n",
       "! パレットに色がありません > ",
       {"-gif"},
       "rastrel: palette '@' gives no colour\n"},
      {"too_many.txt",
       too_many,
       "! パレットの色が 256 を超えています > ",
       {"-gif"},
       "rastrel: palette '@' has more than 256 colours\n"},
      {"line3.txt",
       "#000000\n# fine\n#12345\n",
       "! パレットの 3 行目が不正です > ",
       {"-gif"},
       "rastrel: line 3 of palette '@' is not a #rrggbb colour, a comment or blank\n"},
      {"hash_word.txt",
       "#comment\n",
       "! パレットの 1 行目が不正です > ",
       {"-gif"},
       "rastrel: line 1 of palette '@' is not a #rrggbb colour, a comment or blank\n"},
      {"not_hex.txt",
       "#00000g\n",
       "! パレットの 1 行目が不正です > ",
       {"-gif"},
       "rastrel: line 1 of palette '@' is not a #rrggbb colour, a comment or blank\n"},
      {"short.ppm",
       "P6 2 2 255\n\x01\x02\x03"s,
       "! パレットの画像が不正です > ",
       {"-gif"},
       "rastrel: palette '@' is a malformed or cut-short PPM, PAM or GIF\n"},
      {"colour.txt",
       "#000000\n#ff0000\n",
       "! -pgm と -gifgray には灰色だけのパレットを指定して下さい > ",
       {"-pgm"},
       "rastrel: -pgm and -gifgray take a palette of grays only, not '@'\n"},
      {"colour2.txt",
       "#000000\n#ff0000\n",
       "! -pgm と -gifgray には灰色だけのパレットを指定して下さい > ",
       {"-gifgray"},
       "rastrel: -pgm and -gifgray take a palette of grays only, not '@'\n"},
      {"colour3.txt",
       "#000000\n#ff0000\n",
       "! -pgm と -gifgray には灰色だけのパレットを指定して下さい > ",
       {"-pnggray"},
       "rastrel: -pgm and -gifgray take a palette of grays only, not '@'\n"},
  };
  // The source picture is valid, so the refusal can only come from the palette.
  const std::string source = write_temp_file("field.ppm", flat_ppm(2, 2, 0x808080));
  ChildStreams english;
  english.locale = "en_US.UTF-8";
  for (const Case& c : cases) {
    const std::string path = write_temp_file(c.name, c.bytes);
    std::vector<std::string> args = c.target;
    args.insert(args.end(), {"-palette=" + path, source});
    const RunResult r = run_rastrel(args);
    // Nothing may reach standard output, not even an image header: the palette has to be judged
    // before writing starts.
    EXPECT_EQ(r.out, "") << c.name;
    // Only the message goes through sjis; the path is expected back with the bytes it was given.
    EXPECT_EQ(r.err, sjis(c.message) + path + "\n") << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    const RunResult e = run_rastrel(args, "", english);
    std::string expected = c.english;
    // Each english text must contain an @. Without one, find returns npos and replace throws
    // std::out_of_range.
    expected.replace(expected.find('@'), 1, path);
    EXPECT_EQ(e.err, expected) << c.name;
    EXPECT_EQ(e.status, 1) << c.name;
  }
}

TEST(PaletteOptions, TwoLevelTargetsTakeOnlyBw) {
  const std::string field = flat_ppm(9, 5, 0x808080);
  std::vector<std::string> targets = {"-pbm", "-gifmono"};
  // -pngmono is tried only in a build that has PNG support.
  if (built_with_png()) targets.push_back("-pngmono");
  for (const std::string& target : targets) {
    const RunResult plain = run_rastrel({target, "-q", "-"}, field);
    const RunResult bw = run_rastrel({target, "-palette=bw", "-q", "-"}, field);
    EXPECT_EQ(bw.out, plain.out) << target;
    EXPECT_EQ(bw.status, 0) << target;
    // -colors=2 is refused as well, although two colours would fit a two-level target.
    for (const char* option : {"-palette=bwr", "-colors=2"}) {
      const RunResult r = run_rastrel({target, option, "-q", "-"}, field);
      EXPECT_EQ(r.err, sjis("! -pbm と -gifmono には -palette=bw のほかは指定できません\n")) << target << option;
      EXPECT_EQ(r.status, 1) << target << option;
      EXPECT_EQ(r.out, "") << target << option;
    }
  }
  ChildStreams english;
  english.locale = "en_US.UTF-8";
  const RunResult e = run_rastrel({"-pbm", "-colors=4", "-"}, field, english);
  EXPECT_EQ(e.err, "rastrel: -pbm and -gifmono take no palette but -palette=bw, and no -colors\n");
}

TEST(PaletteOptions, ValuesOutOfRangeAreRefused) {
  // 1 and 257 are the nearest values outside the range 2 to 256; the other two are a value that is
  // no number and an empty one.
  for (const char* option : {"-colors=1", "-colors=257", "-colors=x", "-palette="}) {
    const RunResult r = run_rastrel({"-gif", option, "-"}, three_colours);
    EXPECT_EQ(r.err, sjis("! オプションが不正です > ") + option + "\n" + usage_text()) << option;
    EXPECT_EQ(r.status, 1) << option;
  }
  ChildStreams english;
  english.locale = "en_US.UTF-8";
  const RunResult range = run_rastrel({"-gif", "-colors", "300", "-"}, three_colours, english);
  // The English message quotes the value alone and ends with the short hint, where the run above
  // repeats the whole option and the full usage text.
  EXPECT_EQ(range.err, "rastrel: -colors: '300' is not a number from 2 to 256\n" + try_help());
  const RunResult empty = run_rastrel({"-gif", "-palette=", "-"}, three_colours, english);
  EXPECT_EQ(empty.err, "rastrel: -palette: no palette name or file given\n" + try_help());
  // The next argument as the value, and a file that cannot be opened.
  const RunResult next = run_rastrel({"-gif", "-palette", "bwr", "-q", "-"}, three_colours);
  const RunResult joined = run_rastrel({"-gif", "-palette=bwr", "-q", "-"}, three_colours);
  EXPECT_EQ(next.out, joined.out);
  const RunResult missing = run_rastrel({"-gif", "-palette=/nonexistent/palette", "-"}, three_colours);
  EXPECT_EQ(missing.err, sjis("! ファイルがオープンできません > ") + "/nonexistent/palette\n" + usage_text());
  EXPECT_EQ(missing.status, 1);
}

// A picture of at most N colours comes back as it was, the same from a
// file, a pipe and a redirection (the pipe is read twice through a copy).
// A file of 256 colours, every pixel of a picture of noise mapped to the
// nearest of them by OKLab, found here by a search through all 256.
TEST(PaletteMapping, FileOf256ColoursNearestByFullSearch) {
  // This is enough for 512 candidate colours, twice the number needed. The loop below has no bound
  // on i of its own and relies on 256 distinct colours being among them.
  const std::string colors = pnm::noise_bytes(3 * 256 * 2, 29);
  rastrel::Palette palette;
  std::string file_pixels;
  for (size_t i = 0; palette.count < 256; i += 3) {
    const rastrel::RgbPixel c{static_cast<uint8_t>(colors[i]), static_cast<uint8_t>(colors[i + 1]),
                              static_cast<uint8_t>(colors[i + 2])};
    const int before = palette.count;
    rastrel::add_palette_color(palette, c);
    // The count grows only when the colour was new. Copying just those pixels keeps the file free
    // of repeats and in the order of the palette's indices, and gives exactly the 256 pixels of a
    // 16 x 16 picture.
    if (palette.count > before) file_pixels += colors.substr(i, 3);
  }
  const std::string palette_file = write_temp_file("colours256.ppm", ppm(16, 16, file_pixels));
  const std::string noise = pnm::noise_bytes(3 * 97 * 61, 31);
  std::string expected;
  for (size_t i = 0; i < noise.size(); i += 3) {
    const rastrel::RgbPixel c{static_cast<uint8_t>(noise[i]), static_cast<uint8_t>(noise[i + 1]),
                              static_cast<uint8_t>(noise[i + 2])};
    // The reference result comes from the plain search over the same palette, so whatever faster
    // look-up the program uses must agree with it on each pixel. -dither=th below keeps pixels
    // independent of each other; diffused error would make the expected colours depend on
    // neighbours.
    const rastrel::RgbPixel& q =
        palette.colors[static_cast<size_t>(rastrel::nearest_by_search(palette, c, rastrel::PaletteDistance::oklab))];
    expected += rgb(static_cast<uint32_t>(q.r) << 16 | static_cast<uint32_t>(q.g) << 8 | q.b);
  }
  expect_run("palette_file_256", {"-ppm", "-palette=" + palette_file, "-dither=th", "-q"}, ppm(97, 61, noise),
             ppm(97, 61, expected), "", 0);
}

TEST(Colors, FewColoursReproducedExactly) {
  const std::string picture = pnm::pattern_ppm(40, 23, 200, 3);
  expect_run("colors_exact", {"-ppm", "-colors=256", "-q"}, picture, picture, "", 0);
  // An exact result with a limit of 200 requires that the picture has no more than 200 colours.
  expect_run("colors_exact_th", {"-ppm", "-colors=200", "-dither=th", "-q"}, picture, picture, "", 0);
  // Trimmed and reduced: the colours of the pixels that the target shows.
  const RunResult whole = run_rastrel({"-ppm", "-hsize=20", "-trim=3;2;1;4", "-q", "-"}, picture);
  // The expected output is the same trimming and scaling without any palette. A palette collected
  // from the wrong pixels would miss some of the colours shown and change the result.
  expect_run("colors_trimmed", {"-ppm", "-colors=256", "-hsize=20", "-trim=3;2;1;4", "-q"}, picture, whole.out, "", 0);
}

// Through a filter: the colours of the filtered rows (a black and red
// checkerboard has none of them), each reproduced.
TEST(Colors, FilteredRowsReproducedExactly) {
  std::string checker;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 9; ++x) checker += rgb((x + y) % 2 ? 0xFF0000 : 0);
  const std::string picture = ppm(9, 8, checker);
  for (const char* filter : {"-filter=box", "-filter=triangle", "-filter=lanczos3"}) {
    // The trim drops the top row, leaving 9 x 7 pixels to shrink to 4 x 3. Neither side divides
    // evenly, so the filters blend red and black into new shades.
    const RunResult shown = run_rastrel({"-ppm", "-hsize=4", "-vsize=3", filter, "-trim=0;0;1;0", "-q", "-"}, picture);
    ASSERT_EQ(shown.status, 0) << filter << shown.err;
    // The target has 4 * 3 = 12 pixels and so at most 12 colours, which is why -colors=12 must
    // reproduce it exactly. Adding 8 skips the text "-filter=", so the first run is named
    // colors_box.
    expect_run(std::string("colors_") + (filter + 8),
               {"-ppm", "-colors=12", "-hsize=4", "-vsize=3", filter, "-trim=0;0;1;0", "-q"}, picture, shown.out, "",
               0);
  }
}

TEST(Colors, ManyColoursSameFromFileAndPipe) {
  std::string noise = pnm::noise_bytes(3 * 61 * 37, 11);
  const std::string picture = ppm(61, 37, noise);
  const RunResult r = run_rastrel({"-gif", "-colors=16", "-q", write_temp_file("noise.ppm", picture)});
  ASSERT_EQ(r.status, 0);
  // 48 bytes are 16 entries of three bytes: with this many colours in the source, the table is as
  // large as the limit allows.
  EXPECT_EQ(split_gif(r.out).palette.size(), 48u);
  expect_run("colors_noise", {"-gif", "-colors=16", "-q"}, picture, r.out, "", 0);
  // A GIF source read twice: the indices it gives the second time.
  expect_run("colors_from_gif", {"-ppm", "-colors=256", "-q"}, r.out, run_rastrel({"-ppm", "-q", "-"}, r.out).out, "",
             0);
}

TEST(PaletteGif, PeersDecodeTheOutput) {
  const std::string picture = pnm::pattern_ppm(50, 30, 120, 1);
  const std::string source = write_temp_file("peer.ppm", picture);
  for (const char* option : {"-palette=acep7", "-colors=64", "-palette=web216"}) {
    const RunResult gif = run_rastrel({"-gif", option, "-q", source});
    // The same mapping written as PPM is the reference. A decoder that reads the GIF's table and
    // indices correctly must arrive at the same pixels.
    const RunResult as_ppm = run_rastrel({"-ppm", option, "-q", source});
    const std::string gif_path = write_temp_file("peer.gif", gif.out);
    bool any = false;
    for (const char* command : {"giftopnm ", "convert gif:"}) {
      // The program's name is the text before the first space or colon: giftopnm or convert. The
      // rest of the string stays in the command so that the quoted path can follow it directly.
      const std::string tool = std::string(command).substr(0, std::string(command).find_first_of(" :"));
      if (!have_program(tool)) continue;
      any = true;
      // convert has to be told to write 8-bit PPM to standard output, whereas giftopnm does so
      // without options.
      const std::string line =
          std::string(command) + shell_quote(gif_path) + (tool == "convert" ? " -depth 8 ppm:-" : "");
      const RunResult decoded = run_shell(line + " 2>/dev/null");
      const PpmImage a = parse_ppm(decoded.out);
      const PpmImage b = parse_ppm(as_ppm.out);
      EXPECT_EQ(a.error, "") << tool << option;
      EXPECT_TRUE(a.pixels == b.pixels) << tool << option;
    }
    // Skipping also leaves the test function, so the remaining options are not tried; the same
    // tools would be absent for them too.
    if (!any) GTEST_SKIP() << "neither giftopnm nor ImageMagick's convert is installed";
  }
}

} // namespace
