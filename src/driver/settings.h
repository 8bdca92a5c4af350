// SPDX-License-Identifier: MIT
// The run settings and the command-line scan that fills them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/image.h"
#include "readers/resampler.h"
#include "tone/halftone.h"

namespace rastrel {

// Margins taken off the source, in source pixels.
struct Trim {
  int16_t top = 0;
  int16_t bottom = 0;
  int16_t left = 0;
  int16_t right = 0;
};

// Everything the command line sets; the run sequence hands each module the
// part it needs.
struct RunSettings {
  ImageFormat target_format = FMT_RAW_PBM;
  int16_t width = 0; // requested; 0 or less: derive it
  int16_t height = 0;
  float gamma = 1.0f;
  Trim trim;
  HalftoneSettings halftone; // -dither=, -serpentine, -strength=, -linear
  ResampleFilter filter = FILTER_NEAREST;
  bool reverse = false;
  bool quiet = false;      // no report on the error stream, only messages
  std::string palette;     // -palette: a built-in name or a file; empty: none
  int16_t colors = 0;      // -colors: a palette of this many made for the picture; 0: none
  std::string source_name; // "-" selects standard input
};

// Scans the arguments. Ends the run with the usage text when there are none,
// and with the option messages on a bad option or a value out of range;
// --help and --version end it at once with status 0.
RunSettings parse_command_line(int argc, const char* const* argv);

// Matches a keyword at the cursor: 1 when the keyword is the whole leading
// text and is followed by '=', a digit or the end, with the cursor moved to
// the value; 0 otherwise, with the cursor unchanged.
int match_option(const char** cursor, const char* keyword);

// Decimal integer as the options read it: white space, one sign, digits up
// to the first other character (no digits: 0). Nothing when the exact value
// lies outside -32768 .. 32767.
std::optional<int16_t> option_integer(const char* text);

} // namespace rastrel
