// SPDX-License-Identifier: MIT
#include "driver/settings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/characters.h"
#include "core/messages.h"
#include "core/services.h"

namespace rastrel {
namespace {

// How an option was written, for the messages that refuse its value: the
// argument alone, or a bare keyword and the next argument, its value.
struct OptionText {
  const char* keyword; // without its '-'
  const char* arg;
  const char* separate_value = nullptr;
};

// The Japanese message quotes the option as the user typed it (a value from
// the next argument after one space); the English one names the keyword
// and the faulty value.
[[noreturn]] void refuse_value(msg::Id message, const OptionText& option, const std::string& value) {
  std::string typed = option.arg;
  if (option.separate_value != nullptr) typed.append(1, ' ').append(option.separate_value);
  const std::string keyword = std::string(1, '-') + option.keyword;
  fail_with_usage(message, typed.c_str(), keyword.c_str(), value.c_str());
}

// The number as typed: its sign and digits, after any white space.
std::string number_text(const char* p) {
  while (is_space(*p)) ++p;
  const char* end = p;
  if (*end == '+' || *end == '-') ++end;
  while (is_digit(*end)) ++end;
  return std::string(p, end);
}

// A value with no number in it: the value message, or for an empty value
// the one that asks for it.
[[noreturn]] void refuse_no_number(const char* p, const OptionText& option) {
  if (*p == '\0') refuse_value(msg::value_missing, option, p);
  refuse_value(msg::value_not_a_number, option, p);
}

// A size has a number when a digit follows the white space and the sign.
bool size_has_number(const char* p) {
  while (is_space(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  return is_digit(*p);
}

int16_t size_value(const char* p, const OptionText& option) {
  const std::optional<int16_t> value = option_integer(p);
  if (!value) refuse_value(msg::value_out_of_range, option, number_text(p));
  return *value;
}

// The trim values are separated by any one character; the separator is
// never stepped over when the text has already ended.
const char* next_trim_value(const char* p) {
  while (is_digit(*p)) ++p;
  if (*p != '\0') ++p;
  return p;
}

// Each value is checked as it is read, so the first one out of range is
// the one refused.
Trim parse_trim(const char* p, const OptionText& option) {
  if (std::strpbrk(p, "0123456789") == nullptr) refuse_no_number(p, option);
  Trim t;
  t.left = size_value(p, option);
  p = next_trim_value(p);
  t.right = size_value(p, option);
  p = next_trim_value(p);
  t.top = size_value(p, option);
  p = next_trim_value(p);
  t.bottom = size_value(p, option);
  return t;
}

// strtof reads with the decimal point of the "C" numeric locale, which the
// program never changes.
float parse_gamma(const char* p, const OptionText& option) {
  char* end = nullptr;
  float value = std::strtof(p, &end);
  if (end == p) refuse_no_number(p, option);
  // Infinity, NaN and numbers that overflow a float are refused (as
  // gamma, infinity would turn black into white).
  if (!std::isfinite(value)) refuse_value(msg::value_not_finite, option, p);
  // Not greater than 0 (an underflow to 0 and text without a number
  // included): no correction.
  return value > 0.0f ? value : 1.0f;
}

DitherMethod parse_dither(const char* p) {
  for (int16_t code = 0; code < DITHER_METHOD_COUNT; ++code) {
    const char* cursor = p;
    if (match_option(&cursor, dither_keywords[code])) return static_cast<DitherMethod>(code);
  }
  fail_with_usage(msg::bad_dither, p);
}

// The whole value must be one of the names.
ResampleFilter parse_filter(const char* p) {
  static constexpr const char* names[] = {"nearest", "box", "triangle", "lanczos3"};
  for (int16_t code = 0; code < 4; ++code)
    if (std::strcmp(p, names[code]) == 0) return static_cast<ResampleFilter>(code);
  fail_with_usage(msg::bad_filter, p);
}

// -colors=N, N from 2 to 256.
int16_t parse_colors(const char* p, const OptionText& option) {
  const std::optional<int16_t> value = option_integer(p);
  if (!value || *value < 2 || *value > 256) refuse_value(msg::colors_out_of_range, option, p);
  return *value;
}

// Digits only, 0 to 100.
int16_t parse_strength(const char* text) {
  int value = 0;
  const char* p = text;
  for (; is_digit(*p) && value <= 100; ++p) value = value * 10 + (*p - '0');
  if (p == text || *p != '\0' || value > 100) fail_with_usage(msg::bad_strength, text);
  return static_cast<int16_t>(value);
}

// The keywords in the order they are tried. The first nine take a value.
enum Keyword : int16_t {
  KEY_HSIZE,
  KEY_VSIZE,
  KEY_TRIM,
  KEY_GAMMA,
  KEY_DITHER,
  KEY_STRENGTH,
  KEY_FILTER,
  KEY_PALETTE,
  KEY_COLORS,
  KEY_PBM,
  KEY_PGM,
  KEY_PPM,
  KEY_GIF,
  KEY_GIFGRAY,
  KEY_GIFMONO,
  KEY_PNG,
  KEY_PNGGRAY,
  KEY_PNGMONO,
  KEY_R,
  KEY_LINEAR,
  KEY_SERPENTINE,
  KEY_NONE
};
constexpr const char* keywords[KEY_NONE] = {
    "hsize", "vsize", "trim",    "gamma",   "dither", "strength", "filter",  "palette", "colors", "pbm",       "pgm",
    "ppm",   "gif",   "gifgray", "gifmono", "png",    "pnggray",  "pngmono", "r",       "linear", "serpentine"};

bool takes_value(Keyword k) { return k <= KEY_COLORS; }

Keyword match_keyword(const char** cursor) {
  for (int16_t k = 0; k < KEY_NONE; ++k)
    if (match_option(cursor, keywords[k])) return static_cast<Keyword>(k);
  return KEY_NONE;
}

void apply_value(Keyword k, const char* value, const OptionText& option, RunSettings& settings) {
  switch (k) {
  case KEY_HSIZE:
  case KEY_VSIZE: {
    if (!size_has_number(value)) refuse_no_number(value, option);
    (k == KEY_HSIZE ? settings.width : settings.height) = size_value(value, option);
    return;
  }
  case KEY_TRIM: settings.trim = parse_trim(value, option); return;
  case KEY_GAMMA: settings.gamma = parse_gamma(value, option); return;
  case KEY_DITHER: settings.halftone.method = parse_dither(value); return;
  case KEY_STRENGTH: settings.halftone.strength = parse_strength(value); return;
  case KEY_FILTER: settings.filter = parse_filter(value); return;
  // The later of -palette and -colors holds.
  case KEY_PALETTE:
    if (*value == '\0') refuse_value(msg::palette_missing, option, "");
    settings.palette = value;
    settings.colors = 0;
    return;
  case KEY_COLORS:
    settings.colors = parse_colors(value, option);
    settings.palette.clear();
    return;
  default: return; // no value
  }
}

// Anything after these keywords is ignored.
void apply_switch(Keyword k, RunSettings& settings) {
  switch (k) {
  case KEY_PBM: settings.target_format = FMT_RAW_PBM; return;
  case KEY_PGM: settings.target_format = FMT_RAW_PGM; return;
  case KEY_PPM: settings.target_format = FMT_RAW_PPM; return;
  case KEY_GIF: settings.target_format = FMT_GIF; return;
  case KEY_GIFGRAY: settings.target_format = FMT_GIF_GRAY; return;
  case KEY_GIFMONO: settings.target_format = FMT_GIF_MONO; return;
  case KEY_PNG: settings.target_format = FMT_PNG; return;
  case KEY_PNGGRAY: settings.target_format = FMT_PNG_GRAY; return;
  case KEY_PNGMONO: settings.target_format = FMT_PNG_MONO; return;
  case KEY_R: settings.reverse = true; return;
  case KEY_LINEAR: settings.halftone.linear = true; return;
  case KEY_SERPENTINE: settings.halftone.serpentine = true; return;
  default: return; // takes a value
  }
}

// Tries the keywords on `arg` (its '-' included); `next` is the argument
// after it, or nullptr. Gives the number of arguments used: 0 when no
// keyword matches, 2 when a bare keyword took `next` as its value.
int apply_option(const char* arg, const char* next, RunSettings& settings) {
  const char* value = arg + 1;
  const Keyword k = match_keyword(&value);
  if (k == KEY_NONE) return 0;
  if (!takes_value(k)) {
    apply_switch(k, settings);
    return 1;
  }
  // Bare: nothing after the keyword, not even '=' (match_option leaves
  // "-hsize=" with the cursor after its '=').
  const bool bare = *value == '\0' && value[-1] != '=';
  if (bare && next != nullptr) {
    apply_value(k, next, {keywords[k], arg, next}, settings);
    return 2;
  }
  apply_value(k, value, {keywords[k], arg}, settings);
  return 1;
}

// The options that match only as the whole argument. Help and version end
// the run at once, so an option after them is never looked at.
bool apply_whole_word_option(const char* arg, RunSettings& settings) {
  const auto is = [arg](const char* word) { return std::strcmp(arg, word) == 0; };
  if (is("--help") || is("-help")) print_help_and_exit();
  if (is("--version") || is("-version")) print_version_and_exit();
  if (is("-q") || is("-quiet")) {
    settings.quiet = true;
    return true;
  }
  return false;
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

std::optional<int16_t> option_integer(const char* text) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The magnitude stops growing once it is past the range, so that no run
  // of digits can wrap back into it.
  int32_t magnitude = 0;
  for (; is_digit(*p); ++p)
    if (magnitude <= -int32_t{INT16_MIN}) magnitude = magnitude * 10 + (*p - '0');
  const int32_t value = negative ? -magnitude : magnitude;
  if (value < INT16_MIN || value > INT16_MAX) return std::nullopt;
  return static_cast<int16_t>(value);
}

RunSettings parse_command_line(int argc, const char* const* argv) {
  if (argc < 2) print_bare_usage_and_exit();
  RunSettings settings;
  bool have_operand = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // An operand: a name (the empty argument included), or "-" alone for
    // standard input. One image a run: a second one is refused.
    if (arg[0] != '-' || arg[1] == '\0') {
      if (have_operand) fail_with_usage(msg::too_many_names, arg);
      have_operand = true;
      settings.source_name = arg;
      continue;
    }
    if (apply_whole_word_option(arg, settings)) continue;
    const int used = apply_option(arg, i + 1 < argc ? argv[i + 1] : nullptr, settings);
    if (used > 0) {
      i += used - 1;
      continue;
    }
    fail_with_usage(msg::bad_option, arg);
  }
  return settings;
}

} // namespace rastrel
