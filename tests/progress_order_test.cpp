// SPDX-License-Identifier: MIT
// The row counter on a terminal while the image goes elsewhere: the error
// stream is a pseudo-terminal, so that the counter is written, and the
// program runs under strace, whose record of its writes shows how many
// image bytes had been written when each progress line was. Error
// diffusion halftones several rows at once; its lines must still come where
// a row-by-row pass writes them. The threshold goes row by row, and on
// values 0 and 255 error diffusion gives its image (every residual stays
// within the initial noise), so its run is the model: every write the same.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli_support.h"
#include "pnm_fixtures.h"

namespace {

struct TracedRun {
  std::string writes;   // one line a write: the stream and its byte count
  std::string terminal; // what the error stream showed
  int status = -1;
  bool ran = false;
};

// The writes of a strace record ("PID  write(1, ..., 325) = 325"), one line
// each as "1 325", in the order made.
std::string writes_of(const std::string& path) {
  std::ifstream in(path);
  static const std::regex call(R"(^\d+\s+(write|writev)\((\d+),.*\)\s+=\s+(-?\d+))");
  std::string line, list;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, call)) list += m[2].str() + " " + m[3].str() + "\n";
  return list;
}

// Runs the program under strace with standard output to /dev/null and the
// error stream on a pseudo-terminal in raw mode, read as it goes.
TracedRun run_traced(const std::vector<std::string>& args, const std::string& trace) {
  TracedRun t;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return t;
  const std::string name = ::ptsname(master);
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
        t.terminal.append(buffer, static_cast<size_t>(n));
      else if (n < 0 && errno == EINTR)
        continue;
      else
        break; // EIO: no writer is left
    }
  });
  // LeakSanitizer cannot run under ptrace; the leak check is not what this
  // test is about.
  std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -e "
                        "trace=write,writev -e signal=none -s 0 -o " +
                        shell_quote(trace) + " " RASTREL_BIN;
  for (const std::string& a : args) {
    command += ' ';
    command += shell_quote(a);
  }
  command += " >/dev/null 2>";
  command += shell_quote(name);
  t.status = run_shell(command).status;
  ::close(slave);
  reader.join();
  ::close(master);
  t.writes = writes_of(trace);
  t.ran = true;
  return t;
}

bool have_strace() { return run_shell("command -v strace >/dev/null 2>&1").status == 0; }

struct OrderCase {
  const char* name;
  int width;
  int height;
  int rows_given; // rows of the raster in the input; fewer than height cut it short
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class ProgressOnTerminal : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ProgressOnTerminal, LinesWhereRowByRowPutsThem) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  const OrderCase& c = GetParam();
  std::string pgm = pnm::pgm(c.width, c.height, [](int x, int y) {
    return static_cast<uint8_t>((x / 3 + y / 2 + (x * y) % 7) % 3 == 0 ? 0 : 255);
  });
  pgm.resize(pgm.size() - static_cast<size_t>(c.width) * static_cast<size_t>(c.height - c.rows_given));
  const std::string source = write_temp_file(std::string(c.name) + ".pgm", pgm);
  std::string base = ::testing::TempDir();
  base += '/';
  base += c.name;
  const TracedRun row_by_row = run_traced({"-dither=th", source}, base + ".th.trace");
  ASSERT_TRUE(row_by_row.ran) << "no pseudo-terminal";
  // The counter was written, and the image too.
  ASSERT_NE(row_by_row.terminal.find("0/" + std::to_string(c.height) + "\r"), std::string::npos) << row_by_row.terminal;
  ASSERT_NE(row_by_row.writes.find("1 "), std::string::npos) << row_by_row.writes;
  // The groups of ed, in 8-bit values and in linear light.
  for (const char* light : {"-dither=ed", "-linear"}) {
    const TracedRun diffused = run_traced({light, source}, base + light + ".trace");
    EXPECT_EQ(diffused.status, row_by_row.status) << light;
    EXPECT_EQ(diffused.terminal, row_by_row.terminal) << light;
    EXPECT_EQ(diffused.writes, row_by_row.writes) << light;
  }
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
