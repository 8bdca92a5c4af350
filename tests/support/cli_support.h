// Runs the built rastrel binary as a child process: arguments, bytes on
// standard input, and what comes back on standard output, the error stream
// and the exit status. Also small helpers for building fixtures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct RunResult {
  std::string out;
  std::string err;
  int status = -1; // exit status, or 128 + signal number
};

// Runs rastrel with `args` (program name excluded), feeding `input` on
// standard input.
RunResult run_rastrel(const std::vector<std::string>& args, std::string_view input = {});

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

// Bytes as a readable hex dump, for failure messages.
std::string hex(std::string_view bytes);

// UTF-8 text converted to the Shift_JIS bytes that rastrel writes, so that
// expected messages can be written readably and independently of the
// program's own copies.
std::string sjis(std::string_view utf8);

// The usage text, as rastrel writes it.
const std::string& usage_text();
