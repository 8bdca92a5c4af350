// SPDX-License-Identifier: MIT
// The error stream. Every text the program writes there goes through here:
// its own texts (messages.h) in the character set of the user's locale, and
// bytes that come from the user or the source (arguments, file names, PNM
// comments) exactly as they are. The report (the format, trimming and
// scaling lines, echoed comments and the row counter) can be silenced; the
// messages always appear.
#pragma once

#include "core/messages.h"

namespace rastrel {

// Called once at start-up, before anything is written: buffers the stream
// unless it is a terminal.
void open_error_stream();

// Leaves the report out from now on (-q).
void set_report_quiet(bool quiet);

// Whether the row counter of the report is written.
bool progress_shown();

// Text `id` in the character set of LC_CTYPE in the environment: UTF-8
// when its codeset is UTF-8, Shift_JIS in every other case (the C locale, no
// locale variables, a Shift_JIS locale, a locale that is not installed).
const char* program_text(msg::Id id);

// Writes `format` (a text from program_text) with printf arguments; a
// report text is left out when the report is silenced. Used through
// write_message and write_report.
void print_program_text(bool is_report, const char* format, ...);

// A message: text `id` as a printf format, whose arguments pass unconverted.
template <typename... Args> void write_message(msg::Id id, Args... args) {
  print_program_text(false, program_text(id), args...);
}

// A report line, as write_message; nothing when the report is silenced.
template <typename... Args> void write_report(msg::Id id, Args... args) {
  print_program_text(true, program_text(id), args...);
}

// One byte of the source (an echoed comment), unconverted; nothing when the
// report is silenced.
void echo_source_byte(int c);

} // namespace rastrel
