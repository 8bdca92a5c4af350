// SPDX-License-Identifier: MIT
#include "core/error_stream.h"

#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

#include "core/utf8_texts.h"

namespace rastrel {
namespace {

enum class TextSet : uint8_t { undecided, shift_jis, utf8, english };
TextSet text_set = TextSet::undecided;
bool quiet = false;
int32_t source_row = 0; // 0: the header
char error_buffer[8192];

// The value that decides a category: LC_ALL, else the category's own
// variable, else LANG; nullptr when all are unset or empty.
const char* locale_value(const char* category_variable) {
  for (const char* name : {"LC_ALL", category_variable, "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

// The language of a locale name, language[_territory][.codeset][@modifier].
bool language_is_japanese(const char* name) {
  if (name == nullptr) return true;
  const size_t n = std::strcspn(name, "_.@");
  const auto is = [name, n](const char* language) {
    return std::strlen(language) == n && std::strncmp(name, language, n) == 0;
  };
  return is("C") || is("POSIX") || is("ja");
}

// "UTF-8", "utf8", "Utf-8" ...: case and hyphens do not count. `end` is
// where the codeset ends.
bool names_utf8(const char* codeset, const char* end) {
  const char* want = "utf8";
  for (const char* p = codeset; p != end; ++p) {
    if (*p == '-') continue;
    const char c = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
    if (*want == '\0' || c != *want) return false;
    ++want;
  }
  return *want == '\0';
}

// The codeset of LC_CTYPE: the installed locale's, else the one its name
// gives. Only LC_CTYPE is set: LC_NUMERIC and LC_MESSAGES stay "C".
bool codeset_is_utf8() {
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && names_utf8(codeset, codeset + std::strlen(codeset));
  }
  const char* name = locale_value("LC_CTYPE");
  const char* dot = name == nullptr ? nullptr : std::strchr(name, '.');
  if (dot == nullptr) return false;
  return names_utf8(dot + 1, dot + 1 + std::strcspn(dot + 1, "@"));
}

// The locale is asked once, when the first text that differs between the
// sets is written: a run that writes nothing but the report never loads it,
// which would cost about a fifth of a small conversion.
TextSet user_text_set() {
  if (text_set == TextSet::undecided) {
    if (!language_is_japanese(locale_value("LC_MESSAGES")))
      text_set = TextSet::english;
    else
      text_set = codeset_is_utf8() ? TextSet::utf8 : TextSet::shift_jis;
  }
  return text_set;
}

// A Japanese text, in the user's character set.
const char* japanese(const char* shift_jis, const char* utf8) {
  if (msg::is_ascii(shift_jis)) return shift_jis;
  return user_text_set() == TextSet::utf8 ? utf8 : shift_jis;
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

bool english_texts() { return user_text_set() == TextSet::english; }

const char* program_text(msg::Id id) {
  const msg::Text& text = msg::texts[id];
  if (text.kind == msg::report) return text.japanese; // the same in both sets
  if (english_texts()) return text.english;
  return japanese(text.japanese, msg::utf8_texts[id]);
}

std::string help_text() {
  std::string help;
  if (english_texts()) {
    for (const msg::HelpLine& line : msg::help_lines) help += line.english;
    return help;
  }
  help = program_text(msg::usage);
  for (size_t i = 0; i < msg::help_line_count; ++i)
    if (msg::help_lines[i].japanese != nullptr) help += japanese(msg::help_lines[i].japanese, msg::utf8_help_lines[i]);
  return help;
}

void print_program_text(bool is_report, const char* format, ...) {
  if (is_report && quiet) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void write_place() {
  if (source_row == 0)
    print_program_text(false, program_text(msg::place_header));
  else
    print_program_text(false, program_text(msg::place_row), static_cast<int>(source_row));
}

void echo_source_byte(int c) {
  if (!quiet) std::fputc(c, stderr);
}

void note_next_source_row() { ++source_row; }

} // namespace rastrel
