// SPDX-License-Identifier: MIT
// The LZW encoder and code packer in-process: a sequence of indices fed to
// the encoder, with standard output caught in a file, gives exactly the
// expected codes and sub-blocks.
#include <gtest/gtest.h>

#include "cli_support.h"
#include "gif_test_support.h"
#include "writers/lzw_encoder.h"

using namespace std::string_literals;

namespace {

// Runs the encoder from its start to finish_gif over `indices` and gives
// the bytes it wrote: the sub-blocks, the terminator and the trailer.
std::string encode(int m, const std::vector<int>& indices) {
  return capture_output([&] {
    rastrel::start_lzw_encoder(m);
    for (int i : indices) {
      const auto index = static_cast<uint8_t>(i);
      rastrel::put_gif_row(&index, 1); // one index at a time
    }
    rastrel::finish_gif();
  });
}

std::vector<int> repeat(int index, int count) { return std::vector<int>(static_cast<size_t>(count), index); }

struct EncoderCase {
  const char* name;
  int m;
  std::vector<int> indices;
  std::vector<LzwCode> codes; // value/width, clear and end codes included
  std::string bytes;          // sub-blocks, terminator, trailer; "" when only the codes are checked
};

void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }

class EncoderTable : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(EncoderTable, CodesAndBytes) {
  const EncoderCase& c = GetParam();
  const std::string out = encode(c.m, c.indices);
  if (!c.bytes.empty()) {
    EXPECT_EQ(hex(out), hex(c.bytes));
  }
  ASSERT_GE(out.size(), 2u);
  // Rebuild the file's tail structure to read the codes back.
  const std::string file = "GIF87a\x01\x00\x01\x00\xF0\x00\x00"s + std::string(6, '\0') +
                           ",\x00\x00\x00\x00\x01\x00\x01\x00\x00"s + static_cast<char>(c.m) + out;
  GifParts g = split_gif(file);
  ASSERT_EQ(g.error, "");
  LzwDecoded d = decode_lzw(c.m, g.data);
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.codes.size(), c.codes.size());
  for (size_t i = 0; i < c.codes.size(); ++i) {
    EXPECT_EQ(d.codes[i].value, c.codes[i].value) << "code " << i;
    EXPECT_EQ(d.codes[i].width, c.codes[i].width) << "code " << i;
  }
  EXPECT_EQ(d.indices, c.indices);
}

std::vector<int> cycle_0123(int times) {
  std::vector<int> v;
  for (int t = 0; t < times; ++t)
    for (int i = 0; i < 4; ++i) v.push_back(i);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, EncoderTable,
    ::testing::Values(
        EncoderCase{"one_pixel_m2", 2, {0}, {{4, 3}, {0, 3}, {5, 3}}, "\x02\x44\x01\x00\x3B"s},
        EncoderCase{"no_pixel_m2", 2, {}, {{4, 3}, {5, 3}}, "\x01\x2C\x00\x3B"s},
        EncoderCase{
            "four_zeros_m2", 2, repeat(0, 4), {{4, 3}, {0, 3}, {6, 3}, {0, 3}, {5, 3}}, "\x02\x84\x51\x00\x3B"s},
        EncoderCase{"cycle_0123_m2",
                    2,
                    cycle_0123(3),
                    {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {6, 4}, {8, 4}, {10, 4}, {3, 4}, {5, 4}},
                    "\x05\x44\x34\x86\x3A\x05\x00\x3B"s},
        EncoderCase{
            "twenty_threes_m2", 2, repeat(3, 20), {{4, 3}, {3, 3}, {6, 3}, {7, 3}, {8, 4}, {9, 4}, {9, 4}, {5, 4}}, ""},
        EncoderCase{"ten_zeros_m8",
                    8,
                    repeat(0, 10),
                    {{256, 9}, {0, 9}, {258, 9}, {259, 9}, {260, 9}, {257, 9}},
                    "\x07\x00\x01\x08\x1C\x48\x30\x20\x00\x3B"s}),
    [](const auto& info) { return std::string(info.param.name); });

// With m = 4 and the indices (7 i) mod 16, some pixel count makes the end
// code the 272nd code, ending exactly at bit 254 x 8: the data are then one
// full sub-block followed directly by the terminator.
TEST(LzwEncoder, DataFillingExactlyOneSubBlock) {
  auto pixels = [](int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back((7 * i) % 16);
    return v;
  };
  // The output never shrinks as pixels are added: find the first count
  // whose data no longer fit in 253 bytes.
  int lo = 1, hi = 4000;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (encode(4, pixels(mid)).size() >= 1 + 254 + 2)
      hi = mid;
    else
      lo = mid + 1;
  }
  const int found = lo;
  std::vector<int> indices = pixels(found);
  std::string out = encode(4, indices);
  ASSERT_EQ(out.size(), 1u + 254 + 2);
  EXPECT_EQ(static_cast<uint8_t>(out[0]), 0xFE);
  EXPECT_EQ(hex(out.substr(255)), hex("\x00\x3B"s));
  LzwDecoded d = decode_lzw(4, out.substr(1, 254));
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.codes.size(), 272u);
  EXPECT_EQ(d.codes.back().value, 17);
  EXPECT_EQ(d.trailing_bits, 0);
  EXPECT_EQ(d.indices, indices);

  // One pixel off the pattern adds a code, which spills into a second
  // sub-block of its own.
  indices.push_back((7 * found + 1) % 16);
  out = encode(4, indices);
  GifParts g = split_gif("GIF87a\x01\x00\x01\x00\xF3\x00\x00"s + std::string(48, '\0') +
                         ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x04"s + out);
  ASSERT_EQ(g.error, "");
  ASSERT_EQ(g.block_sizes.size(), 2u);
  EXPECT_EQ(g.block_sizes[0], 254);
}

} // namespace
