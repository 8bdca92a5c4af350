// SPDX-License-Identifier: MIT
// The palette layer on its own: the built-in palettes' colours, OKLab at
// its anchors, the grid's nearest colour against a search through every
// colour, the screens' spacing, and the quantizer's exact list and boxes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tone/palette_map.h"
#include "tone/quantizer.h"

using namespace rastrel;

namespace {

std::string hex_list(const Palette& p) {
  std::string s;
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < p.count; ++i) {
    const RgbPixel& c = p.colors[static_cast<size_t>(i)];
    if (i > 0) s += ' ';
    for (uint8_t v : {c.r, c.g, c.b}) {
      s += digits[v >> 4];
      s += digits[v & 15];
    }
  }
  return s;
}

struct BuiltinCase {
  const char* name;
  const char* colors; // the whole table, in order
};

class BuiltinPalettes : public ::testing::TestWithParam<BuiltinCase> {};

TEST_P(BuiltinPalettes, ExactColours) {
  Palette p;
  ASSERT_TRUE(builtin_palette(GetParam().name, p));
  EXPECT_EQ(hex_list(p), GetParam().colors);
}

INSTANTIATE_TEST_SUITE_P(
    Names, BuiltinPalettes,
    ::testing::Values(BuiltinCase{"bw", "000000 ffffff"}, BuiltinCase{"gray4", "000000 555555 aaaaaa ffffff"},
                      BuiltinCase{"gray16", "000000 111111 222222 333333 444444 555555 666666 777777 888888 999999 "
                                            "aaaaaa bbbbbb cccccc dddddd eeeeee ffffff"},
                      BuiltinCase{"bwr", "000000 ffffff ff0000"}, BuiltinCase{"bwy", "000000 ffffff ffff00"},
                      BuiltinCase{"acep7", "000000 ffffff 00ff00 0000ff ff0000 ffff00 ff8000"},
                      BuiltinCase{"spectra6", "000000 ffffff ffff00 ff0000 0000ff 00ff00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuiltinPalettes, Web216IsSixLevelsEachWayRedSlowest) {
  Palette p;
  ASSERT_TRUE(builtin_palette("web216", p));
  ASSERT_EQ(p.count, 216);
  for (int i = 0; i < 216; ++i) {
    const RgbPixel& c = p.colors[static_cast<size_t>(i)];
    EXPECT_EQ(c.r, i / 36 * 51);
    EXPECT_EQ(c.g, i / 6 % 6 * 51);
    EXPECT_EQ(c.b, i % 6 * 51);
  }
  EXPECT_FALSE(builtin_palette("web", p));
  EXPECT_FALSE(builtin_palette("BW", p));
}

TEST(OkLab, Anchors) {
  const OkLab white = oklab_of({255, 255, 255});
  EXPECT_EQ(white.l, 4096 - 1); // every step rounds down
  EXPECT_EQ(white.a, 0);
  EXPECT_EQ(white.b, 0);
  const OkLab black = oklab_of({0, 0, 0});
  EXPECT_EQ(black.l, 0);
  for (int v : {1, 17, 128, 200}) {
    const OkLab g = oklab_of({static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
    EXPECT_EQ(g.a, 0) << v;
    EXPECT_EQ(g.b, 0) << v;
  }
  // Published OKLab of sRGB red and blue: (0.6280, 0.2249, 0.1258) and
  // (0.4520, -0.0325, -0.3115).
  const OkLab red = oklab_of({255, 0, 0});
  EXPECT_NEAR(red.l, 0.6280 * 4096, 4);
  EXPECT_NEAR(red.a, 0.2249 * 4096, 4);
  EXPECT_NEAR(red.b, 0.1258 * 4096, 4);
  const OkLab blue = oklab_of({0, 0, 255});
  EXPECT_NEAR(blue.l, 0.4520 * 4096, 4);
  EXPECT_NEAR(blue.a, -0.0325 * 4096, 4);
  EXPECT_NEAR(blue.b, -0.3115 * 4096, 4);
}

// Deterministic colours for the palettes and probes.
uint32_t next(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return state >> 8;
}

Palette scattered_palette(int count, uint32_t seed) {
  Palette p;
  while (p.count < count) {
    const uint32_t v = next(seed);
    add_palette_color(p, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)});
  }
  return p;
}

// acep7, web216 and two scattered palettes (count and seed each): the
// palettes the lanes take both ways, few colours and the grid.
bool small_and_full_palettes(std::vector<Palette>& palettes, int count2, uint32_t seed2, int count3, uint32_t seed3) {
  palettes.assign(4, Palette{});
  palettes[2] = scattered_palette(count2, seed2);
  palettes[3] = scattered_palette(count3, seed3);
  return builtin_palette("acep7", palettes[0]) && builtin_palette("web216", palettes[1]);
}

// The grid must give exactly what the search gives, cell edges and ties
// included, for small and full palettes under both distances.
TEST(NearestColour, GridAgreesWithSearch) {
  std::vector<Palette> palettes;
  ASSERT_TRUE(small_and_full_palettes(palettes, 256, 7, 37, 99));
  for (PaletteDistance distance : {PaletteDistance::oklab, PaletteDistance::stored}) {
    for (const Palette& p : palettes) {
      start_palette_map(p, distance, HalftoneSettings{DITHER_TH}, 1);
      uint32_t seed = 5;
      int wrong = 0;
      for (int k = 0; k < 20000 && wrong < 5; ++k) {
        const uint32_t v = next(seed);
        // Half the probes at the edges of cells, where rounding bites.
        const auto edge = [k](uint32_t x) { return static_cast<uint8_t>(k % 2 ? x : (x | 7) - (x >> 8 & 1) * 7); };
        const RgbPixel c{edge(v & 255), edge(v >> 8 & 255), edge(v >> 16 & 255)};
        if (nearest_color(c) != nearest_by_search(p, c, distance)) ++wrong;
      }
      EXPECT_EQ(wrong, 0) << p.count << " colours";
    }
  }
}

// The nearest colour through every colour of the palette, their
// coordinates made once.
struct FullSearch {
  FullSearch(const Palette& p, PaletteDistance distance) : count(p.count), distance(distance) {
    for (int i = 0; i < p.count; ++i)
      coords[static_cast<size_t>(i)] = coordinates_of(p.colors[static_cast<size_t>(i)], distance);
  }
  int nearest(RgbPixel c) const {
    const OkLab v = coordinates_of(c, distance);
    int best = 0;
    for (int i = 1; i < count; ++i)
      if (lab_distance(v, coords[static_cast<size_t>(i)]) < lab_distance(v, coords[static_cast<size_t>(best)]))
        best = i;
    return best;
  }
  int count;
  PaletteDistance distance;
  std::array<OkLab, max_palette_colors> coords{};
};

Palette palette_of(const std::vector<uint32_t>& colors) {
  Palette p;
  for (uint32_t c : colors)
    add_palette_color(p, {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
  return p;
}

// Every built-in palette, the fixed table of -gif, colours a step apart,
// crowds of dark colours (where a cell's Lab box is widest) and of every
// gray, under both distances; probes anywhere, at the edges of cells and of
// their parts, and asked again after others (from parts already filled).
TEST(NearestColour, FastSearchAgreesWithFullSearch) {
  std::vector<Palette> palettes;
  for (const char* name : {"bw", "gray4", "gray16", "bwr", "bwy", "acep7", "spectra6", "web216"}) {
    Palette p;
    ASSERT_TRUE(builtin_palette(name, p)) << name;
    palettes.push_back(p);
  }
  std::vector<uint32_t> fixed_table, near_twins, dark, grays;
  for (uint32_t i = 0; i < 256; ++i) {
    fixed_table.push_back((i >> 6 & 3) * 85 << 16 | (i >> 2 & 15) * 17 << 8 | (i & 3) * 85);
    grays.push_back(i * 0x010101u);
  }
  uint32_t seed = 3;
  while (near_twins.size() < 240) {
    const uint32_t v = next(seed) & 0xFEFEFE;
    near_twins.push_back(v);
    near_twins.push_back(v + (1u << (8 * (v % 3))));
  }
  while (dark.size() < 256) dark.push_back(next(seed) & 0x1F1F1F);
  for (const auto* list : {&fixed_table, &near_twins, &dark, &grays}) palettes.push_back(palette_of(*list));
  palettes.push_back(scattered_palette(256, 17));
  for (PaletteDistance distance : {PaletteDistance::oklab, PaletteDistance::stored}) {
    for (const Palette& p : palettes) {
      const FullSearch full(p, distance);
      start_palette_map(p, distance, HalftoneSettings{DITHER_TH}, 1);
      uint32_t probe_seed = 11;
      std::vector<RgbPixel> asked;
      int wrong = 0;
      for (int k = 0; k < 30000 && wrong < 5; ++k) {
        RgbPixel c;
        if (k % 4 == 3 && !asked.empty()) {
          c = asked[next(probe_seed) % asked.size()];
        } else {
          const uint32_t v = next(probe_seed);
          // One in four at either side of an edge of a cell or a part.
          const auto edge = [k, v](uint32_t x) {
            if (k % 4 != 1) return static_cast<uint8_t>(x);
            return static_cast<uint8_t>((x & ~3u) | ((v >> 24 & 1) ? 3 : 0));
          };
          c = {edge(v & 255), edge(v >> 8 & 255), edge(v >> 16 & 255)};
          asked.push_back(c);
        }
        const int expected = full.nearest(c);
        if (nearest_color(c) != expected) {
          ++wrong;
          ADD_FAILURE() << p.count << " colours: (" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ") gave "
                        << nearest_color(c) << ", not " << expected;
        }
      }
    }
  }
}

// Parts of the grid where many colours are each nearest somewhere, so
// that their answers need codes of every width up to a byte: all 64
// colours of one part, 24 of another, 3 of a third, with black and white
// far off. Every colour of the cells around them, as spans (through the
// lanes, where the processor has them) and one by one.
TEST(NearestColour, CrowdedPartsAgreeWithFullSearch) {
  std::vector<uint32_t> crowd = {0x000000, 0xFFFFFF};
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t g = 0; g < 4; ++g)
      for (uint32_t b = 0; b < 4; ++b) {
        crowd.push_back((96 + r) << 16 | (100 + g) << 8 | (104 + b));
        if ((r + g + b) % 2 == 0 && r < 3) crowd.push_back((200 + r) << 16 | (40 + g) << 8 | (12 + b));
      }
  crowd.insert(crowd.end(), {0x3C8C14, 0x3D8E17, 0x3F8C15});
  const Palette p = palette_of(crowd);
  const RgbPixel corners[] = {{88, 96, 96}, {192, 32, 8}, {56, 136, 16}};
  for (PaletteDistance distance : {PaletteDistance::oklab, PaletteDistance::stored}) {
    const FullSearch full(p, distance);
    start_palette_map(p, distance, HalftoneSettings{DITHER_TH}, 24);
    for (const RgbPixel& corner : corners)
      for (int r = 0; r < 24; ++r)
        for (int g = 0; g < 24; ++g) {
          std::vector<uint8_t> rgb;
          for (int b = 0; b < 24; ++b)
            rgb.insert(rgb.end(), {static_cast<uint8_t>(corner.r + r), static_cast<uint8_t>(corner.g + g),
                                   static_cast<uint8_t>(corner.b + b)});
          std::vector<uint8_t> indices(24);
          map_palette_span(rgb.data(), indices.data(), 0, 0, 24);
          for (int b = 0; b < 24; ++b) {
            const RgbPixel c{rgb[3 * static_cast<size_t>(b)], rgb[3 * static_cast<size_t>(b) + 1],
                             rgb[3 * static_cast<size_t>(b) + 2]};
            const int expected = full.nearest(c);
            ASSERT_EQ(indices[static_cast<size_t>(b)], expected) << int{c.r} << ", " << int{c.g} << ", " << int{c.b};
            ASSERT_EQ(nearest_color(c), expected) << int{c.r} << ", " << int{c.g} << ", " << int{c.b};
          }
        }
  }
}

// Rows mapped side by side must be the rows mapped one after the other:
// Floyd-Steinberg and every other kernel, strengths below 100 %, palettes
// of a few colours (each by its distance) and of many (through the grid),
// both distances, in stored values and in linear light, widths around the
// lags and the 16-lane vectors, groups of every size in turn. Rows mix flat
// stretches at both ends, ramps and noise, so that values leave the cube
// and come back.
TEST(PaletteRows, MatchRowAfterRow) {
  std::vector<Palette> palettes(6);
  ASSERT_TRUE(builtin_palette("bw", palettes[0]));
  ASSERT_TRUE(builtin_palette("acep7", palettes[1]));
  ASSERT_TRUE(builtin_palette("web216", palettes[2]));
  palettes[3] = scattered_palette(16, 23);
  palettes[4] = scattered_palette(17, 29);
  palettes[5] = scattered_palette(256, 31);
  const std::vector<int> group_sizes = {1, max_palette_rows, 5, 15, 2, max_palette_rows, 3, 7, 1, max_palette_rows};
  const std::pair<DitherMethod, int16_t> methods[] = {
      {DITHER_ED, 100},      {DITHER_ED, 37},           {DITHER_ATKINSON, 100}, {DITHER_JJN, 100},
      {DITHER_JJN, 81},      {DITHER_STUCKI, 100},      {DITHER_BURKES, 100},   {DITHER_SIERRA3, 100},
      {DITHER_SIERRA2, 100}, {DITHER_SIERRA_LITE, 100}, {DITHER_SIERRA_LITE, 5}};
  for (const auto& [method, strength] : methods)
    for (bool linear : {false, true})
      for (PaletteDistance distance : {PaletteDistance::oklab, PaletteDistance::stored}) {
        // Plain ed in full; the other kernels and strengths share its
        // choice of colours, so a few widths and palettes cover them.
        const bool full = method == DITHER_ED && strength == 100;
        const HalftoneSettings h{method, false, strength, linear};
        for (const Palette& p : palettes) {
          if (!full && p.count != 7 && p.count != 17) continue;
          for (int width : {1, 2, 3, 15, 16, 17, 33, 100, 257}) {
            if (!full && width != 2 && width != 17 && width != 100) continue;
            std::vector<uint8_t> rgb;
            uint32_t seed = static_cast<uint32_t>(width * 7 + p.count);
            int height = 0;
            for (int count : group_sizes) height += count;
            for (int y = 0; y < height; ++y)
              for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                  const int kind = (x / 13 + y / 3 + c) % 4;
                  rgb.push_back(static_cast<uint8_t>(kind == 0   ? 0
                                                     : kind == 1 ? 255
                                                     : kind == 2 ? (x * 29 + y * 11 + c * 80) & 255
                                                                 : next(seed) >> 8));
                }
            rgb.push_back(0); // the spare byte past the last row
            const size_t stride = 3 * static_cast<size_t>(width);
            start_palette_map(p, distance, h, width);
            if (!palette_map_takes_rows()) GTEST_SKIP() << "this processor maps rows one at a time";
            std::vector<uint8_t> side_by_side(static_cast<size_t>(height * width));
            int y = 0;
            for (int count : group_sizes) {
              uint8_t* indices[max_palette_rows];
              for (int k = 0; k < count; ++k) indices[k] = side_by_side.data() + static_cast<size_t>((y + k) * width);
              map_palette_rows(rgb.data() + static_cast<size_t>(y) * stride, stride, indices, count);
              y += count;
            }
            start_palette_map(p, distance, h, width);
            std::vector<uint8_t> one_by_one(static_cast<size_t>(height * width));
            for (y = 0; y < height; ++y)
              map_palette_span(rgb.data() + static_cast<size_t>(y) * stride,
                               one_by_one.data() + static_cast<size_t>(y * width), y, 0, width);
            ASSERT_EQ(side_by_side, one_by_one) << "method " << method << " at " << strength << " %, " << p.count
                                                << " colours, width " << width << (linear ? ", linear" : "");
          }
        }
      }
}

// Nearest colour only, span by span (16 pixels a vector where the
// processor has the lanes): every pixel the colour of a full search, spans
// of every length up to 40 and their last partial vector included.
TEST(PaletteSpans, NearestOfEveryPixel) {
  std::vector<Palette> palettes;
  ASSERT_TRUE(small_and_full_palettes(palettes, 13, 41, 256, 43));
  for (PaletteDistance distance : {PaletteDistance::oklab, PaletteDistance::stored}) {
    for (const Palette& p : palettes) {
      start_palette_map(p, distance, HalftoneSettings{DITHER_TH}, 40);
      uint32_t seed = 13;
      for (int n = 1; n <= 40; ++n) {
        std::vector<uint8_t> rgb(3 * static_cast<size_t>(n)), indices(static_cast<size_t>(n) + 1, 0xEE);
        for (uint8_t& v : rgb) v = static_cast<uint8_t>(next(seed) >> 8);
        map_palette_span(rgb.data(), indices.data(), 0, 0, n);
        for (int i = 0; i < n; ++i) {
          const RgbPixel c{rgb[3 * static_cast<size_t>(i)], rgb[3 * static_cast<size_t>(i) + 1],
                           rgb[3 * static_cast<size_t>(i) + 2]};
          ASSERT_EQ(indices[static_cast<size_t>(i)], nearest_by_search(p, c, distance))
              << p.count << " colours, n " << n;
        }
        EXPECT_EQ(indices[static_cast<size_t>(n)], 0xEE) << "written past the span";
      }
    }
  }
}

TEST(PaletteSpacing, MedianNearestStep) {
  Palette p;
  ASSERT_TRUE(builtin_palette("gray4", p));
  EXPECT_EQ(palette_spacing(p), 85);
  ASSERT_TRUE(builtin_palette("web216", p));
  EXPECT_EQ(palette_spacing(p), 51);
  ASSERT_TRUE(builtin_palette("bwr", p));
  EXPECT_EQ(palette_spacing(p), 255);
  Palette one;
  add_palette_color(one, {9, 9, 9});
  EXPECT_EQ(palette_spacing(one), 0);
}

// The palette that the quantizer makes of these pixels, as a hex list.
Palette quantized(int n, const std::vector<uint32_t>& colors) {
  std::vector<uint8_t> rgb;
  for (uint32_t c : colors)
    for (int shift : {16, 8, 0}) rgb.push_back(static_cast<uint8_t>(c >> shift));
  start_histogram(n);
  count_colors(rgb.data(), static_cast<int>(colors.size()));
  Palette p;
  make_palette(p);
  return p;
}

TEST(Quantizer, FewColoursExactlyInOrderOfFirstAppearance) {
  EXPECT_EQ(hex_list(quantized(4, {0x102030, 0xFFFFFF, 0x102030, 0x000001, 0x102031, 0xFFFFFF})),
            "102030 ffffff 000001 102031");
}

TEST(Quantizer, ManyColoursGiveAtMostNBoxesAndGraysStayGray) {
  std::vector<uint32_t> grays;
  for (uint32_t v = 0; v < 256; ++v) grays.push_back(v * 0x010101u);
  for (int n : {2, 16, 255}) {
    const Palette p = quantized(n, grays);
    EXPECT_LE(p.count, n);
    EXPECT_GE(p.count, n == 255 ? 32 : n); // one box a filled cell at most
    EXPECT_TRUE(palette_is_gray(p)) << hex_list(p);
  }
  // Two clusters and two colours: each cluster's mean.
  EXPECT_EQ(hex_list(quantized(2, {0x000000, 0x020202, 0x040404, 0xF0F0F0, 0xF2F2F2, 0xF4F4F4})), "020202 f2f2f2");
}

} // namespace
