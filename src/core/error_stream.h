// SPDX-License-Identifier: MIT
// The error stream. Every text the program writes there goes through here:
// its own texts (messages.h) in the set and character set of the user's
// locale, and bytes that come from the user or the source (arguments, file
// names, PNM comments) exactly as they are. The report (the format,
// trimming and scaling lines, echoed comments and the row counter) can be
// silenced; the messages always appear.
//
// The set follows the language of messages, from LC_ALL, else LC_MESSAGES,
// else LANG (an empty value counts as unset, LANGUAGE is not read): no
// setting, the C or POSIX locale or the language "ja" give the Japanese
// set, any other language the English set. The Japanese set is written in
// UTF-8 when the codeset of the character type (LC_ALL, else LC_CTYPE, else
// LANG) is UTF-8, in Shift_JIS otherwise; a locale that is not installed
// is read from its name. Only LC_CTYPE is ever set, so that numbers keep
// their decimal point and the system's reasons stay those of the C locale.
#pragma once

#include <cstdint>
#include <string>

#include "core/messages.h"

namespace rastrel {

// Called once at start-up, before anything is written: buffers the stream
// unless it is a terminal.
void open_error_stream();

// Leaves the report out from now on (-q).
void set_report_quiet(bool quiet);

// Whether the row counter of the report is written.
bool progress_shown();

// True when the user's locale asks for the English set.
bool english_texts();

// Text `id` in the user's set and character set.
const char* program_text(msg::Id id);

// The whole of --help in the user's set and character set.
std::string help_text();

// Writes `format` (a text from program_text) with printf arguments; a
// report text is left out when the report is silenced. Used through
// write_message and write_report.
void print_program_text(bool is_report, const char* format, ...);

// Writes where the source was being read, for a placed message.
void write_place();

// A message: text `id` as a printf format, whose arguments pass
// unconverted; a placed message is followed by its place.
template <typename... Args> void write_message(msg::Id id, Args... args) {
  print_program_text(false, program_text(id), args...);
  if (msg::texts[id].kind == msg::placed) write_place();
}

// A report line, as write_message; nothing when the report is silenced.
template <typename... Args> void write_report(msg::Id id, Args... args) {
  print_program_text(true, program_text(id), args...);
}

// One byte of the source (an echoed comment), unconverted; nothing when the
// report is silenced.
void echo_source_byte(int c);

// The reading of the next source row begins: rows are counted from 1 in
// file order (an interlaced GIF: in display order), margins included;
// before the first, the source is in its header.
void note_next_source_row();

} // namespace rastrel
