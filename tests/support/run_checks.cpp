// SPDX-License-Identifier: MIT
#include "run_checks.h"

#include <gtest/gtest.h>

#include "cli_support.h"

// Compares what rastrel runs produce with the expected bytes, error text and exit status. Long
// outputs are scanned for their first unequal byte, which keeps a failure report short however
// large the images are. The run checks write a temporary file where a named one is needed, start
// the program and use EXPECT checks, so one mismatch does not stop the comparisons after it.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // The scan also stops where one output is a prefix of the other, so only reaching both ends
  // means equal.
  if (i == a.size() && i == b.size()) return "identical";
  // Up to 8 bytes before the first difference and 8 from it, of each.
  const size_t from = i < 8 ? 0 : i - 8;
  // For i = 20 the window is bytes 12 to 27, for i = 3 bytes 0 to 10. Since from never passes i,
  // only an empty output shows as (none).
  auto around = [&](const std::string& s) { return from < s.size() ? hex(s.substr(from, i + 8 - from)) : "(none)"; };
  return "differ at byte " + std::to_string(i) + " (sizes " + std::to_string(a.size()) + ", " +
         std::to_string(b.size()) + "); from byte " + std::to_string(from) + ": " + around(a) + " vs " + around(b);
}

::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "outputs " << first_difference(got, want);
}

void expect_run(const std::string& name, const std::vector<std::string>& options, const std::string& input,
                const std::string& out, const std::string& err, int status) {
  std::string path = write_temp_file(name, input);
  std::vector<std::string> from_file = options, from_pipe = options;
  from_file.push_back(path);
  from_pipe.push_back("-");
  std::string redirect = RASTREL_BIN;
  for (const auto& o : options) redirect.append(" ").append(shell_quote(o));
  redirect.append(" - < ").append(shell_quote(path)).append(" 2>/dev/null");

  RunResult by_name = run_rastrel(from_file, "");
  EXPECT_EQ(first_difference(by_name.out, out), "identical") << name << " from a file";
  // Short outputs are compared again as hex, so that a failure shows them whole.
  if (out.size() < 400) {
    EXPECT_EQ(hex(by_name.out), hex(out)) << name;
  }
  EXPECT_EQ(by_name.err, err) << name << " from a file";
  EXPECT_EQ(by_name.status, status) << name << " from a file";

  RunResult by_pipe = run_rastrel(from_pipe, input);
  EXPECT_EQ(first_difference(by_pipe.out, out), "identical") << name << " from a pipe";
  EXPECT_EQ(by_pipe.err, err) << name << " from a pipe";
  EXPECT_EQ(by_pipe.status, status) << name << " from a pipe";

  RunResult by_redirect = run_shell(redirect);
  EXPECT_EQ(first_difference(by_redirect.out, out), "identical") << name << " redirected";
  EXPECT_EQ(by_redirect.status, status) << name << " redirected";
}

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

void expect_case(const CliCase& c) {
  std::vector<std::string> args = c.args;
  std::string input = c.input;
  for (std::string& a : args) {
    if (a != "FILE") continue;
    // Taken from c.input, not the local copy, which is emptied below: a second FILE still gets the
    // bytes.
    a = write_temp_file(std::string(c.name) + ".src", c.input);
    input.clear();
  }
  RunResult r = run_rastrel(args, input);
  EXPECT_EQ(hex(r.out), hex(c.out));
  EXPECT_EQ(r.err, c.err) << hex(r.err);
  EXPECT_EQ(r.status, c.status);
}
