// The run settings and the command-line scan that fills them.
#pragma once

#include <cstdint>
#include <string>

namespace rastrel {

struct Trim {
  int16_t top = 0;
  int16_t bottom = 0;
  int16_t left = 0;
  int16_t right = 0;
};

// The codes are those of the -dither= keywords, in the order they are tried.
enum DitherMethod : int16_t {
  DITHER_ED = 0, // error diffusion (default)
  DITHER_TH = 1, // fixed threshold at 128
  DITHER_DT = 2, // 8 x 8 ordered dispersed-dot screen
  DITHER_C3 = 3, // clustered-dot screens, cells of 3, 4, 6 and 8
  DITHER_C4 = 4,
  DITHER_C6 = 5,
  DITHER_C8 = 6,
};

// What the scan gives the run sequence; Trim, the dither method and the
// reverse flag are kept here and read through the accessors below.
struct RunSettings {
  int16_t target_format = 3; // FMT_RAW_PBM
  int16_t width = 0;         // requested; 0 or less: derive it
  int16_t height = 0;
  float gamma = 1.0f;
  std::string source_name; // "-" (first character) selects standard input
};

// Scans the arguments. Ends the run with the usage text when there are none,
// and with the option messages on a bad option.
RunSettings parse_command_line(int argc, const char* const* argv);

// Matches a keyword at the cursor: 1 when the keyword is the whole leading
// text and is followed by '=', a digit or the end, with the cursor moved to
// the value; 0 otherwise, with the cursor unchanged.
int match_option(const char** cursor, const char* keyword);

// Decimal integer as the options read it: white space, one sign, digits;
// accumulated in 32 bits, the low 16 bits kept.
int16_t option_integer(const char* text);

const Trim& run_trim();
DitherMethod dither_method();
int16_t reverse_output();

} // namespace rastrel
