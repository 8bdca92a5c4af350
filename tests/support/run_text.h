// SPDX-License-Identifier: MIT
// The texts that a run writes to its error stream, as the exact bytes: the
// report lines before the rows, the row counter, and the messages (written
// here in UTF-8 and converted to the Shift_JIS that rastrel writes).
#pragma once

#include <string>

namespace text {

// "format   : FROM -> TO\n"
std::string format_line(const std::string& from, const std::string& to);

// "scaling  : WSxHS -> WTxHT\n"
std::string scaling_line(int ws, int hs, int wt, int ht);

// The row counter of a run that writes `rows` rows: "j/rows\r" for every
// tenth row from 0.
std::string progress(int rows);

// The whole error stream of a run that converts every row: the format and
// scaling lines and the row counter.
std::string report(const std::string& from, const std::string& to, int ws, int hs, int wt, int ht);

// The messages. Those that a value follows end where the value begins; the
// caller adds the value, its line feed and the usage text where the run
// writes them.
const std::string& bad_option(); // the option follows
const std::string& bad_dither();
const std::string& bad_strength();
const std::string& no_memory();
const std::string& cannot_open(); // the file name follows
const std::string& not_pnm();
const std::string& trim_refused(); // the four values follow on a line of their own
const std::string& bad_data();
const std::string& gif_unsupported(); // no line feed, no usage text
const std::string& gif_data_error();
const std::string& write_failed();
const std::string& read_failed();
const std::string& temp_write_failed();

// The trim refusal with its values: "(l, r, t, b)\n".
std::string bad_trim(int l, int r, int t, int b);

// A file of a format that the program cannot read (a CMYK JPEG), with its
// line feed; no usage text.
std::string image_unsupported(const std::string& format);

// A source that needs more memory held than the limit allows, in MiB, with
// its line feed; no usage text.
std::string memory_limit(const std::string& format, long long need_mib, int limit_mib);

// A format that the build was made without, with its line feed; the usage
// text follows.
std::string not_built(const std::string& format, const std::string& library);

} // namespace text
