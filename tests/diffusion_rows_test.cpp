// SPDX-License-Identifier: MIT
// Error diffusion of several rows at once, and the row loop that holds rows
// back for it: the wavefront gives what one line after the other gives, for
// every row count and for widths around its block boundaries; a run that a
// failed read ends still writes every row it read before, with its error
// stream as a row-by-row run writes it; the exit hook runs once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_support.h"
#include "core/services.h"
#include "diffusion_model.h"
#include "gif_fixtures.h"
#include "gif_test_support.h"
#include "pnm_fixtures.h"
#include "run_text.h"
#include "tone/halftone.h"
#include "tone/tone.h"

using namespace rastrel;

namespace {

uint32_t fixture_state = 99;
uint8_t fixture_byte() {
  fixture_state = fixture_state * 1103515245u + 12345u;
  return static_cast<uint8_t>(fixture_state >> 16);
}

// Gray rows with flat stretches, ramps and noise, so that residuals of
// every size and sign occur.
std::vector<uint8_t> gray_line(int width, int y) {
  std::vector<uint8_t> v(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    const int kind = (x / 23 + y) % 4;
    v[static_cast<size_t>(x)] = kind == 0   ? 0
                                : kind == 1 ? 255
                                : kind == 2 ? static_cast<uint8_t>((x * 7 + y * 3) & 0xFF)
                                            : fixture_byte();
  }
  return v;
}

// ---- the wavefront against the model ----------------------------------

// Widths around the 64-column blocks and the two-block lag; groups of every
// size in turn, so that each starts from the state the one before left.
TEST(Wavefront, MatchesOneLineAfterAnother) {
  const std::vector<int> group_sizes = {1, 4, 3, 2, 8, 5, 1, 7, 6, 4, 8, 8, 1, 2, 3};
  for (int width : {1, 2, 3, 63, 64, 65, 127, 128, 129, 130, 191, 193, 256, 300, 1001}) {
    ErrorDiffuser d;
    init_diffuser(d, width);
    // The model starts from the diffuser's own noise.
    model::Diffuser model(std::vector<int>(d.prev_row, d.prev_row + width + 2),
                          std::vector<int>(d.cur_row, d.cur_row + width + 2));
    int y = 0;
    for (int count : group_sizes) {
      std::vector<std::vector<uint8_t>> lines, expected;
      uint8_t* rows[max_binarized_rows];
      for (int k = 0; k < count; ++k) lines.push_back(gray_line(width, y + k));
      expected = lines;
      for (int k = 0; k < count; ++k) {
        rows[k] = lines[static_cast<size_t>(k)].data();
        model.two_level_row(expected[static_cast<size_t>(k)]);
      }
      diffuse_two_level_rows(d, rows, count, width);
      for (int k = 0; k < count; ++k)
        ASSERT_EQ(lines[static_cast<size_t>(k)], expected[static_cast<size_t>(k)])
            << "width " << width << " row " << y + k;
      y += count;
    }
    // The error rows, margins included, are where the model left them.
    EXPECT_EQ(std::vector<int>(d.prev_row, d.prev_row + width + 2), model.prev) << "width " << width;
    EXPECT_EQ(std::vector<int>(d.cur_row, d.cur_row + width + 2), model.cur) << "width " << width;
    std::free(d.prev_row);
    std::free(d.cur_row);
  }
}

// Linear values with flat stretches at both ends of the scale, ramps and
// noise.
std::vector<uint16_t> linear_line(int width, int y) {
  std::vector<uint16_t> v(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    const int kind = (x / 19 + y) % 5;
    v[static_cast<size_t>(x)] = static_cast<uint16_t>(kind == 0   ? 0
                                                      : kind == 1 ? 65535
                                                      : kind == 2 ? (x * 977 + y * 331) & 0xFFFF
                                                      : kind == 3 ? (x % 2) * 65535
                                                                  : fixture_byte() * 257 + fixture_byte());
  }
  return v;
}

// Diffusion in linear light, groups of every size up to the most, against
// the step as documented, row after row, from the diffuser's own noise.
TEST(Wavefront, LinearMatchesOneLineAfterAnother) {
  const std::vector<int> group_sizes = {1, 24, 9, 3, 17, 8, 12, 1, 23, 16, 2, 7, 13, 24, 20};
  for (int width : {1, 2, 3, 63, 64, 65, 127, 128, 129, 130, 191, 193, 256, 300, 1001}) {
    ErrorDiffuser d;
    init_diffuser(d, width, 257);
    std::vector<int> prev(d.prev_row, d.prev_row + width + 2), cur(d.cur_row, d.cur_row + width + 2);
    for (int v : prev) ASSERT_EQ(v % 257, 0);
    int y = 0;
    for (int count : group_sizes) {
      std::vector<std::vector<uint16_t>> lines;
      std::vector<std::vector<uint8_t>> outs(static_cast<size_t>(count),
                                             std::vector<uint8_t>(static_cast<size_t>(width)));
      const uint16_t* rows[max_linear_rows];
      uint8_t* out[max_linear_rows];
      for (int k = 0; k < count; ++k) lines.push_back(linear_line(width, y + k));
      for (int k = 0; k < count; ++k) {
        rows[k] = lines[static_cast<size_t>(k)].data();
        out[k] = outs[static_cast<size_t>(k)].data();
      }
      diffuse_linear_rows(d, rows, out, count, width);
      for (int k = 0; k < count; ++k) {
        // Entry x + 1 of an error row belongs to column x.
        std::swap(prev, cur);
        std::vector<uint8_t> expected(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x) {
          const auto at = [](int i) { return static_cast<size_t>(i); };
          const int n =
              16 * lines[at(k)][at(x)] + 7 * cur[at(x)] + prev[at(x)] + 5 * prev[at(x + 1)] + 3 * prev[at(x + 2)] + 8;
          const int e = n / 16;
          const bool white = e >= 32768;
          expected[at(x)] = white ? 255 : 0;
          cur[at(x + 1)] = e - (white ? 65535 : 0);
        }
        ASSERT_EQ(outs[static_cast<size_t>(k)], expected) << "width " << width << " row " << y + k;
      }
      y += count;
    }
    EXPECT_EQ(std::vector<int>(d.prev_row, d.prev_row + width + 2), prev) << "width " << width;
    EXPECT_EQ(std::vector<int>(d.cur_row, d.cur_row + width + 2), cur) << "width " << width;
    std::free(d.prev_row);
    std::free(d.cur_row);
  }
}

// binarize_rows with the other methods is binarize_row row by row.
TEST(Wavefront, ScreensTakeRowsInTurn) {
  const int width = 77;
  for (DitherMethod method : {DITHER_TH, DITHER_DT, DITHER_C3, DITHER_C8}) {
    std::vector<std::vector<uint8_t>> lines, expected;
    uint8_t* rows[max_binarized_rows];
    for (int k = 0; k < 3; ++k) lines.push_back(gray_line(width, 5 + k));
    expected = lines;
    for (int k = 0; k < 3; ++k) {
      rows[k] = lines[static_cast<size_t>(k)].data();
      binarize_row(expected[static_cast<size_t>(k)].data(), expected[static_cast<size_t>(k)].data(), 5 + k, width,
                   method);
    }
    binarize_rows(rows, 5, 3, width, method);
    EXPECT_EQ(lines, expected) << "method " << method;
  }
}

// ---- runs that end in a read ------------------------------------------

// The raw PBM that a run writes for the first `rows` rows of `gray`.
std::string pbm_rows(int width, int height, const std::vector<std::vector<uint8_t>>& gray, int rows) {
  model::Random random;
  model::Diffuser model(width, random);
  std::vector<std::vector<uint8_t>> lines(gray.begin(), gray.begin() + rows);
  for (std::vector<uint8_t>& line : lines) model.two_level_row(line);
  return pnm::header("P4", width, height) + pnm::pbm_raster(width, rows, [&](int x, int y) {
           return lines[static_cast<size_t>(y)][static_cast<size_t>(x)] < 128;
         });
}

std::vector<std::vector<uint8_t>> gray_image(int width, int height) {
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < height; ++y) rows.push_back(gray_line(width, y));
  return rows;
}

