// SPDX-License-Identifier: MIT
// Runs the built rastrel binary as a child process: arguments, bytes on
// standard input, and what comes back on standard output, the error stream
// and the exit status; the child's streams set up as a caller may really
// leave them where a test needs that. Also small helpers for building
// fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;        // exit status, or 128 + signal number
  bool timed_out = false; // killed by the watchdog
  long max_rss_kb = 0;    // the child's peak resident set, from wait4
};

// How the child's standard streams are set up. The defaults: a pipe on each,
// `input` written into standard input while both outputs are read, SIGPIPE
// at its default, the locale inherited, no watchdog.
struct ChildStreams {
  int stdin_fd = -1;                 // standard input instead of a pipe holding the input; closed by the run
  const char* stdout_path = nullptr; // a file opened for writing instead of a pipe (/dev/full, /dev/null)
  bool close_stdin = false;          // closed in the child before the program starts
  bool close_stdout = false;
  bool close_stderr = false;
  bool stderr_to_stdout = false; // the error stream goes where standard output goes (a terminal, say)
  bool ignore_sigpipe = false;
  bool nonblocking_stdout = false;
  size_t read_chunk = 65536;     // standard output is read this much at a time,
  useconds_t read_pause = 0;     // pausing this long after each read,
  size_t close_after = SIZE_MAX; // and closed after this many bytes
  std::string locale;            // LC_ALL for the child; empty: as inherited
  int limit_seconds = 0;         // the child is killed after this long (timed_out); 0: never
};

// Runs rastrel with `args` (program name excluded), feeding `input` on
// standard input.
RunResult run_rastrel(const std::vector<std::string>& args, std::string_view input = {}, const ChildStreams& how = {});

// Writes `bytes` to a fresh file in the test's temporary folder; gives its path.
std::string write_temp_file(const std::string& name, std::string_view bytes);

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

// The folder of other projects' test files: $RASTREL_CONFORMANCE when set,
// else ../shared/conformance beside the source tree; "" when it is absent.
std::string conformance_dir();

// Why the conformance tests are skipped, for GTEST_SKIP: the folder that was
// looked for and how to give another.
std::string no_conformance_reason();

// True when `program` is on PATH.
bool have_program(const std::string& program);

// Runs a shell command, feeding `input`; gives its standard output and status.
RunResult run_shell(const std::string& command, std::string_view input = {});

// `s` as one word of a shell command: in single quotes, each quote in it
// written as '\''.
std::string shell_quote(const std::string& s);

// Writes all of `data` to `fd`; false when a write fails first (a
// non-blocking pipe that is full, say).
bool write_all(int fd, std::string_view data);

// Bytes as a readable hex dump, for failure messages.
std::string hex(std::string_view bytes);

// UTF-8 text converted to the Shift_JIS bytes that rastrel writes, so that
// expected messages can be written readably and independently of the
// program's own copies.
std::string sjis(std::string_view utf8);

// Shift_JIS bytes back into UTF-8: the texts that rastrel writes in a UTF-8
// locale.
std::string utf8(std::string_view shift_jis);

// The usage text, as rastrel writes it.
const std::string& usage_text();

// --help in the Japanese set: the usage text and the lines that follow it.
const std::string& help_text();

// The English set: --help, and the line that follows a refused command line
// where the Japanese set writes the usage text.
const std::string& english_help();
const std::string& try_help();
