// SPDX-License-Identifier: MIT
#include "core/error_stream.h"

#include <array>
#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include "core/utf8_texts.h"

namespace rastrel {
namespace {

enum class Charset : uint8_t { undecided, shift_jis, utf8 };
Charset charset = Charset::undecided;
bool quiet = false;
char error_buffer[8192];

constexpr bool is_ascii(const char* text) {
  for (; *text != '\0'; ++text)
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  return true;
}

constexpr bool same_text(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == '\0') return true;
  }
}

// The texts that are plain ASCII (the report lines, the version) are the
// same bytes in both sets.
constexpr std::array<bool, msg::text_count> ascii_texts = [] {
  std::array<bool, msg::text_count> ascii{};
  for (const msg::Text& text : msg::shift_jis_texts) ascii[text.id] = is_ascii(text.bytes);
  return ascii;
}();

constexpr bool ascii_texts_agree() {
  for (const msg::Text& text : msg::shift_jis_texts)
    if (ascii_texts[text.id] && !same_text(text.bytes, msg::utf8_texts[text.id])) return false;
  return true;
}
static_assert(ascii_texts_agree(), "an ASCII text reads the same in UTF-8");

// Only LC_CTYPE is taken from the environment: LC_NUMERIC stays "C", so
// that a gamma value keeps its decimal point in every locale.
bool locale_uses_utf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false; // not installed: "C" stays
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

// The locale is asked once, when the first text that differs between the
// two sets is written: a run that writes nothing but the report never loads
// it, which would cost about a fifth of a small conversion.
bool texts_in_utf8() {
  if (charset == Charset::undecided) charset = locale_uses_utf8() ? Charset::utf8 : Charset::shift_jis;
  return charset == Charset::utf8;
}

} // namespace

void open_error_stream() {
  // Into a file or pipe the stream is buffered; every exit path flushes it.
  // On a terminal it stays unbuffered so that the row counter shows as it
  // goes.
  if (!isatty(2)) std::setvbuf(stderr, error_buffer, _IOFBF, sizeof error_buffer);
}

void set_report_quiet(bool on) { quiet = on; }

bool progress_shown() { return !quiet; }

const char* program_text(msg::Id id) {
  if (ascii_texts[id] || !texts_in_utf8()) return msg::shift_jis_texts[id].bytes;
  return msg::utf8_texts[id];
}

void print_program_text(bool is_report, const char* format, ...) {
  if (is_report && quiet) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void echo_source_byte(int c) {
  if (!quiet) std::fputc(c, stderr);
}

} // namespace rastrel