constexpr int plain_width = 70; // a 64-column block and a short one
constexpr int plain_height = 30;

bool has_comment(int y, int bad_row) { return y == 0 || y == 3 || y == 10 || y == 12 || y == bad_row; }

// A plain PGM whose row `bad_row` starts with a token that is no number;
// comment lines stand before some rows, where the reader echoes them.
std::string plain_pgm_failing_at(const std::vector<std::vector<uint8_t>>& gray, int bad_row) {
  std::string s = "P2\n" + std::to_string(plain_width) + " " + std::to_string(plain_height) + "\n255\n";
  for (int y = 0; y < plain_height; ++y) {
    if (has_comment(y, bad_row)) s += "# before row " + std::to_string(y) + "\n";
    if (y == bad_row) s += "x ";
    for (uint8_t v : gray[static_cast<size_t>(y)]) s += std::to_string(v) + " ";
    s += "\n";
  }
  return s;
}

// The error stream, a terminal, so that the row counter is written: the
// runs below are given one.
ChildStreams on_terminal() {
  ChildStreams how;
  how.stderr_terminal = true;
  return how;
}

// The error stream up to the failure, on a terminal: each progress line
// before its row's reads, each comment echoed as its row is read.
std::string error_stream_until(const std::string& format, int bad_row, bool comments) {
  std::string s =
      text::format_line(format, "raw PBM") + text::scaling_line(plain_width, plain_height, plain_width, plain_height);
  for (int y = 0; y <= bad_row; ++y) {
    if (y % 10 == 0) s += std::to_string(y) + "/" + std::to_string(plain_height) + "\r";
    if (comments && has_comment(y, bad_row)) s += "# before row " + std::to_string(y) + "\n";
  }
  return s;
}

