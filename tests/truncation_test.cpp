// SPDX-License-Identifier: MIT
// A source cut at every byte position, for a small file of each format: the
// run ends with the data message and the usage text (status 1) after the
// target header and every row before the first incomplete one, or, cut
// inside the header, with the header's own refusal before any output. A cut
// after the last byte that the run reads is no error. GIF sources keep the
// GIF data error (status 255) with the rows decoded before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aa_fixtures.h"
#include "cli_support.h"
#include "gif_fixtures.h"
#include "gif_test_support.h"
#include "run_checks.h"
#include "run_text.h"

using namespace std::string_literals;

namespace {

const std::string& bad_data = text::bad_data();
const std::string& not_recognised = text::not_pnm();

// A small complete source and where its parts end.
struct Fixture {
  const char* name;
  std::vector<std::string> options; // the target: one output row per source row
  std::string bytes;
  size_t header_end = 0;        // the first raster byte
  std::vector<size_t> row_ends; // for each row, the length of the prefix that completes it
  size_t target_row_bytes = 0;  // bytes of one output row
};

// Raw rasters: rows of `row_bytes` after the header.
Fixture raw(const char* name, std::vector<std::string> options, const std::string& header, int rows, size_t row_bytes,
            size_t target_row_bytes) {
  Fixture f{name, std::move(options), header, header.size(), {}, target_row_bytes};
  for (int r = 0; r < rows; ++r) {
    for (size_t i = 0; i < row_bytes; ++i) f.bytes += static_cast<char>((r * 37 + static_cast<int>(i) * 11 + 5) & 0xFF);
    f.row_ends.push_back(f.bytes.size());
  }
  return f;
}

// Plain rasters: each row's text; a row is complete with its last
// character (plain PBM) or the white space that ends its last number.
Fixture plain(const char* name, std::vector<std::string> options, const std::string& header,
              const std::vector<std::string>& rows, bool numbers, size_t target_row_bytes) {
  Fixture f{name, std::move(options), header, header.size(), {}, target_row_bytes};
  for (const std::string& row : rows) {
    f.bytes += row;
    f.row_ends.push_back(f.bytes.size() - (numbers ? 0 : 1)); // each row text ends in a line feed
  }
  return f;
}

// assist art: 16 header bytes, then planes of rows of (w + 7) / 8 bytes.
Fixture assist_art(const char* name, char form, int w, int h) {
  const int planes = form == 'B' ? 3 : 1;
  const size_t row_bytes = static_cast<size_t>((w + 7) / 8);
  const std::string header = aa::header(form, aa::size_field(w), aa::size_field(h), "\x01\x02\x03\x04\x05\x06");
  Fixture f{name, {form == 'B' ? "-ppm" : "-pgm"}, header, 16, {}, static_cast<size_t>(form == 'B' ? 3 * w : w)};
  for (size_t i = 0; i < static_cast<size_t>(planes * h) * row_bytes; ++i)
    f.bytes += static_cast<char>((i * 29 + 3) & 0xFF);
  // A row is complete when its row of the last plane is there.
  for (int r = 0; r < h; ++r) f.row_ends.push_back(16 + (static_cast<size_t>((planes - 1) * h + r) + 1) * row_bytes);
  return f;
}

std::vector<Fixture> fixtures() {
  const std::string sample16 = "\x12\x34\xAB\xCD"s;
  return {
      plain("plain_pbm", {}, "P1\n5 3\n", {"0 1 1 0 1\n", "11100\n", "1 0\n0 1 0\n"}, false, 1),
      plain("plain_pgm", {"-pgm"}, "P2\n4 2\n255\n", {"12 200 3\n0 ", "99 1 254 7\n"}, true, 4),
      plain("plain_ppm", {"-ppm"}, "P3 2 2 255\n", {"1 2 3 4 5 6\n", "7 8 9 10 11 12 "}, true, 6),
      raw("raw_pbm", {}, "P4\n10 3\n", 3, 2, 2),
      raw("raw_pgm", {"-pgm"}, "P5\n5 3\n255\n", 3, 5, 5),
      raw("raw_pgm_16bit", {"-pgm"}, "P5 3 2 65535\n", 2, 6, 3),
      raw("raw_ppm", {"-ppm"}, "P6\n3 2\n255\n", 2, 9, 9),
      raw("raw_ppm_16bit", {"-ppm"}, "P6 2 2 1000\n", 2, 12, 6),
      raw("pam_gray", {"-pgm"}, "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nENDHDR\n", 2, 3, 3),
      raw("pam_rgb_alpha_16bit", {"-ppm"}, "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
          2, 16, 6),
      raw("pam_blackandwhite", {"-pgm"}, "P7\nWIDTH 4\nHEIGHT 2\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n",
          2, 4, 4),
      assist_art("aa_mono", 'K', 10, 3),
      assist_art("aa_color", 'B', 10, 3),
  };
}

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

class TruncatedSource : public ::testing::TestWithParam<Fixture> {};

TEST_P(TruncatedSource, EveryCutPosition) {
  const Fixture& f = GetParam();
  std::vector<std::string> args = f.options;
  args.push_back("-");
  const RunResult full = run_rastrel(args, f.bytes);
  ASSERT_EQ(full.status, 0) << full.err;
  const size_t rows = f.row_ends.size();
  const size_t target_header = full.out.size() - rows * f.target_row_bytes;

  for (size_t n = 0; n < f.bytes.size(); ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(f.bytes.size()));
    const std::string cut = f.bytes.substr(0, n);
    size_t complete = 0;
    while (complete < rows && f.row_ends[complete] <= n) ++complete;
    std::string out, err;
    int status = 1;
    if (n < 2) {
      err = not_recognised + usage_text();
    } else if (n < f.header_end) {
      err = bad_data + usage_text();
    } else if (complete == rows) {
      out = full.out, err = full.err, status = 0;
    } else {
      out = full.out.substr(0, target_header + complete * f.target_row_bytes);
      err = full.err + bad_data + usage_text();
    }
    std::vector<std::string> file_args = f.options;
    file_args.push_back(write_temp_file(std::string(f.name) + ".cut", cut));
    for (const RunResult& r : {run_rastrel(args, cut), run_rastrel(file_args)}) {
      EXPECT_EQ(hex(r.out), hex(out));
      EXPECT_EQ(r.err, err);
      EXPECT_EQ(r.status, status);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, TruncatedSource, ::testing::ValuesIn(fixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

// A bottom trim or a target one row high leaves rows unread: a file that
// ends inside them is no error.
TEST(TruncatedSource, RowsNeverReadCannotFail) {
  const std::string cut = "P5\n4 3\n255\n"s + "\x01\x02\x03\x04\x05\x06\x07\x08"s; // rows 0 and 1 of 3
  RunResult trimmed = run_rastrel({"-pgm", "-trim=0;0;0;1", "-"}, cut);
  EXPECT_EQ(hex(trimmed.out), hex("P5\n4 2\n255\n\x01\x02\x03\x04\x05\x06\x07\x08"s));
  EXPECT_EQ(trimmed.status, 0);
  RunResult one_row = run_rastrel({"-pgm", "-vsize=1", "-hsize=4", "-"}, cut.substr(0, cut.size() - 3));
  EXPECT_EQ(hex(one_row.out), hex("P5\n4 1\n255\n\x01\x02\x03\x04"s));
  EXPECT_EQ(one_row.status, 0);
  // A top trim reads the rows it drops: a cut there leaves only the header.
  RunResult top = run_rastrel({"-pgm", "-trim=0;0;1;0", "-"}, cut.substr(0, 13));
  EXPECT_EQ(hex(top.out), hex("P5\n4 2\n255\n"s));
  EXPECT_EQ(top.status, 1);
}

// ---- GIF ------------------------------------------------------------------

// A 5 x 3 image of 4 colours, every pixel a root code (m = 2): the data
// grow a code at a time.
std::string gif_5x3(bool interlaced) {
  std::vector<int> indices;
  for (int i = 0; i < 15; ++i) indices.push_back((i * 7 + i / 5) % 4);
  return gif::four_colour_head(5, 3, interlaced ? 0x40 : 0x00) +
         gif::sub_blocks(gif::pack(gif::root_codes(indices)), 4) + ";";
}

// Cut before the image data, the header's refusal; inside the data, the GIF
// data error after whole rows of the complete output, never fewer for a
// longer cut; once the last pixel's code is there, the complete output.
struct GifCutCase {
  const char* name;
  bool interlaced;
  bool by_pipe; // the cut file on standard input, else named
};

void PrintTo(const GifCutCase& c, std::ostream* os) { *os << c.name; }

class TruncatedGif : public ::testing::TestWithParam<GifCutCase> {};

TEST_P(TruncatedGif, EveryCutPosition) {
  const GifCutCase& c = GetParam();
  const std::string gif = gif_5x3(c.interlaced);
  const size_t data_start = gif.find(gif::image(5, 3, c.interlaced ? 0x40 : 0x00)) + 11; // after the code size
  const RunResult full = run_rastrel({"-ppm", "-"}, gif);
  ASSERT_EQ(full.status, 0);
  const size_t header = full.out.size() - 3 * 15;
  size_t rows_before = 0;
  bool ended = false;
  for (size_t n = 0; n < gif.size(); ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n));
    const std::string cut = gif.substr(0, n);
    const RunResult r =
        c.by_pipe ? run_rastrel({"-ppm", "-"}, cut) : run_rastrel({"-ppm", write_temp_file("cut.gif", cut)});
    if (n < 6) {
      EXPECT_EQ(r.err, not_recognised + usage_text());
    } else if (n < data_start) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, text::gif_unsupported());
      EXPECT_EQ(r.status, 255);
    } else if (r.status == 0) {
      EXPECT_TRUE(same_bytes(r.out, full.out));
      ended = true;
    } else {
      EXPECT_FALSE(ended) << "an error after a longer cut read the whole image";
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, full.err + text::gif_data_error());
      ASSERT_GE(r.out.size(), header);
      EXPECT_EQ((r.out.size() - header) % 15, 0u) << "a partial row";
      EXPECT_EQ(r.out, full.out.substr(0, r.out.size()));
      EXPECT_GE(r.out.size() - header, rows_before);
      rows_before = r.out.size() - header;
    }
  }
  // The trailer is never read: the cut before it already converts.
  EXPECT_TRUE(ended);
}

