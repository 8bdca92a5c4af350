// SPDX-License-Identifier: MIT
// The inputs that the fuzz campaigns flagged, replayed with their exact
// error stream and exit status. Each file in tests/fuzz_regressions/ is the
// fuzzer's own input (four option bytes, then the source; see
// fuzz/fuzz_input.h) and is named for what it shows.
//
// The campaigns have found no crash and no sanitizer report so far. What
// they did flag are "hangs" at the fuzzing timeout: assist art headers that
// declare 9999 x 9999 pixels over a raster of a few bytes, which once read
// every missing byte as white, in time linear in the hundred million pixels
// declared. The first incomplete row now ends such a run with the data
// message; these fixtures keep it that way.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"
#include "fuzz_support.h"
#include "run_text.h"

namespace {

struct RegressionCase {
  const char* file;
  int status;
  std::string err;
};

const std::string data_error = text::bad_data() + usage_text();

const RegressionCase regression_cases[] = {
    // -ppm -dither=c6 -r -trim=1;1;0;0 -vsize=8 -hsize=8 (selector f3 50 05 00),
    // from a pipe, so the source is first copied to a temporary file.
    {"slow_aa_color_9999x9999_short_raster_from_pipe", 1,
     "format   : assist art(color) -> raw PPM\n"
     "trimming : 9999x9999 -> 9997x9999 (left 1; right 1; top 0; bottom 0)\n"
     "scaling  : 9997x9999 -> 8x8\n" +
         data_error},
    // -pgm -hsize=-32768 -vsize=3 (selector 02 ec 00 00: a large hsize index
    // forces vsize to 1 + 14 % 3; no width requested, so 3 x 3).
    {"slow_aa_mono_9999x9999_short_raster", 1,
     "format   : assist art(mono) -> raw PGM\n"
     "scaling  : 9999x9999 -> 3x3\n" +
         data_error},
};

TEST(FuzzRegressions, EachEndsWithItsMessageAndStatus) {
  for (const RegressionCase& c : regression_cases) {
    SCOPED_TRACE(c.file);
    const std::string input = read_file(std::string(RASTREL_SOURCE_DIR) + "/tests/fuzz_regressions/" + c.file);
    ASSERT_FALSE(input.empty());
    const BoundedRun run = run_fuzz_input(input, 120);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err) << hex(run.err);
  }
}

// Every committed fixture is listed above.
TEST(FuzzRegressions, EveryFixtureHasItsCase) {
  for (const std::string& path : files_in(std::string(RASTREL_SOURCE_DIR) + "/tests/fuzz_regressions")) {
    const std::string name = path.substr(path.rfind('/') + 1);
    bool listed = false;
    for (const RegressionCase& c : regression_cases) listed = listed || name == c.file;
    EXPECT_TRUE(listed) << name;
  }
}

} // namespace