// Rows 1 .. 4, 5 .. 8, ... go through the diffuser together (row 0 alone):
// failures at the first row of a group, inside one and at the last row.
const std::vector<int> failing_rows = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 13, 20, 29};

// Every screen on RGB rows in linear light against the row's linear
// luminance screened as linear values, at widths around the rounds of 64
// and the periods of the screens, on rows of every phase.
TEST(Screens, LinearRgbRowsAsTheirLinearGray) {
  for (DitherMethod m : {DITHER_TH, DITHER_DT, DITHER_C3, DITHER_C4, DITHER_C6, DITHER_C8, DITHER_BN, DITHER_B2,
                         DITHER_B4, DITHER_B8, DITHER_B16})
    for (int width : {1, 5, 63, 64, 65, 191, 192, 193, 385, 1000}) {
      std::vector<uint8_t> rgb(static_cast<size_t>(3 * width));
      std::vector<uint16_t> gray(static_cast<size_t>(width)), room(static_cast<size_t>(width));
      std::vector<uint8_t> expected(static_cast<size_t>(width)), out(static_cast<size_t>(width));
      for (int y = 0; y < 70; y += 3) {
        for (uint8_t& v : rgb) v = fixture_byte();
        linear_luminance_row(rgb.data(), gray.data(), width);
        screen_linear_row(gray.data(), expected.data(), y, width, m);
        screen_linear_rgb_row(rgb.data(), room.data(), out.data(), y, width, m);
        ASSERT_EQ(out, expected) << dither_keywords[m] << " width " << width << " row " << y;
      }
    }
}

TEST(FailingSource, PlainPgmWritesTheRowsReadBefore) {
  const auto gray = gray_image(plain_width, plain_height);
  for (int bad_row : failing_rows) {
    RunResult r = run_rastrel({"-"}, plain_pgm_failing_at(gray, bad_row), on_terminal());
    EXPECT_EQ(r.status, 1) << "bad row " << bad_row;
    EXPECT_EQ(hex(r.out), hex(pbm_rows(plain_width, plain_height, gray, bad_row))) << "bad row " << bad_row;
    EXPECT_EQ(r.err, error_stream_until("PGM", bad_row, true) + text::bad_data() + usage_text())
        << "bad row " << bad_row;
  }
}

// A two-level GIF target: what the failing run writes is what a run of the
// whole image writes up to that point, and its sub-blocks hold the rows read
// before the failure, but for what the encoder still held (a sub-block and
// a few codes: of this noise, about 1500 pixels, less than one of these wide
// rows). Without them the run would lack the three rows held back before
// the failing one.
TEST(FailingSource, TwoLevelGifHoldsTheRowsReadBefore) {
  const int width = 4000;
  const int height = 12;
  std::vector<std::vector<uint8_t>> gray;
  for (int y = 0; y < height; ++y) {
    gray.emplace_back();
    for (int x = 0; x < width; ++x) gray.back().push_back(fixture_byte());
  }
  auto plain_pgm = [&](int bad_row) {
    std::string s = "P2\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y) {
      if (y == bad_row) s += "x ";
      for (uint8_t v : gray[static_cast<size_t>(y)]) s += std::to_string(v) + " ";
      s += "\n";
    }
    return s;
  };
  RunResult full = run_rastrel({"-gifmono", "-"}, plain_pgm(height));
  ASSERT_EQ(full.status, 0);
  // Index 1 is black.
  std::vector<int> expected;
  model::Random random;
  model::Diffuser model(width, random);
  for (int y = 0; y < height; ++y) {
    std::vector<uint8_t> line = gray[static_cast<size_t>(y)];
    model.two_level_row(line);
    for (uint8_t v : line) expected.push_back(v < 128 ? 1 : 0);
  }
  for (int bad_row : {4, 8, 11}) { // the last row of a group of four, and the last row
    RunResult r = run_rastrel({"-gifmono", "-"}, plain_pgm(bad_row));
    EXPECT_EQ(r.status, 1);
    ASSERT_LE(r.out.size(), full.out.size());
    EXPECT_EQ(hex(r.out), hex(full.out.substr(0, r.out.size()))) << "bad row " << bad_row;
    // The data sub-blocks of the file, whole or cut short.
    const LzwDecoded d = decode_lzw(2, split_gif(r.out).data);
    ASSERT_LE(d.indices.size(), expected.size());
    EXPECT_EQ(d.indices, std::vector<int>(expected.begin(), expected.begin() + static_cast<long>(d.indices.size())));
    EXPECT_LE(d.indices.size(), static_cast<size_t>(bad_row * width));
    EXPECT_GT(d.indices.size(), static_cast<size_t>((bad_row - 1) * width)) << "bad row " << bad_row;
  }
}

