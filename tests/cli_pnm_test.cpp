// Whole runs of the binary on PNM sources: arguments, input bytes, expected
// standard output, error stream and exit status.
#include <gtest/gtest.h>

#include "cli_support.h"

using namespace std::string_literals;

namespace {

struct CliCase {
  const char* name;
  std::vector<std::string> args; // "-" reads the input below
  std::string input;
  std::string out;
  std::string err;
  int status;
};

std::string report(const char* format_from, const char* format_to, const char* scaling) {
  return std::string("format   : ") + format_from + " -> " + format_to + "\n" + scaling;
}

class CliTable : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliTable, Run) {
  const CliCase& c = GetParam();
  RunResult r = run_rastrel(c.args, c.input);
  EXPECT_EQ(hex(r.out), hex(c.out));
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

const std::string bad_data = sjis("! 不正なデータがあります");

INSTANTIATE_TEST_SUITE_P(
    Basics, CliTable,
    ::testing::Values(
        CliCase{"no_arguments", {}, "", "", usage_text(), 1},
        CliCase{"pgm_to_pbm_threshold", {"-dither=th", "-"}, "P5 4 1 255\n\x00\x7F\x80\xFF"s, "P4\n4 1\n\xC0"s,
                report("raw PGM", "raw PBM", "scaling  : 4x1 -> 4x1\n") + "0/1\r", 0},
        CliCase{"eof_after_last_digit", {"-pgm", "-"}, "P2 1 1 255 7", "P5\n1 1\n255\n",
                report("PGM", "raw PGM", "scaling  : 1x1 -> 1x1\n") + "0/1\r" + bad_data + usage_text(), 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
