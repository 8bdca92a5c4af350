// SPDX-License-Identifier: MIT
// The row counter on a terminal that shows the image too: standard output
// and the error stream are one pseudo-terminal, so that where each progress
// line falls among the image bytes shows. Error diffusion halftones several
// rows at once; its lines must still come where a row-by-row pass writes
// them. The threshold goes row by row, and on values 0 and 255 error
// diffusion gives its image (every residual stays within the initial
// noise), so its run is the model: every byte on the terminal the same.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli_support.h"
#include "pnm_fixtures.h"

namespace {

struct TerminalRun {
  std::string seen; // both streams, in the order written
  int status = -1;
};

// Runs the program with standard output and the error stream on one
// pseudo-terminal in raw mode (bytes pass untranslated), read as it goes.
TerminalRun run_on_terminal(const std::vector<std::string>& args) {
  TerminalRun t;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return t;
  const std::string name = ::ptsname(master);
  // Held open for the run, so that the raw mode stays; closed after it,
  // which ends the reads once the rest is read.
  const int slave = ::open(name.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    ::close(master);
    return t;
  }
  termios mode{};
  ::tcgetattr(slave, &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(slave, TCSANOW, &mode);
  std::thread reader([&] {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0)
        t.seen.append(buffer, static_cast<size_t>(n));
      else if (n < 0 && errno == EINTR)
        continue;
      else
        break; // EIO: no writer is left
    }
  });
  ChildStreams how;
  how.stdout_path = name.c_str();
  how.stderr_to_stdout = true;
  t.status = run_rastrel(args, {}, how).status;
  ::close(slave);
  reader.join();
  ::close(master);
  return t;
}

struct OrderCase {
  const char* name;
  int width;
  int height;
  int rows_given; // rows of the raster in the input; fewer than height cut it short
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class ProgressOnTerminal : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ProgressOnTerminal, LinesWhereRowByRowPutsThem) {
  const OrderCase& c = GetParam();
  std::string pgm = pnm::pgm(c.width, c.height, [](int x, int y) {
    return static_cast<uint8_t>((x / 3 + y / 2 + (x * y) % 7) % 3 == 0 ? 0 : 255);
  });
  pgm.resize(pgm.size() - static_cast<size_t>(c.width) * static_cast<size_t>(c.height - c.rows_given));
  const std::string source = write_temp_file(std::string(c.name) + ".pgm", pgm);
  const TerminalRun diffused = run_on_terminal({source});
  const TerminalRun row_by_row = run_on_terminal({"-dither=th", source});
  ASSERT_FALSE(row_by_row.seen.empty()) << "no pseudo-terminal";
  EXPECT_EQ(diffused.status, row_by_row.status);
  ASSERT_EQ(diffused.seen.size(), row_by_row.seen.size());
  EXPECT_TRUE(diffused.seen == row_by_row.seen) << "the terminals differ";
}

INSTANTIATE_TEST_SUITE_P(Diffusion, ProgressOnTerminal,
                         ::testing::Values(
                             // 325 bytes a row: the output buffer is written out about every 201
                             // rows, at every place between two progress lines in turn.
                             OrderCase{"buffer_written_between_lines", 2600, 4000, 4000},
                             // The source ends inside a group of rows: the lines of the rows read
                             // come before the message, the rows after it (the exit hook).
                             OrderCase{"source_cut_inside_a_group", 64, 100, 57}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
