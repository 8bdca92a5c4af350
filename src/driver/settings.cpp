#include "driver/settings.h"

#include <cstdlib>

#include "core/messages.h"
#include "core/services.h"

namespace rastrel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The trim values are separated by any one character; the separator is
// never stepped over when the text has already ended.
const char* next_trim_value(const char* p) {
  while (is_digit(*p)) ++p;
  if (*p != '\0') ++p;
  return p;
}

Trim parse_trim(const char* p) {
  Trim t;
  t.left = option_integer(p);
  p = next_trim_value(p);
  t.right = option_integer(p);
  p = next_trim_value(p);
  t.top = option_integer(p);
  p = next_trim_value(p);
  t.bottom = option_integer(p);
  return t;
}

float parse_gamma(const char* p) {
  float value = std::strtof(p, nullptr);
  // Not greater than 0 (NaN included): no correction.
  return value > 0.0f ? value : 1.0f;
}

DitherMethod parse_dither(const char* p) {
  static constexpr const char* methods[] = {"ed", "th", "dt", "c3", "c4", "c6", "c8"};
  for (int16_t code = 0; code < 7; ++code) {
    const char* cursor = p;
    if (match_option(&cursor, methods[code])) return static_cast<DitherMethod>(code);
  }
  fail_with_usage(msg::bad_dither);
}

// Tries the keywords in their fixed order; false when none matches.
bool apply_option(const char* text, RunSettings& settings) {
  const char* cursor = text;
  if (match_option(&cursor, "hsize")) {
    settings.width = option_integer(cursor);
  } else if (match_option(&cursor, "vsize")) {
    settings.height = option_integer(cursor);
  } else if (match_option(&cursor, "trim")) {
    settings.trim = parse_trim(cursor);
  } else if (match_option(&cursor, "gamma")) {
    settings.gamma = parse_gamma(cursor);
  } else if (match_option(&cursor, "dither")) {
    settings.dither = parse_dither(cursor);
  } else if (match_option(&cursor, "pbm")) {
    settings.target_format = FMT_RAW_PBM;
  } else if (match_option(&cursor, "pgm")) {
    settings.target_format = FMT_RAW_PGM;
  } else if (match_option(&cursor, "ppm")) {
    settings.target_format = FMT_RAW_PPM;
  } else if (match_option(&cursor, "gif")) {
    settings.target_format = FMT_GIF;
  } else if (match_option(&cursor, "gifgray")) {
    settings.target_format = FMT_GIF_GRAY;
  } else if (match_option(&cursor, "gifmono")) {
    settings.target_format = FMT_GIF_MONO;
  } else if (match_option(&cursor, "r")) {
    settings.reverse = true;
  } else {
    return false;
  }
  return true;
}

} // namespace

int match_option(const char** cursor, const char* keyword) {
  const char* p = *cursor;
  const char* k = keyword;
  while (*p == *k && *k != '\0') {
    ++p;
    ++k;
    if (*p == '\0' || *k == '\0') break;
  }
  if (*k != '\0') return 0;
  if (*p == '=') {
    *cursor = p + 1;
    return 1;
  }
  if (*p == '\0' || is_digit(*p)) {
    *cursor = p;
    return 1;
  }
  return 0;
}

int16_t option_integer(const char* text) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0; // wraps modulo 2^32 on absurdly long digit runs
  for (; is_digit(*p); ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  if (negative) value = 0u - value;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu)); // low 16 bits
}

RunSettings parse_command_line(int argc, const char* const* argv) {
  if (argc < 2) print_usage_and_exit();
  RunSettings settings;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      settings.source_name = arg;
    } else if (!apply_option(arg + 1, settings)) {
      if (arg[1] != '\0') fail_with_usage(msg::bad_option, arg);
      // "-" alone: standard input. Only the first character of the name
      // changes, as a later file name may replace it again.
      if (settings.source_name.empty())
        settings.source_name.assign(1, '-');
      else
        settings.source_name[0] = '-';
    }
  }
  return settings;
}

} // namespace rastrel
