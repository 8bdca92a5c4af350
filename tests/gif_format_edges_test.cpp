// SPDX-License-Identifier: MIT
// GIF sources at the edges of the format, built byte by byte and converted
// by the whole program: sizes beyond 16 signed bits, a string table that
// fills up with and without a clear code after it, a string longer than a
// row, an image placed beyond its screen, a background index beyond the
// table, an extension without data, blocks and a second image after the
// first image, a stream with neither clear nor end code, a local table with
// no global one.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cli_support.h"
#include "gif_fixtures.h"
#include "gif_test_support.h"
#include "run_checks.h"
#include "run_text.h"

namespace {

using gif::b;
using gif::four_colour_gif;
using gif::four_colours;
using gif::image;
using gif::le16;
using gif::pack;
using gif::ppm;
using gif::screen;
using gif::sub_blocks;
using gif::table;

using Codes = std::vector<std::pair<int, int>>; // value, width in bits

std::string report(int w, int h) { return text::report("GIF", "raw PPM", w, h, w, h); }

// The 2 x 2 image 0 1 2 3 with its clear and end codes.
const Codes two_by_two = {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}};

// Writes a code stream for minimum code size 2 the way a decoder reads it:
// every code after the first one past a clear code makes a table entry
// until the table holds 4096, and the width grows by one bit when the next
// entry reaches 2^width, to 12 bits at most. Every code is a root or an
// entry made from two roots, so the pixels follow from the codes.
class CodeStream {
public:
  CodeStream() { clear(); }

  void clear() {
    codes.push_back({4, width_});
    width_ = 3;
    next_ = 6;
    roots_.clear();
  }

  void root(int index) {
    roots_.push_back(index);
    pixels.push_back(index);
    add(index);
  }

  // Entry 6 + j holds the roots j and j + 1 after the last clear code.
  void entry(int code) {
    const auto j = static_cast<size_t>(code - 6);
    pixels.push_back(roots_[j]);
    pixels.push_back(roots_[j + 1]);
    add(code);
  }

  void end() { codes.push_back({5, width_}); }

  int next() const { return next_; }
  int width() const { return width_; }

  Codes codes;
  std::vector<int> pixels;

private:
  void add(int code) {
    const bool first = codes.back().first == 4;
    codes.push_back({code, width_});
    if (first || next_ == 4096) return;
    ++next_;
    if (next_ == 1 << width_ && width_ < 12) ++width_;
  }

  int width_ = 3;
  int next_ = 6;
  std::vector<int> roots_;
};

int root_pattern(int j) { return (j + j / 3) % 4; }

// Roots until the table holds all 4096 entries: the 4091st root after the
// clear code makes entry 4095.
CodeStream full_table() {
  CodeStream s;
  for (int j = 0; s.next() < 4096; ++j) s.root(root_pattern(j));
  return s;
}

// 64 x 65: a full table, then at 12 bits the last entry made (two pixels)
// and roots up to the last pixel, then the end code, still 12 bits wide:
// no entry is made and the width does not grow past 12.
std::string full_table_without_clear(std::vector<int>& pixels) {
  CodeStream s = full_table();
  s.entry(4095);
  while (s.pixels.size() < 64 * 65) s.root(root_pattern(static_cast<int>(s.pixels.size())));
  s.end();
  EXPECT_EQ(s.width(), 12);
  pixels = s.pixels;
  return four_colour_gif(64, 65, s.codes);
}

// 64 x 64: a full table, then a clear code at 12 bits, after which the
// codes are 3 bits wide again and the table starts over.
std::string full_table_then_clear(std::vector<int>& pixels) {
  CodeStream s = full_table();
  s.clear();
  while (s.pixels.size() < 64 * 64) s.root(root_pattern(static_cast<int>(s.pixels.size()) * 5));
  s.end();
  EXPECT_EQ(s.codes[4092].second, 12); // the clear code after the root that made entry 4095
  EXPECT_EQ(s.codes[4093].second, 3);
  pixels = s.pixels;
  return four_colour_gif(64, 64, s.codes);
}

// A width or height above 32767 reads as negative (65535 as -1), and the
// size check refuses it before any pixel, with the four trim values that
// the run was given.
CliCase size_refused(const char* name, int w, int h) {
  return {name,
          {"-ppm", "-"},
          four_colour_gif(w, h, two_by_two),
          "",
          text::format_line("GIF", "raw PPM") + text::bad_trim(0, 0, 0, 0) + usage_text(),
          1};
}

