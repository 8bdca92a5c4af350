// SPDX-License-Identifier: MIT
// GIF87a targets. The file as written (W, H the target size, E = maxval + 1
// colour table entries, N the table size field, m the minimum code size):
//
//   0        "GIF87a"
//   6        W, H                  16-bit little-endian
//   10       0xF0 | N              global table, 8-bit colour resolution
//   11       0, 0                  background index, pixel aspect ratio
//   13       E x (R, G, B)         the colour table
//   13 + 3E  ','  0, 0, W, H  0    image descriptor, no local table
//   23 + 3E  m                     then the LZW data sub-blocks, the
//                                  terminator 0x00 and the trailer ';'
#include "writers/gif_writer.h"

#include <cstddef>

#include "core/byte_sink.h"
#include "core/source_palette.h"
#include "tone/tone.h"
#include "writers/lzw_encoder.h"

namespace rastrel {
namespace {

void put_rgb(int r, int g, int b) {
  put8(static_cast<uint8_t>(r));
  put8(static_cast<uint8_t>(g));
  put8(static_cast<uint8_t>(b));
}

} // namespace

void write_gif_palette(const ImageDesc& source, const ImageDesc& target) {
  const std::array<uint8_t, 256>& tone = tone_table();
  // The readers keep an indexed maxval below 256; the bound keeps every
  // palette index in range regardless.
  const int last = target.maxval < 255 ? target.maxval : 255;
  for (int i = 0; i <= last; ++i) {
    switch (target.pixel_class) {
    case CLASS_RGB:
      // The fixed table of the colour diffusion, 2-4-2 bits of R, G, B: each
      // level q shows as the value the diffuser measures its residual
      // against, q * 255 / 3 for red and blue, q * 255 / 15 for green.
      put_rgb((i >> 6) * 85, ((i >> 2) & 15) * 17, (i & 3) * 85);
      break;
    case CLASS_INDEXED: {
      const RgbPixel p = source_palette()[i];
      put_rgb(tone[p.r], tone[p.g], tone[p.b]);
      break;
    }
    case CLASS_GRAY:
      if (gray_gif_keeps_indices(source)) {
        // The indices pass unchanged; each shows the gray of its colour.
        const int g = tone[static_cast<std::size_t>(luminance(source_palette()[i]))];
        put_rgb(g, g, g);
      } else {
        put_rgb(i, i, i);
      }
      break;
    case CLASS_BILEVEL: {
      // Two levels: index 0 white, index 1 black, whatever the tone table.
      const int g = i == 0 ? 255 : 0;
      put_rgb(g, g, g);
      break;
    }
    }
  }
}

namespace {

// The target pixel class and maxval of a GIF target (is_gif_target).
void set_table_class(const ImageDesc& source, ImageDesc& target, const Palette* palette) {
  const bool indexed = source.pixel_class == CLASS_INDEXED;
  if (palette != nullptr) {
    int16_t entries = 2;
    while (entries < palette->count) entries = static_cast<int16_t>(2 * entries);
    target.pixel_class = CLASS_INDEXED;
    target.maxval = static_cast<int16_t>(entries - 1);
  } else if (target.format == FMT_GIF_MONO) {
    target.pixel_class = CLASS_BILEVEL;
    target.maxval = 1;
  } else {
    target.pixel_class = target.format == FMT_GIF_GRAY ? CLASS_GRAY : indexed ? CLASS_INDEXED : CLASS_RGB;
    target.maxval = indexed ? source.maxval : int16_t{255};
  }
}

} // namespace

void begin_gif(const ImageDesc& source, ImageDesc& target, const Palette* palette) {
  set_table_class(source, target, palette);

  // Table size field: E = 2^(N + 1) entries.
  int16_t n = 0;
  int16_t h = static_cast<int16_t>((target.maxval + 1) >> 1);
  while ((h = static_cast<int16_t>(h >> 1)) > 0) ++n;

  const uint16_t w16 = static_cast<uint16_t>(target.width);
  const uint16_t h16 = static_cast<uint16_t>(target.height);
  for (char c : {'G', 'I', 'F', '8', '7', 'a'}) put8(static_cast<uint8_t>(c));
  put16le(w16);
  put16le(h16);
  put8(static_cast<uint8_t>(0xF0 | n));
  put8(0); // background colour index
  put8(0); // pixel aspect ratio

  if (palette != nullptr)
    for (int i = 0; i <= target.maxval; ++i) {
      const RgbPixel c = i < palette->count ? palette->colors[static_cast<size_t>(i)] : RgbPixel{};
      put_rgb(c.r, c.g, c.b);
    }
  else
    write_gif_palette(source, target);

  put8(0x2C); // image separator ','
  put16le(0); // left
  put16le(0); // top
  put16le(w16);
  put16le(h16);
  put8(0); // no local colour table, not interlaced

  const int m = n == 0 ? 2 : n + 1;
  put8(static_cast<uint8_t>(m));
  start_lzw_encoder(m);
}

} // namespace rastrel
