#include "core/error_stream.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include "core/utf8_texts.h"

namespace rastrel {
namespace {

bool utf8 = false;
bool quiet = false;
char error_buffer[8192];

// Only LC_CTYPE is taken from the environment: LC_NUMERIC stays "C", so
// that a gamma value keeps its decimal point in every locale.
bool locale_uses_utf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false; // not installed: "C" stays
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

} // namespace

void open_error_stream() {
  // Into a file or pipe the stream is buffered; every exit path flushes it.
  // On a terminal it stays unbuffered so that the row counter shows as it
  // goes.
  if (!isatty(2)) std::setvbuf(stderr, error_buffer, _IOFBF, sizeof error_buffer);
  utf8 = locale_uses_utf8();
}

void set_report_quiet(bool on) { quiet = on; }

const char* program_text(msg::Id id) { return utf8 ? msg::utf8_texts[id] : msg::shift_jis_texts[id].bytes; }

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
