// SPDX-License-Identifier: MIT
// GIF image data laid out every way that the reader's buffers meet it: the
// data bytes are taken from the sub-blocks a few hundred at a time and the
// file is read in buffers of source_buffer_size bytes, so a large image
// puts sub-block boundaries, count bytes and the ends of both buffers at
// every kind of place relative to each other. Each file is shifted by a
// comment extension of a few bytes so that the file buffer ends land on a
// count byte, on the first or last byte of a sub-block, or inside one; the
// images are plain and interlaced, read from a file, a pipe and a
// redirection, whole and trimmed. The expected output is the palette colour
// of every pixel, from the indices that the test itself encoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli_support.h"
#include "core/byte_source.h"
#include "gif_fixtures.h"
#include "gif_test_support.h"
#include "pnm_fixtures.h"
#include "run_checks.h"
#include "run_text.h"

namespace {

using gif::b;
using gif::le16;

struct LayoutCase {
  const char* name;
  int width;
  int height;
  size_t block;    // bytes in each data sub-block (the last one shorter)
  int shift;       // length of the comment before the image: moves every later byte
  bool interlaced; // rows stored in the four passes
  int clear_after; // codes between clear codes; 0: the table fills and stays full
  int trim_left;   // -trim: left, right, top, bottom; all 0: no option
  int trim_right;  //
  int trim_top;    //
  int trim_bottom; //
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Indices with random stretches and runs of one index of up to 300 pixels,
// so that strings of every length up to a few hundred pixels come up.
std::vector<uint8_t> image_indices(int w, int h, uint32_t seed) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * static_cast<size_t>(h));
  uint32_t s = seed;
  auto random = [&] {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  size_t i = 0;
  while (i < v.size()) {
    const size_t n = 1 + random() % 300;
    const bool run = random() % 3 == 0;
    const auto level = static_cast<uint8_t>(random());
    for (size_t k = 0; k < n && i < v.size(); ++k, ++i) v[i] = run ? level : static_cast<uint8_t>(random());
  }
  return v;
}

// The display rows in the order an interlaced file stores them.
std::vector<int> stored_rows(int h, bool interlaced) {
  std::vector<int> rows;
  if (!interlaced) {
    for (int y = 0; y < h; ++y) rows.push_back(y);
    return rows;
  }
  const int first[4] = {0, 4, 2, 1};
  const int step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = first[pass]; y < h; y += step[pass]) rows.push_back(y);
  return rows;
}

// 256 colours, each different.
std::string palette() {
  std::string p;
  for (int i = 0; i < 256; ++i) p += b({i, (i * 37 + 11) & 0xFF, 255 - i});
  return p;
}

std::string layout_gif(const LayoutCase& c, const std::vector<uint8_t>& display) {
  std::vector<uint8_t> stored;
  for (int y : stored_rows(c.height, c.interlaced))
    stored.insert(stored.end(), display.begin() + static_cast<long>(y) * c.width,
                  display.begin() + static_cast<long>(y + 1) * c.width);
  std::string comment(static_cast<size_t>(c.shift), 'x');
  return "GIF89a" + gif::screen(c.width, c.height, 0xF7)             // global table of 256 entries
         + palette()                                                 //
         + b({0x21, 0xFE, c.shift}) + comment + b({0})               // comment extension, one sub-block
         + gif::image(c.width, c.height, c.interlaced ? 0x40 : 0x00) // no local table
         + b({8})                                                    // minimum code size
         + gif::sub_blocks(plain_lzw(stored, 8, c.clear_after), c.block) + ";";
}

// Runs rastrel on `file` three ways: named, from a pipe that cat fills, and
// redirected; each must give `out`, `err` and status 0. Through the shell,
// so that the pipe is filled by another process while this one reads the
// output: the images here are too large for one pipe in each direction.
void expect_three_ways(const std::string& file, const std::vector<std::string>& options, const std::string& out,
                       const std::string& err) {
  std::string args;
  for (const std::string& o : options) args += " '" + o + "'";
  const std::string bin = std::string("'") + RASTREL_BIN + "'";
  const std::string commands[] = {bin + args + " '" + file + "'", "cat '" + file + "' | " + bin + args + " -",
                                  bin + args + " - < '" + file + "'"};
  for (const std::string& command : commands) {
    const RunResult r = run_shell(command);
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_EQ(r.err, err) << command;
    EXPECT_TRUE(same_bytes(r.out, out)) << command;
  }
}

class GifDataLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(GifDataLayout, EveryPixelInPlace) {
  const LayoutCase& c = GetParam();
  const std::vector<uint8_t> display = image_indices(c.width, c.height, static_cast<uint32_t>(c.width + c.shift));
  const std::string source = layout_gif(c, display);
  // Enough data for several file buffers, so that their ends fall inside
  // the image data.
  ASSERT_GT(source.size(), 2 * static_cast<size_t>(rastrel::source_buffer_size));

  const int tw = c.width - c.trim_left - c.trim_right;
  const int th = c.height - c.trim_top - c.trim_bottom;
  const std::string colours = palette();
  const std::string out = pnm::ppm(tw, th, [&](int x, int y) {
    const size_t i =
        static_cast<size_t>(y + c.trim_top) * static_cast<size_t>(c.width) + static_cast<size_t>(x + c.trim_left);
    const auto at = 3 * static_cast<size_t>(display[i]);
    return pnm::Rgb{static_cast<uint8_t>(colours[at]), static_cast<uint8_t>(colours[at + 1]),
                    static_cast<uint8_t>(colours[at + 2])};
  });
  std::vector<std::string> options = {"-ppm"};
  std::string err = text::format_line("GIF", "raw PPM");
  if (c.trim_left || c.trim_right || c.trim_top || c.trim_bottom) {
    options.push_back("-trim=" + std::to_string(c.trim_left) + ";" + std::to_string(c.trim_right) + ";" +
                      std::to_string(c.trim_top) + ";" + std::to_string(c.trim_bottom));
    err += "trimming : " + std::to_string(c.width) + "x" + std::to_string(c.height) + " -> " + std::to_string(tw) +
           "x" + std::to_string(th) + " (left " + std::to_string(c.trim_left) + "; right " +
           std::to_string(c.trim_right) + "; top " + std::to_string(c.trim_top) + "; bottom " +
           std::to_string(c.trim_bottom) + ")\n";
  }
  err += text::scaling_line(tw, th, tw, th) + text::progress(th);
  expect_three_ways(write_temp_file(std::string(c.name) + ".gif", source), options, out, err);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GifDataLayout,
                         ::testing::Values(
                             // Full sub-blocks, the file shifted by 1 to 4 bytes.
                             LayoutCase{"blocks_of_255_shift_1", 800, 600, 255, 1, false, 0, 0, 0, 0, 0},
                             LayoutCase{"blocks_of_255_shift_2", 800, 600, 255, 2, false, 0, 0, 0, 0, 0},
                             LayoutCase{"blocks_of_255_shift_3", 800, 600, 255, 3, false, 0, 0, 0, 0, 0},
                             LayoutCase{"blocks_of_255_shift_4", 800, 600, 255, 4, false, 0, 0, 0, 0, 0},
                             // Sub-blocks shorter than a word load, and of one byte each.
                             LayoutCase{"blocks_of_7", 800, 600, 7, 1, false, 4000, 0, 0, 0, 0},
                             LayoutCase{"blocks_of_9", 800, 600, 9, 2, false, 0, 0, 0, 0, 0},
                             LayoutCase{"blocks_of_1", 700, 400, 1, 1, false, 1000, 0, 0, 0, 0},
                             // Sub-blocks that do not divide the stage.
                             LayoutCase{"blocks_of_100", 800, 600, 100, 5, false, 0, 0, 0, 0, 0},
                             // Interlaced: each pass reads the file at its own place, through a
                             // buffer of its own.
                             LayoutCase{"interlaced_blocks_of_255", 800, 600, 255, 1, true, 0, 0, 0, 0, 0},
                             LayoutCase{"interlaced_blocks_of_3", 800, 600, 3, 2, true, 3000, 0, 0, 0, 0},
                             // Rows wider than the decoder's runs, trimmed on every side.
                             LayoutCase{"wide_rows_trimmed", 5000, 100, 254, 1, false, 0, 3, 5, 2, 7},
                             LayoutCase{"interlaced_wide_rows_trimmed", 5000, 100, 11, 3, true, 2000, 4097, 1, 9, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
