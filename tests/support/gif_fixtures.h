// SPDX-License-Identifier: MIT
// Small helpers for building GIF sources byte by byte in the tests: the
// fixed-layout blocks as functions whose arguments are the fields, and an
// LZW code packer so that code streams can be written as code lists (the
// list of an image of root codes alone made here too). Also the four-colour
// image that many fixtures share, and the raw PPM that a run writes for
// palette indices.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pnm_fixtures.h"

namespace gif {

// Bytes from a list of values 0..255.
inline std::string b(std::initializer_list<int> bytes) {
  std::string s;
  for (int v : bytes) s.push_back(static_cast<char>(v));
  return s;
}

// A 16-bit little-endian number.
inline std::string le16(int v) { return b({v & 0xFF, (v >> 8) & 0xFF}); }

// Logical screen descriptor after the signature: width, height, packed
// byte (bit 7 global table, bits 0-2 size field), background index, aspect.
inline std::string screen(int width, int height, int packed) { return le16(width) + le16(height) + b({packed, 0, 0}); }

// Image descriptor: ',' left top width height packed (bit 7 local table,
// bit 6 interlace, bits 0-2 size field).
inline std::string image(int width, int height, int packed, int left = 0, int top = 0) {
  return std::string(",") + le16(left) + le16(top) + le16(width) + le16(height) + b({packed});
}

// A colour table from R, G, B triples.
inline std::string table(std::initializer_list<std::initializer_list<int>> colours) {
  std::string s;
  for (auto c : colours) s += b(c);
  return s;
}

// Codes (value, width in bits) packed least significant bit first, the last
// byte padded with zero bits.
inline std::string pack(const std::vector<std::pair<int, int>>& codes) {
  std::string s;
  unsigned acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    acc |= static_cast<unsigned>(code) << bits;
    bits += width;
    while (bits >= 8) {
      s.push_back(static_cast<char>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) s.push_back(static_cast<char>(acc & 0xFF));
  return s;
}

// Data cut into sub-blocks of `size` bytes (the last one shorter), then the
// block terminator.
inline std::string sub_blocks(const std::string& data, size_t size = 254) {
  std::string s;
  for (size_t i = 0; i < data.size(); i += size) {
    std::string part = data.substr(i, size);
    s.push_back(static_cast<char>(part.size()));
    s += part;
  }
  s.push_back('\0');
  return s;
}

// Black, red, green, blue: the colours of the four-colour fixtures.
inline const std::vector<std::vector<int>> four_colour_palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// The same four colours as a table of size field 1.
inline const std::string four_colours = table({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});

// Everything of a 4-colour GIF87a before its image data: screen, global
// table, image descriptor (packed byte `image_packed`: 0x40 interlaced),
// minimum code size 2.
inline std::string four_colour_head(int w, int h, int image_packed = 0x00) {
  return "GIF87a" + screen(w, h, 0x81) // global table, size field 1: 4 entries
         + four_colours                //
         + image(w, h, image_packed)   // no local table
         + b({2});                     // minimum code size
}

// A 4-colour image of w x h whose data are the given codes (m = 2).
inline std::string four_colour_gif(int w, int h, const std::vector<std::pair<int, int>>& codes) {
  return four_colour_head(w, h) + sub_blocks(pack(codes)) + ";";
}

// Every index as a root code, as the decoder reads them with m = 2: a
// clear code at 3 bits, then codes at the width that the decoder is at
// (each code after the first adds an entry, and the width grows when the
// next entry reaches 2^width), then the end code. The index at `bad` is
// replaced by the end code, which is in error before the last pixel.
inline std::vector<std::pair<int, int>> root_codes(const std::vector<int>& indices, int bad = -1) {
  std::vector<std::pair<int, int>> codes = {{4, 3}};
  int width = 3, next = 6;
  for (size_t i = 0; i < indices.size(); ++i) {
    codes.emplace_back(static_cast<int>(i) == bad ? 5 : indices[i], width);
    if (i == 0) continue;
    ++next;
    if (next >= (1 << width) && width < 12) ++width;
  }
  codes.emplace_back(5, width);
  return codes;
}

// The raw PPM of palette indices through a palette: what a -ppm run writes
// for an image of these indices.
inline std::string ppm(int w, int h, const std::vector<int>& indices,
                       const std::vector<std::vector<int>>& palette = four_colour_palette) {
  std::string samples;
  for (int i : indices)
    for (int c : palette[static_cast<size_t>(i)]) samples.push_back(static_cast<char>(c));
  return pnm::ppm(w, h, samples);
}

} // namespace gif
