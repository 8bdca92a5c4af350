// SPDX-License-Identifier: MIT
// The colour tables and size fields of GIF targets from indexed sources,
// in-process: the source palette filled by hand, begin_gif and finish_gif
// caught on standard output.
#include <gtest/gtest.h>

#include "cli_support.h"
#include "core/image.h"
#include "core/source_palette.h"
#include "gif_test_support.h"
#include "pnm_fixtures.h"
#include "tone/tone.h"
#include "writers/gif_writer.h"
#include "writers/lzw_encoder.h"

using namespace rastrel;

namespace {

// One expected outcome: a target format and source palette size going in, and the target class,
// header size fields and colour table they must give.
struct IndexedCase {
  const char* name;
  ImageFormat target_format;
  int16_t source_maxval;  // entries 0..maxval of the palette
  PixelClass pixel_class; // the target class begin_gif sets
  // The low three bits n stand for 2^(n+1) table entries: 0xF3 goes with 16 entries, 0xF7 with
  // 256.
  int screen_packed;
  // The LZW minimum code size: the bits of an index, but at least 2, so 2 entries and 4 entries
  // both give 2.
  int m;
  int table_kind; // 0 toned colours, 1 gray of untoned colours toned, 2 identity ramp, 3 white/black
};

void PrintTo(const IndexedCase& c, std::ostream* os) { *os << c.name; }

class IndexedSource : public ::testing::TestWithParam<IndexedCase> {};

TEST_P(IndexedSource, HeaderAndColourTable) {
  const IndexedCase& c = GetParam();
  build_tone_table(0.5f, 255, false); // gamma, so that toned and untoned differ
  RgbPixel* pal = source_palette();
  // All 256 entries are filled whatever the maxval. The third component wraps modulo 256: entry 37
  // gets 259 - 256 = 3.
  for (int i = 0; i < 256; ++i)
    pal[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)};
  ImageDesc source{FMT_GIF, CLASS_INDEXED, 3, 2, c.source_maxval};
  // The class starts as bilevel, so the colour and gray cases pass only if begin_gif changes it.
  ImageDesc target{c.target_format, CLASS_BILEVEL, 3, 2, 0};
  const std::string out = capture_output([&] {
    begin_gif(source, target);
    finish_gif();
  });
  EXPECT_EQ(target.pixel_class, c.pixel_class);
  GifParts g = split_gif(out);
  ASSERT_EQ(g.error, "");
  EXPECT_EQ(g.width, 3);
  EXPECT_EQ(g.height, 2);
  EXPECT_EQ(g.screen_packed, c.screen_packed);
  EXPECT_EQ(g.min_code_size, c.m);
  // The length is given because the literal holds NUL bytes: a comma, left 0, top 0, width 3 and
  // height 2 as low byte first pairs, then a zero flag byte, so no local table and no interlace.
  EXPECT_EQ(hex(g.descriptor), hex(std::string(",\0\0\0\0\3\0\2\0\0", 10)));
  const auto& tone = tone_table();
  std::string expected;
  // A mono target has two entries even though its source palette has 16.
  const int entries = c.target_format == FMT_GIF_MONO ? 2 : c.source_maxval + 1;
  for (int i = 0; i < entries; ++i) {
    // The palette is read again after the run, so kinds 0 and 1 also rely on begin_gif leaving it
    // as filled.
    const RgbPixel p = pal[i];
    switch (c.table_kind) {
    case 0:
      expected += {static_cast<char>(tone[p.r]), static_cast<char>(tone[p.g]), static_cast<char>(tone[p.b])};
      break;
    case 1:
      // Luminance comes first and tone second; with a gamma curve the other order could give other
      // grays.
      expected += std::string(3, static_cast<char>(tone[static_cast<size_t>(pnm::luminance(p.r, p.g, p.b))]));
      break;
    case 2: expected += std::string(3, static_cast<char>(i)); break;
    default: expected += std::string(3, i == 0 ? '\xFF' : '\0'); break;
    }
  }
  EXPECT_EQ(hex(g.palette), hex(expected));
  // No pixel: the data hold the clear and end codes alone.
  LzwDecoded d = decode_lzw(c.m, g.data);
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.codes.size(), 2u);
  EXPECT_EQ(d.codes[0].value, 1 << c.m);
  EXPECT_EQ(d.codes[1].value, (1 << c.m) + 1);
}

// Each maxval + 1 is a power of two, as GIF table sizes are, so the expected tables need no filler
// entries.
INSTANTIATE_TEST_SUITE_P(Tables, IndexedSource,
                         ::testing::Values(IndexedCase{"color_2_entries", FMT_GIF, 1, CLASS_INDEXED, 0xF0, 2, 0},
                                           IndexedCase{"color_4_entries", FMT_GIF, 3, CLASS_INDEXED, 0xF1, 2, 0},
                                           IndexedCase{"color_8_entries", FMT_GIF, 7, CLASS_INDEXED, 0xF2, 3, 0},
                                           IndexedCase{"color_256_entries", FMT_GIF, 255, CLASS_INDEXED, 0xF7, 8, 0},
                                           IndexedCase{"gray_16_entries", FMT_GIF_GRAY, 15, CLASS_GRAY, 0xF3, 4, 1},
                                           IndexedCase{"gray_128_entries", FMT_GIF_GRAY, 127, CLASS_GRAY, 0xF6, 7, 1},
                                           IndexedCase{"gray_256_entries", FMT_GIF_GRAY, 255, CLASS_GRAY, 0xF7, 8, 2},
                                           IndexedCase{"mono", FMT_GIF_MONO, 15, CLASS_BILEVEL, 0xF0, 2, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