std::vector<CliCase> edge_cases() {
  std::vector<int> without_clear, then_clear;
  const std::string full_without_clear = full_table_without_clear(without_clear);
  const std::string full_then_clear = full_table_then_clear(then_clear);
  return {
      size_refused("width_65535_refused", 65535, 1),
      size_refused("height_65535_refused", 1, 65535),
      {"full_table_without_clear", {"-ppm", "-"}, full_without_clear, ppm(64, 65, without_clear), report(64, 65), 0},
      {"full_table_then_clear", {"-ppm", "-"}, full_then_clear, ppm(64, 64, then_clear), report(64, 64), 0},
      // Codes 3, 6, 7 give strings of 1, 2 and 3 pixels in a column of
      // width 1: the second and third strings run on into the rows below,
      // which come whole from what the decoder keeps of them.
      {"strings_longer_than_a_row",
       {"-ppm", "-"},
       four_colour_gif(1, 6, {{4, 3}, {3, 3}, {6, 3}, {7, 3}, {5, 4}}),
       ppm(1, 6, std::vector<int>(6, 3)),
       report(1, 6),
       0},
      // The image's position is ignored, even where the image lies beyond
      // a screen smaller than itself.
      {"image_beyond_the_screen",
       {"-ppm", "-"},
       "GIF87a" + screen(2, 2, 0x81) + four_colours // screen 2 x 2
           + image(2, 2, 0x00, 300, 200)            // image 2 x 2 at (300, 200)
           + b({2}) + sub_blocks(pack(two_by_two)) + ";",
       ppm(2, 2, {0, 1, 2, 3}),
       report(2, 2),
       0},
      {"background_index_beyond_the_table",
       {"-ppm", "-"},
       "GIF87a" + le16(2) + le16(2) +
           b({0x81, // global table of 4 entries
              200,  // background colour index
              0})   // aspect ratio
           + four_colours + image(2, 2, 0x00) + b({2}) + sub_blocks(pack(two_by_two)) + ";",
       ppm(2, 2, {0, 1, 2, 3}),
       report(2, 2),
       0},
      {"extension_without_sub_blocks",
       {"-ppm", "-"},
       "GIF89a" + screen(2, 2, 0x81) + four_colours //
           + b({0x21, 0xFE, 0})                     // comment: label, then the terminator at once
           + image(2, 2, 0x00) + b({2}) + sub_blocks(pack(two_by_two)) + ";",
       ppm(2, 2, {0, 1, 2, 3}),
       report(2, 2),
       0},
      // Reading ends with the first image's last pixel: what follows, even
      // a second image, is never looked at.
      {"blocks_after_the_image",
       {"-ppm", "-"},
       "GIF89a" + screen(2, 2, 0x81) + four_colours + image(2, 2, 0x00) + b({2}) + sub_blocks(pack(two_by_two)) //
           + b({0x21, 0xFE, 3, 'e', 'n', 'd', 0}) // comment "end"
           + ";",
       ppm(2, 2, {0, 1, 2, 3}),
       report(2, 2),
       0},
      {"second_image_ignored",
       {"-ppm", "-"},
       "GIF87a" + screen(2, 2, 0x81) + four_colours + image(2, 2, 0x00) + b({2}) + sub_blocks(pack(two_by_two)) //
           + image(3, 1, 0x00) // a second image, 3 x 1
           + b({2}) + sub_blocks(pack({{4, 3}, {3, 3}, {3, 3}, {3, 3}, {5, 4}})) + ";",
       ppm(2, 2, {0, 1, 2, 3}),
       report(2, 2),
       0},
      // No clear code first and no end code last: the roots are in the
      // table from the start, and the data end with the last pixel's code.
      {"neither_clear_nor_end_code",
       {"-ppm", "-"},
       four_colour_gif(2, 2, {{0, 3}, {1, 3}, {2, 3}, {3, 4}}),
       ppm(2, 2, {0, 1, 2, 3}),
       report(2, 2),
       0},
      {"local_table_without_global",
       {"-ppm", "-"},
       "GIF87a" + screen(2, 2, 0x00) // no global table
           + image(2, 2, 0x81)       // local table of 4 entries
           + four_colours + b({2}) + sub_blocks(pack(two_by_two)) + ";",
       ppm(2, 2, {0, 1, 2, 3}),
       report(2, 2),
       0},
  };
}

class GifFormatEdges : public ::testing::TestWithParam<CliCase> {};

TEST_P(GifFormatEdges, Run) { expect_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Edges, GifFormatEdges, ::testing::ValuesIn(edge_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The pixels expected of the full-table streams are what an independent
// decoder reads from them.
TEST(GifFormatEdges, FullTableStreamsDecodeIndependently) {
  std::vector<int> without_clear, then_clear;
  const std::pair<std::string, const std::vector<int>*> streams[] = {
      {full_table_without_clear(without_clear), &without_clear},
      {full_table_then_clear(then_clear), &then_clear},
  };
  for (const auto& [file, pixels] : streams) EXPECT_EQ(gif_indices(file), *pixels);
}

} // namespace
