// SPDX-License-Identifier: MIT
// The ends of the two buffers: raw rows that run across the end of the
// source buffer (a file is read into it whole buffers at a time, so a row
// that does not fit what is left is moved to the front and completed), and
// single bytes that find the output buffer full. Whole outputs compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli_support.h"
#include "core/byte_sink.h"
#include "core/byte_source.h"
#include "gif_test_support.h"
#include "pnm_fixtures.h"
#include "run_checks.h"
#include "run_text.h"

namespace {

// True when one of `rows` rows of `row_bytes` after a header of `header`
// bytes starts before file offset `at` and ends after it.
bool a_row_crosses(size_t header, size_t row_bytes, int rows, size_t at) {
  for (int j = 0; j < rows; ++j) {
    const size_t start = header + row_bytes * static_cast<size_t>(j);
    if (start < at && at < start + row_bytes) return true;
  }
  return false;
}

struct StraddleCase {
  const char* name;
  const char* magic; // the source, raw
  int width;
  int height;
  const char* target; // "-ppm", "-pgm" or "" (PBM)
  int target_width;   // 0: the source width
};

void PrintTo(const StraddleCase& c, std::ostream* os) { *os << c.name; }

class RowAcrossBufferEnd : public ::testing::TestWithParam<StraddleCase> {};

// Sources of more than one buffer whose rows do not divide it: one row
// starts before the buffer's end and ends after it. Read from a file, from a
// pipe and from a redirection; every sample comes out where it belongs.
TEST_P(RowAcrossBufferEnd, WholeOutput) {
  const StraddleCase& c = GetParam();
  const std::string magic = c.magic;
  const int w = c.width, h = c.height;
  const int tw = c.target_width ? c.target_width : w;
  const size_t row_bytes =
      magic == "P4" ? static_cast<size_t>(w + 7) / 8 : static_cast<size_t>(w) * (magic == "P6" ? 3 : 1);
  const std::string samples = pnm::noise_bytes(row_bytes * static_cast<size_t>(h), 17);
  auto sample = [&](int x, int y, int channel) {
    return static_cast<uint8_t>(
        samples[static_cast<size_t>(y) * row_bytes + 3 * static_cast<size_t>(x) + static_cast<size_t>(channel)]);
  };
  std::vector<std::string> options;
  if (*c.target) options.push_back(c.target);
  std::string source, out;
  if (magic == "P6") {
    source = pnm::ppm(w, h, samples);
    if (c.target == std::string("-ppm")) {
      out = source;
    } else {
      // Target column i shows source column i (w - 1) / (tw - 1), in gray.
      out = pnm::pgm(tw, h, [&](int i, int y) {
        const int x = pnm::nearest_index(i, w, tw);
        return pnm::luminance(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2));
      });
      options.push_back("-hsize=" + std::to_string(tw));
      options.push_back("-vsize=" + std::to_string(h));
    }
  } else if (magic == "P5") {
    source = out = pnm::pgm(w, h, samples);
  } else {
    // The bit after the last pixel of each row is the padding, written as 0.
    source = out = pnm::pbm(w, h, [&](int x, int y) {
      const auto byte = static_cast<uint8_t>(samples[static_cast<size_t>(y) * row_bytes + static_cast<size_t>(x / 8)]);
      return (byte >> (7 - x % 8) & 1) != 0;
    });
  }
  const size_t header = pnm::header(c.magic, w, h).size();
  ASSERT_GT(source.size(), static_cast<size_t>(rastrel::source_buffer_size));
  ASSERT_TRUE(a_row_crosses(header, row_bytes, h, static_cast<size_t>(rastrel::source_buffer_size)));

  const std::string from = magic == "P6" ? "raw PPM" : magic == "P5" ? "raw PGM" : "raw PBM";
  const std::string to = !*c.target ? "raw PBM" : c.target == std::string("-ppm") ? "raw PPM" : "raw PGM";
  expect_run(std::string(c.name) + ".pnm", options, source, out, text::report(from, to, w, h, tw, h), 0);
}

INSTANTIATE_TEST_SUITE_P(RawRows, RowAcrossBufferEnd,
                         ::testing::Values(
                             // Rows of 3000 bytes after a 15-byte header: row 54 holds the end.
                             StraddleCase{"ppm_rows_of_3000", "P6", 1000, 60, "-ppm", 0},
                             // The widest RGB target row, 32766 bytes: row 4 ends 5 bytes past
                             // the end.
                             StraddleCase{"ppm_widest_rgb_row", "P6", 10922, 6, "-ppm", 0},
                             // Source rows of 90003 bytes, near the longest a row can be, every
                             // third pixel kept in gray: row 1 holds the end, and the move
                             // leaves little room behind it.
                             StraddleCase{"ppm_rows_of_90003_to_gray", "P6", 30001, 3, "-pgm", 10001},
                             StraddleCase{"pgm_widest_row", "P5", 32767, 6, "-pgm", 0},
                             // 4096 bytes a row, the last bit of each the padding.
                             StraddleCase{"pbm_widest_row", "P4", 32767, 41, "", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A raw PBM of width 9 passes through: each row is one packed byte and then
// the byte of the ninth pixel on its own. After the 11-byte header
// "P4\n9 32767\n" the lone byte of row 32762 stands at offset 65536, where
// it finds the 64 KiB output buffer full.
TEST(OutputBufferFull, LoneByteOfAPbmRow) {
  const int w = 9, h = 32767;
  const std::string rows = pnm::noise_bytes(2 * h, 23);
  const std::string pbm = pnm::pbm(w, h, [&](int x, int y) {
    const auto byte = static_cast<uint8_t>(rows[static_cast<size_t>(2 * y + x / 8)]);
    return (byte >> (7 - x % 8) & 1) != 0;
  });
  ASSERT_EQ(pnm::header("P4", w, h).size(), 11u);
  ASSERT_GT(pbm.size(), 65536u + 1);
  expect_run("nine_wide.pbm", {}, pbm, pbm, text::report("raw PBM", "raw PBM", w, h, w, h), 0);
}

// In-process: one byte, then 16-bit words, so that the end of every 64 KiB
// of output falls between the two bytes of a word and its second byte
// finds the buffer full.
TEST(OutputBufferFull, WordSplitAcrossTheEnd) {
  std::string expected = "\xA5";
  const std::string out = capture_output([&] {
    rastrel::put8(0xA5);
    for (uint32_t i = 0; i < 3 * 32768 + 5; ++i) {
      const auto word = static_cast<uint16_t>(i * 40503u);
      rastrel::put16le(word);
      expected += static_cast<char>(word & 0xFF);
      expected += static_cast<char>(word >> 8);
    }
  });
  EXPECT_EQ(first_difference(out, expected), "identical");
}

} // namespace
