// SPDX-License-Identifier: MIT
// Helpers of the PNG and JPEG tests: the pictures handed to the other
// programs that write those formats, the kind of PNG a file holds, PNG
// chunks built byte by byte, and the Python that has Pillow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli_support.h"

// Whether the program under test was built with libpng and libjpeg (the
// test program is compiled with the same findings).
inline bool built_with_png() {
#ifdef RASTREL_TEST_HAVE_PNG
  return true;
#else
  return false;
#endif
}
inline bool built_with_jpeg() {
#ifdef RASTREL_TEST_HAVE_JPEG
  return true;
#else
  return false;
#endif
}
#define SKIP_WITHOUT_PNG()                                                                                            \
  if (!built_with_png()) GTEST_SKIP() << "built without libpng"
#define SKIP_WITHOUT_JPEG()                                                                                           \
  if (!built_with_jpeg()) GTEST_SKIP() << "built without libjpeg"

// rastrel with `args`, then -q and `file`.
RunResult run_quietly(std::vector<std::string> args, const std::string& file);

// The PNM pictures the tools are given.
enum Picture {
  kPbm,        // two-level noise
  kPgm3,       // gray noise of maxval 3, 15, 255 and 65535
  kPgm15,
  kPgm255,
  kPgm65535,
  kPpm255,     // colour noise (hundreds of colours), 8 and 16 bits a sample
  kPpm65535,
  kPalette2,   // pnm::pattern_ppm of 2, 4, 5 and 200 colours
  kPalette4,
  kPalette5,
  kPalette200,
  kAlphaPgm,   // an alpha mask of maxval 255
};

// The raw PNM file of the picture, w x h.
std::string picture_bytes(Picture picture, int w, int h);

// What the IHDR chunk of a PNG says.
struct PngKind {
  int depth = 0;
  int colour_type = 0; // 0 gray, 2 RGB, 3 palette, 4 gray + alpha, 6 RGB + alpha
  int interlace = 0;   // 1: Adam7
  bool operator==(const PngKind&) const = default;
};
PngKind png_kind(const std::string& png);
std::string describe(const PngKind& kind);

// The number of palette entries of a PNG (its PLTE chunk's length / 3), 0
// without one.
int png_palette_entries(const std::string& png);

// The rows of a PNG as libpng decodes them, as far as they go, as a raw PNM
// of the PNG's declared size (P4 for 1-bit gray, P5 for 8-bit gray, P6 for
// RGB and palette images, maxval 255), whose rows are those libpng gave
// before the data ended or failed; whether the decoding reached the last
// row. An empty PNM for anything else, or without libpng.
struct DecodedPng {
  std::string pnm;
  bool complete = false;
};
DecodedPng decode_png_rows(const std::string& png);

// The PNG that libpng's own writer makes of the pixels, header and palette
// of `png` (read by libpng as they stand), with zlib level 5 and, for 8-bit
// gray and RGB, every filter (none for palette and 1-bit images); "" when
// libpng cannot read it whole, or without libpng.
std::string libpng_rewrite(const std::string& png);

// The types of the chunks of a PNG, in order ("IHDR IDAT IEND"), as far
// as whole chunks go.
std::string png_chunk_types(const std::string& png);

// The eight signature bytes, and one chunk: length, type, data, CRC.
std::string png_signature();
std::string png_chunk(const std::string& type, const std::string& data);
// The data of an IHDR chunk.
std::string png_ihdr(uint32_t w, uint32_t h, int depth, int colour_type, int interlace);

// A PNG of its signature, an IHDR chunk and an empty IDAT chunk.
std::string png_header_file(uint32_t w, uint32_t h, int depth, int colour_type, int interlace);

// A JPEG whose markers end at its scan header: 8-bit samples, `components`
// components of 1 x 1 sampling, all-ones quantization table 0, no Huffman
// table (the decoder takes the standard ones); `sof` 0xC0 (baseline) or
// 0xC2 (progressive, the first DC scan).
std::string jpeg_header_file(int sof, int w, int h, int components = 1);

// A GIF87a of w x h pixels of the five colours of pnm::pattern_ppm(w, h, 5)
// in that pattern, its table padded with black to eight entries.
std::string five_colour_gif(int w, int h);

// A Python interpreter that imports PIL ("python3" on the path, else
// /usr/bin/python3); "" when there is none.
const std::string& pillow_python();
