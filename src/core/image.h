// SPDX-License-Identifier: MIT
// The image descriptor shared by every subsystem: format codes, pixel
// classes and the one-pixel colour record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rastrel {

// One code space for sources and targets; the values are fixed because the
// format line prints format_names[code].
enum ImageFormat : int16_t {
  FMT_PBM = 0,       // plain PBM, "P1"
  FMT_PGM = 1,       // plain PGM, "P2"
  FMT_PPM = 2,       // plain PPM, "P3"
  FMT_RAW_PBM = 3,   // raw PBM, "P4" (source and default target)
  FMT_RAW_PGM = 4,   // raw PGM, "P5"
  FMT_RAW_PPM = 5,   // raw PPM, "P6"
  FMT_GIF = 6,       // GIF87a/89a in, GIF87a out
  FMT_GIF_GRAY = 7,  // target only
  FMT_GIF_MONO = 8,  // target only
  FMT_AA_MONO = 9,   // assist art, one plane (0xFD 'K')
  FMT_AA_COLOR = 10, // assist art, three planes (0xFD 'B')
  FMT_PAM = 11,      // netpbm PAM, "P7" (source only)
  FMT_PNG = 12,      // PNG in; colour (RGB or indexed) PNG out
  FMT_JPEG = 13,     // JPEG/JFIF (source only)
  FMT_PNG_GRAY = 14, // target only: 8-bit gray PNG
  FMT_PNG_MONO = 15, // target only: 1-bit gray PNG
};

inline constexpr std::array<const char*, 16> format_names = {
    "PBM", "PGM",       "PPM",       "raw PBM",          "raw PGM",           "raw PPM",
    "GIF", "GIF(gray)", "GIF(mono)", "assist art(mono)", "assist art(color)", "PAM",
    "PNG", "JPEG",      "PNG(gray)", "PNG(mono)",
};

inline const char* format_name(ImageFormat format) { return format_names[static_cast<size_t>(format)]; }

// What one pixel value means.
enum PixelClass : int16_t {
  CLASS_BILEVEL = 0, // one byte, 0 (black) or 255 (white)
  CLASS_GRAY = 1,    // one byte, 0..255
  CLASS_RGB = 2,     // RgbPixel
  CLASS_INDEXED = 3, // one byte, a palette index 0..maxval
};

struct ImageDesc {
  ImageFormat format = FMT_RAW_PBM;
  PixelClass pixel_class = CLASS_BILEVEL;
  int16_t width = 0;
  int16_t height = 0;
  int16_t maxval = 0;
};

struct RgbPixel {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

inline constexpr bool is_gif_target(ImageFormat format) {
  return format == FMT_GIF || format == FMT_GIF_GRAY || format == FMT_GIF_MONO;
}

inline constexpr bool is_png_target(ImageFormat format) {
  return format == FMT_PNG || format == FMT_PNG_GRAY || format == FMT_PNG_MONO;
}

} // namespace rastrel

static_assert(sizeof(rastrel::ImageDesc) == 10, "the descriptor is five 16-bit fields");
static_assert(sizeof(rastrel::RgbPixel) == 3, "palette and row buffers pack RgbPixel as three bytes");