// A GIF of 4 grays (0, 85, 170, 255) whose pixel codes come in pairs after a
// clear code, so that every code is 3 bits wide; row `bad_row` starts with
// a code that is not in the table.
std::string gif_failing_at(const std::vector<std::vector<uint8_t>>& index, int bad_row) {
  using namespace gif;
  const int w = plain_width;
  const int h = plain_height;
  std::vector<std::pair<int, int>> codes;
  for (int y = 0; y < h && y <= bad_row; ++y) {
    if (y == bad_row) {
      codes.push_back({4, 3}); // clear
      codes.push_back({7, 3}); // after a clear, only a root (0..3) makes sense
      break;
    }
    for (int x = 0; x < w; x += 2) {
      codes.push_back({4, 3}); // clear: the next two codes stay 3 bits wide
      codes.push_back({index[static_cast<size_t>(y)][static_cast<size_t>(x)], 3});
      codes.push_back({index[static_cast<size_t>(y)][static_cast<size_t>(x + 1)], 3});
    }
  }
  if (bad_row >= h) codes.push_back({5, 3}); // end
  return "GIF87a" + screen(w, h, 0x81) + table({{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}) +
         image(w, h, 0) + b({2}) + sub_blocks(pack(codes)) + ";";
}

TEST(FailingSource, GifDataErrorWritesTheRowsReadBefore) {
  std::vector<std::vector<uint8_t>> index, gray;
  for (int y = 0; y < plain_height; ++y) {
    index.emplace_back();
    for (int x = 0; x < plain_width; ++x) index.back().push_back(static_cast<uint8_t>((x * 3 + y * 5 + x * y) % 4));
    gray.emplace_back();
    for (uint8_t i : index.back()) gray.back().push_back(static_cast<uint8_t>(85 * i));
  }
  // The fixture itself decodes whole when no row is bad.
  RunResult whole = run_rastrel({"-"}, gif_failing_at(index, plain_height));
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(hex(whole.out), hex(pbm_rows(plain_width, plain_height, gray, plain_height)));
  for (int bad_row : failing_rows) {
    RunResult r = run_rastrel({"-"}, gif_failing_at(index, bad_row), on_terminal());
    EXPECT_EQ(r.status, 255) << "bad row " << bad_row;
    EXPECT_EQ(hex(r.out), hex(pbm_rows(plain_width, plain_height, gray, bad_row))) << "bad row " << bad_row;
    EXPECT_EQ(r.err, error_stream_until("GIF", bad_row, false) + text::gif_data_error()) << "bad row " << bad_row;
  }
}

// ---- the exit hook -----------------------------------------------------

void hook_that_fails() {
  std::fputs("hook ran\nfailed inside\n", stderr);
  end_run(3);
}

// The hook is disarmed before it runs: a failure inside it ends the run
// without coming back to it.
TEST(ExitHook, RunsOnceEvenWhenItFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        arm_exit_hook(hook_that_fails);
        end_run(0);
      },
      ::testing::ExitedWithCode(3), "^hook ran\nfailed inside\n$");
}

void hook_that_says() { std::fputs("hook ran\n", stderr); }

TEST(ExitHook, DisarmedByNull) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        arm_exit_hook(hook_that_says);
        arm_exit_hook(nullptr);
        std::fputs("end\n", stderr);
        end_run(4);
      },
      ::testing::ExitedWithCode(4), "^end\n$");
}

} // namespace
