// SPDX-License-Identifier: MIT
// Checks of whole runs shared by the test tables: one conversion run three
// ways (a named file, a pipe, a redirection), and a table row of arguments,
// input, expected output, error stream and exit status with its check.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Where two long outputs first differ, for a readable failure: the offset,
// both sizes and the bytes of each around it, in hex; "identical" when they
// do not differ.
std::string first_difference(const std::string& a, const std::string& b);

// For EXPECT_TRUE / ASSERT_TRUE on whole outputs: success when `got` and
// `want` are the same bytes, else a failure that says where they first
// differ (first_difference).
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want);

// Runs one conversion three ways: a named file, standard input from a pipe,
// and standard input redirected from the file. All three must give `out`,
// `err` (not checked for the redirection, whose error stream is dropped)
// and `status`. `name` names the temporary file and the failures.
void expect_run(const std::string& name, const std::vector<std::string>& options, const std::string& input,
                const std::string& out, const std::string& err, int status);

// One row of a table of whole runs.
struct CliCase {
  const char* name;
  // "-" reads `input` from standard input; "FILE" stands for a file that
  // holds `input`, which then does not come on standard input.
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int status;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const CliCase& c, std::ostream* os);

// Runs the row and checks standard output (as hex), the error stream (shown
// as hex too when it differs) and the exit status.
void expect_case(const CliCase& c);