INSTANTIATE_TEST_SUITE_P(PlainAndInterlaced, TruncatedGif,
                         ::testing::Values(GifCutCase{"plain_pipe", false, true},
                                           GifCutCase{"plain_file", false, false},
                                           GifCutCase{"interlaced_pipe", true, true},
                                           GifCutCase{"interlaced_file", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// A GIF target keeps only the data sub-blocks completed before the error:
// the output is a prefix of the complete run's, ending on a sub-block.
TEST(TruncatedSource, GifTargetEndsOnWholeSubBlocks) {
  std::string pgm = "P5\n200 50\n255\n";
  for (int i = 0; i < 200 * 50; ++i) pgm += static_cast<char>((i * 7919) >> 3 & 0xFF); // hard to compress
  const RunResult full = run_rastrel({"-gifgray", "-"}, pgm);
  ASSERT_EQ(full.status, 0);
  const RunResult r = run_rastrel({"-gifgray", "-"}, pgm.substr(0, pgm.size() - 200 * 20)); // 30 rows of 50
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, full.err.substr(0, full.err.find("30/50\r") + 6) + bad_data + usage_text());
  EXPECT_EQ(r.out, full.out.substr(0, r.out.size()));
  // Signature, screen, 256-entry table, image descriptor, code size, then
  // whole sub-blocks of data, at least one, and no block terminator.
  const GifParts g = split_gif(r.out);
  EXPECT_EQ(g.palette.size(), 768u);
  EXPECT_EQ(g.structure_error, "file ends in the image data");
  EXPECT_GT(g.block_sizes.size(), 0u);
}
