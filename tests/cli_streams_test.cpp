// Standard streams as callers really leave them: closed descriptors, a full
// device, a reader that goes away, a non-blocking pipe, a source whose
// reads fail, a terminal on standard input; and target sides that the
// aspect ratio rounds to 0. Each run ends with the right bytes, message and
// status, or the whole image.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "cli_support.h"

using namespace std::string_literals;

namespace {

// How the child's standard streams are set up.
struct Streams {
  bool close_stdin = false;
  bool close_stdout = false;
  bool close_stderr = false;
  int stdin_fd = -1;                 // given as standard input instead of a pipe holding the input
  const char* stdout_path = nullptr; // a file opened for writing instead of a pipe (/dev/full)
  bool ignore_sigpipe = false;
  bool nonblocking_stdout = false;
  size_t read_chunk = 65536;     // the test reads standard output this much at a time,
  useconds_t read_pause = 0;     // pausing this long between reads,
  size_t close_after = SIZE_MAX; // and closes it after this many bytes
  std::string locale = "C";
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1; // exit status, or 128 + signal number
};

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A pipe that delivers `data` and then its end: filled at once when the
// data fit, else by a writer process, `feeder` (0 when there is none), which
// the caller reaps.
int pipe_delivering(const std::string& data, pid_t& feeder) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const int capacity = ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  feeder = 0;
  if (capacity >= 0 && data.size() <= static_cast<size_t>(capacity)) {
    if (!write_all(fds[1], data)) std::abort();
    ::close(fds[1]);
    return fds[0];
  }
  feeder = ::fork();
  if (feeder == 0) {
    ::close(fds[0]);
    ::signal(SIGPIPE, SIG_IGN); // a reader that stops early ends the feeding
    write_all(fds[1], data);
    _exit(0);
  }
  ::close(fds[1]);
  return fds[0];
}

std::string read_all(int fd) {
  std::string s;
  char buf[65536];
  ::lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

Outcome run_streams(const Streams& how, const std::vector<std::string>& args, const std::string& input = "") {
  pid_t feeder = 0;
  const int in_fd = how.stdin_fd >= 0 ? how.stdin_fd : pipe_delivering(input, feeder);
  std::FILE* err_file = std::tmpfile();
  if (err_file == nullptr) std::abort();
  int out_pipe[2] = {-1, -1};
  if (!how.close_stdout && how.stdout_path == nullptr && ::pipe(out_pipe) != 0) std::abort();
  if (how.nonblocking_stdout) ::fcntl(out_pipe[1], F_SETFL, ::fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK);

  pid_t pid = ::fork();
  if (pid == 0) {
    const int out_fd = how.stdout_path != nullptr ? ::open(how.stdout_path, O_WRONLY) : out_pipe[1];
    ::dup2(in_fd, 0);
    if (out_fd >= 0) ::dup2(out_fd, 1);
    ::dup2(::fileno(err_file), 2);
    for (int fd : {in_fd, out_fd, out_pipe[0], out_pipe[1], ::fileno(err_file)})
      if (fd > 2) ::close(fd);
    if (how.close_stdin) ::close(0);
    if (how.close_stdout) ::close(1);
    if (how.close_stderr) ::close(2);
    ::signal(SIGPIPE, how.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    ::setenv("LC_ALL", how.locale.c_str(), 1);
    std::vector<std::string> argv{RASTREL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    ::execv(cargs[0], cargs.data());
    _exit(127);
  }
  ::close(in_fd);
  Outcome result;
  if (out_pipe[0] >= 0) {
    ::close(out_pipe[1]);
    std::vector<char> buf(how.read_chunk);
    for (;;) {
      pollfd p = {out_pipe[0], POLLIN, 0};
      if (::poll(&p, 1, 120000) <= 0) { // a watchdog, never reached by a run that works
        ::kill(pid, SIGKILL);
        break;
      }
      ssize_t n = ::read(out_pipe[0], buf.data(), buf.size());
      if (n <= 0) break;
      result.out.append(buf.data(), static_cast<size_t>(n));
      if (result.out.size() >= how.close_after) break;
      if (how.read_pause > 0) ::usleep(how.read_pause);
    }
    ::close(out_pipe[0]);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (feeder > 0) ::waitpid(feeder, nullptr, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = read_all(::fileno(err_file));
  std::fclose(err_file);
  return result;
}

std::string le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

std::string rows_done(int height) {
  std::string s;
  for (int j = 0; j < height; j += 10) s += std::to_string(j) + "/" + std::to_string(height) + "\r";
  return s;
}
std::string report(const std::string& from, int w, int h, int wt, int ht) {
  return "format   : " + from + " -> raw PGM\nscaling  : " + std::to_string(w) + "x" + std::to_string(h) + " -> " +
         std::to_string(wt) + "x" + std::to_string(ht) + "\n" + rows_done(ht);
}
std::string pgm(int w, int h, const std::string& samples) {
  return "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + samples;
}

const std::string output_failed = sjis("! 出力に失敗しました\n");
const std::string input_failed = sjis("! 入力に失敗しました\n");
const std::string cannot_open = sjis("! ファイルがオープンできません > ");

// One source of each format, 3 x 2, converted to PGM.
struct Source {
  const char* name;
  std::string bytes;
  std::string pgm; // what -pgm writes
  std::string report;
};

// A GIF of 3 x 2 with two colours, black and white, whose codes are each a
// single pixel: a clear code before every two pixels keeps them 3 bits wide.
std::string gif_3x2(const int (&pixels)[6]) {
  std::string data;
  uint32_t acc = 0;
  int bits = 0;
  auto code = [&](uint32_t c) {
    acc |= c << bits;
    bits += 3;
    while (bits >= 8) {
      data.push_back(static_cast<char>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (int i = 0; i < 6; ++i) {
    if (i % 2 == 0) code(4); // clear
    code(static_cast<uint32_t>(pixels[i]));
  }
  code(5); // end
  if (bits > 0) data.push_back(static_cast<char>(acc & 0xFF));
  return "GIF87a" + le16(3) + le16(2) + "\x80\x00\x00"s       // screen; global table of 2 colours
         + "\x00\x00\x00\xFF\xFF\xFF"s                        // black, white
         + "," + le16(0) + le16(0) + le16(3) + le16(2) + '\0' // image 3 x 2, no local table
         + '\x02'                                             // minimum code size
         + static_cast<char>(data.size()) + data + '\0' + ';';
}

// assist art: 0xFD, 'K' or 'B', six bytes not read, width and height as four
// characters each, then the planes.
std::string aa(char kind, const char* sizes, const std::string& planes) {
  return "\xFD"s + kind + std::string(6, '\0') + sizes + planes;
}

const std::string gray_pixels = "\x00\x80\xFF\x40\x20\x10"s;
const std::string bw_pixels = "\x00\xFF\x00\xFF\x00\xFF"s; // black white black / white black white

std::vector<Source> sources() {
  const int gif_pixels[6] = {0, 1, 0, 1, 0, 1}; // index 1 is white
  return {
      {"plain_pbm", "P1 3 2 1 0 1 0 1 0", pgm(3, 2, bw_pixels), report("PBM", 3, 2, 3, 2)},
      {"plain_pgm", "P2 3 2 255 0 128 255 64 32 16 ", pgm(3, 2, gray_pixels), report("PGM", 3, 2, 3, 2)},
      {"plain_ppm", "P3 3 2 255 0 0 0 128 128 128 255 255 255 64 64 64 32 32 32 16 16 16 ", pgm(3, 2, gray_pixels),
       report("PPM", 3, 2, 3, 2)},
      {"raw_pbm", "P4 3 2\n\xA0\x40"s, pgm(3, 2, bw_pixels), report("raw PBM", 3, 2, 3, 2)},
      {"raw_pgm", "P5 3 2 255\n" + gray_pixels, pgm(3, 2, gray_pixels), report("raw PGM", 3, 2, 3, 2)},
      {"raw_ppm", "P6 3 2 255\n\x00\x00\x00\x80\x80\x80\xFF\xFF\xFF\x40\x40\x40\x20\x20\x20\x10\x10\x10"s,
       pgm(3, 2, gray_pixels), report("raw PPM", 3, 2, 3, 2)},
      {"gif", gif_3x2(gif_pixels), pgm(3, 2, bw_pixels), report("GIF", 3, 2, 3, 2)},
      // A set bit is white; the colour planes (blue, red, green) alike give
      // index 7, white, or 0, black.
      {"aa_mono", aa('K', "   3   2", "\x40\xA0"s), pgm(3, 2, bw_pixels), report("assist art(mono)", 3, 2, 3, 2)},
      {"aa_color", aa('B', "   3   2", "\x40\xA0\x40\xA0\x40\xA0"s), pgm(3, 2, bw_pixels),
       report("assist art(color)", 3, 2, 3, 2)},
      // Large enough that the row counter overflows the 8 KB error buffer
      // while the temporary copy of a pipe still has rows to give: all
      // black.
      {"aa_color_large", aa('B', " 8009999", std::string(3 * 100 * 9999, '\0')),
       pgm(800, 9999, std::string(800 * 9999, '\0')), report("assist art(color)", 800, 9999, 800, 9999)},
  };
}

enum class Closed { stdin_, stdout_, stderr_ };

struct ClosedCase {
  std::string name;
  Source source;
  bool from_pipe;
  Closed closed;
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

std::vector<ClosedCase> closed_cases() {
  std::vector<ClosedCase> cases;
  for (const Source& s : sources()) {
    cases.push_back({std::string(s.name) + "_file_stdin_closed", s, false, Closed::stdin_});
    for (bool pipe : {false, true}) {
      const std::string kind = pipe ? "_pipe" : "_file";
      cases.push_back({s.name + kind + "_stdout_closed", s, pipe, Closed::stdout_});
      cases.push_back({s.name + kind + "_stderr_closed", s, pipe, Closed::stderr_});
    }
  }
  return cases;
}

// Checks that `err` is `full_report` cut after a whole line or counter
// entry, then `tail`; `absent` (a counter entry, say) must not be in the
// part kept.
void expect_report_cut_then(const std::string& err, const std::string& full_report, const std::string& tail,
                            const std::string& absent = "") {
  ASSERT_GE(err.size(), tail.size()) << hex(err);
  const std::string head = err.substr(0, err.size() - tail.size());
  EXPECT_EQ(hex(err.substr(head.size())), hex(tail));
  EXPECT_EQ(full_report.compare(0, head.size(), head), 0) << hex(head);
  if (!head.empty()) {
    EXPECT_TRUE(head.back() == '\r' || head.back() == '\n') << hex(head);
  }
  if (!absent.empty()) {
    EXPECT_EQ(head.find(absent), std::string::npos) << "the run went on to " << absent;
  }
}

class ClosedDescriptor : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptor, NothingLostSilently) {
  const ClosedCase& c = GetParam();
  Streams how;
  how.close_stdin = c.closed == Closed::stdin_;
  how.close_stdout = c.closed == Closed::stdout_;
  how.close_stderr = c.closed == Closed::stderr_;
  const std::string name = c.from_pipe ? "-" : write_temp_file(c.name, c.source.bytes);
  const Outcome r = run_streams(how, {"-pgm", name}, c.from_pipe ? c.source.bytes : "");
  switch (c.closed) {
  case Closed::stdin_: // nothing is read from it
    EXPECT_EQ(hex(r.out), hex(c.source.pgm));
    EXPECT_EQ(r.err, c.source.report);
    EXPECT_EQ(r.status, 0);
    break;
  case Closed::stdout_: // the first write fails and is reported
    EXPECT_EQ(r.out, "");
    expect_report_cut_then(r.err, c.source.report, output_failed);
    EXPECT_EQ(r.status, 1);
    break;
  case Closed::stderr_: // the report is lost, the image is whole
    EXPECT_EQ(r.out.size(), c.source.pgm.size());
    EXPECT_TRUE(r.out == c.source.pgm) << "the image differs";
    EXPECT_EQ(r.status, 0);
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(EachFormat, ClosedDescriptor, ::testing::ValuesIn(closed_cases()),
                         [](const auto& info) { return info.param.name; });

// 1 x 1 to 1000 x 1000: a megabyte of output and 100 counter entries.
const std::string one_pixel = pgm(1, 1, "\x07");
const std::vector<std::string> megabyte_args = {"-pgm", "-hsize=1000", "-vsize=1000", "-"};
const std::string megabyte_report = report("raw PGM", 1, 1, 1000, 1000);
const std::string megabyte_image = pgm(1000, 1000, std::string(1000000, '\x07'));

// The first failed write ends the run; the counter shows that it stopped
// within the first rows instead of going on to the end.
TEST(FailedWrite, FullDevice) {
  Streams how;
  how.stdout_path = "/dev/full";
  const Outcome r = run_streams(how, megabyte_args, one_pixel);
  expect_report_cut_then(r.err, megabyte_report, output_failed, "\r500/1000\r");
  EXPECT_EQ(r.status, 1);
}

// Help and version are output like the image: a failed write is reported.
TEST(FailedWrite, HelpAndVersion) {
  Streams full;
  full.stdout_path = "/dev/full";
  Streams closed;
  closed.close_stdout = true;
  for (const Streams& how : {full, closed}) {
    for (const char* option : {"--help", "--version"}) {
      const Outcome r = run_streams(how, {option});
      EXPECT_EQ(r.err, output_failed) << option;
      EXPECT_EQ(r.status, 1) << option;
    }
  }
}

TEST(FailedWrite, ReaderGoneWithSigpipeIgnored) {
  Streams how;
  how.ignore_sigpipe = true;
  how.read_chunk = 1;
  how.close_after = 1;
  const Outcome r = run_streams(how, megabyte_args, one_pixel);
  EXPECT_EQ(r.out, "P");
  expect_report_cut_then(r.err, megabyte_report, output_failed, "\r500/1000\r");
  EXPECT_EQ(r.status, 1);
}

// With SIGPIPE at its default the signal ends the process, as for any
// filter.
TEST(FailedWrite, ReaderGoneWithSigpipeDefault) {
  Streams how;
  how.read_chunk = 1;
  how.close_after = 1;
  const Outcome r = run_streams(how, megabyte_args, one_pixel);
  expect_report_cut_then(r.err, megabyte_report, "", "\r500/1000\r");
  EXPECT_EQ(r.status, 128 + SIGPIPE);
}

// A non-blocking pipe that the reader empties slowly fills up again and
// again; every byte still arrives.
TEST(NonBlockingOutput, SlowReaderGetsEveryByte) {
  Streams how;
  how.nonblocking_stdout = true;
  how.read_chunk = 4096;
  how.read_pause = 200;
  const Outcome r = run_streams(how, megabyte_args, one_pixel);
  EXPECT_EQ(r.out.size(), megabyte_image.size());
  EXPECT_TRUE(r.out == megabyte_image) << "the image differs";
  EXPECT_EQ(r.err, megabyte_report);
  EXPECT_EQ(r.status, 0);
}

// A terminal whose other side has closed: read() gives the bytes already
// written into it, then fails with EIO, a read error of the C library in
// the middle of the source.
int hung_up_terminal(const std::string& bytes) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::abort();
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) std::abort();
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t); // the bytes pass untranslated
  ::tcsetattr(slave, TCSANOW, &t);
  if (!write_all(slave, bytes)) std::abort();
  ::tcdrain(slave);
  ::close(slave);
  return master;
}

struct ReadErrorCase {
  const char* name;
  std::string bytes; // what the source gives before its read fails
  std::string out;
  std::string err;
  std::string locale = "C";
};

void PrintTo(const ReadErrorCase& c, std::ostream* os) { *os << c.name; }

class ReadError : public ::testing::TestWithParam<ReadErrorCase> {};

TEST_P(ReadError, EndsTheRunAfterWhatWasWritten) {
  const ReadErrorCase& c = GetParam();
  Streams how;
  how.stdin_fd = hung_up_terminal(c.bytes);
  how.locale = c.locale;
  const Outcome r = run_streams(how, {"-pgm", "-"});
  EXPECT_EQ(hex(r.out), hex(c.out));
  EXPECT_EQ(r.err, c.err) << hex(r.err);
  EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    MidSource, ReadError,
    ::testing::Values(
        // Row 0 of 4 is complete, row 1 is not: never white padding.
        ReadErrorCase{"raw_rows", "P5 4 4 255\n\x01\x02\x03\x04\x05\x06"s, "P5\n4 4\n255\n\x01\x02\x03\x04"s,
                      report("raw PGM", 4, 4, 4, 4) + input_failed},
        // A plain number cut by the error is not the data message.
        ReadErrorCase{"plain_numbers", "P2 4 4 255 1 2 3 4 5", "P5\n4 4\n255\n\x01\x02\x03\x04"s,
                      report("PGM", 4, 4, 4, 4) + input_failed},
        // In the header, after the format was identified.
        ReadErrorCase{"header", "P5 4", "", input_failed},
        // GIF data: the input message and status 1, not the GIF data error.
        ReadErrorCase{"gif_data",
                      "GIF87a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF"s
                      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02"s,
                      "P5\n1 1\n255\n", "format   : GIF -> raw PGM\nscaling  : 1x1 -> 1x1\n0/1\r" + input_failed},
        ReadErrorCase{"raw_rows_utf8", "P5 4 4 255\n\x01\x02\x03\x04\x05\x06"s, "P5\n4 4\n255\n\x01\x02\x03\x04"s,
                      report("raw PGM", 4, 4, 4, 4) + "! 入力に失敗しました\n", "C.UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// A source that fails on its first read, standard input named by "-" or
// taken without a name: a directory, or a closed descriptor (which the
// program replaces by /dev/null opened for writing, so that reads fail).
TEST(UnreadableStandardInput, GivesTheOpenMessage) {
  const std::string dir = std::string(RASTREL_SOURCE_DIR) + "/tests";
  for (const char* name : {"-", ""}) {
    std::vector<std::string> args{"-pgm"};
    if (*name != '\0') args.emplace_back(name);
    const std::string expected = cannot_open + name + "\n" + usage_text();

    Streams directory;
    directory.stdin_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory.stdin_fd, 0);
    const Outcome from_directory = run_streams(directory, args);
    EXPECT_EQ(from_directory.err, expected) << "directory, name \"" << name << "\"";
    EXPECT_EQ(from_directory.status, 1);

    Streams closed;
    closed.close_stdin = true;
    const Outcome from_closed = run_streams(closed, args);
    EXPECT_EQ(from_closed.err, expected) << "closed, name \"" << name << "\"";
    EXPECT_EQ(from_closed.status, 1);
  }
}

// Without a name, a terminal on standard input is not read: the open
// message with an empty name, at once.
TEST(UnreadableStandardInput, TerminalIsNotRead) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  Streams how;
  how.stdin_fd = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(how.stdin_fd, 0);
  const Outcome r = run_streams(how, {"-pgm"});
  ::close(master);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, cannot_open + "\n" + usage_text());
  EXPECT_EQ(r.status, 1);
}

struct SizeCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int status;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class DerivedSide : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DerivedSide, IsAtLeastOne) {
  const SizeCase& c = GetParam();
  const RunResult r = run_rastrel(c.args, c.input);
  EXPECT_EQ(hex(r.out), hex(c.out));
  EXPECT_EQ(r.err, c.err) << hex(r.err);
  EXPECT_EQ(r.status, c.status);
}

const std::string bad_trim_zeros = sjis("! -trim オプションの設定値が不正です\n") + "(0, 0, 0, 0)\n" + usage_text();

INSTANTIATE_TEST_SUITE_P(
    DegenerateSizes, DerivedSide,
    ::testing::Values(
        // 3 x 1 at width 1: height (1 + 1) / 3 = 0, written as 1.
        SizeCase{"height",
                 {"-pgm", "-hsize=1", "-"},
                 pgm(3, 1, "\x00\x80\xFF"s),
                 pgm(1, 1, "\x00"s),
                 report("raw PGM", 3, 1, 1, 1),
                 0},
        // 1 x 3 at height 1: width (1 + 1) / 3 = 0, written as 1 (it once
        // ended with the memory message after the header).
        SizeCase{"width",
                 {"-ppm", "-vsize=1", "-"},
                 "P6 1 3 255\n\x01\x02\x03\x04\x05\x06\x07\x08\x09"s,
                 "P6\n1 1\n255\n\x01\x02\x03"s,
                 "format   : raw PPM -> raw PPM\nscaling  : 1x3 -> 1x1\n0/1\r",
                 0},
        // The trimmed source decides: 5 x 1 trimmed to 3 x 1.
        SizeCase{"after_trimming",
                 {"-pgm", "-trim=1;1;0;0", "-hsize=1", "-"},
                 pgm(5, 1, "\x01\x02\x03\x04\x05"s),
                 pgm(1, 1, "\x02"s),
                 "format   : raw PGM -> raw PGM\ntrimming : 5x1 -> 3x1 (left 1; right 1; top 0; bottom 0)\n"
                 "scaling  : 3x1 -> 1x1\n0/1\r",
                 0},
        // A side of 0 in the source is still the trim refusal.
        SizeCase{"source_width_zero",
                 {"-hsize=1", "-"},
                 "P5 0 3 255\n",
                 "",
                 "format   : raw PGM -> raw PBM\n" + bad_trim_zeros,
                 1},
        SizeCase{"source_height_zero",
                 {"-vsize=1", "-"},
                 "P5 3 0 255\n",
                 "",
                 "format   : raw PGM -> raw PBM\n" + bad_trim_zeros,
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The peers that refused the images of height 0 read these.
TEST(DerivedSide, PeersReadTheImages) {
  if (!have_program("pamfile") || !have_program("gifsicle")) GTEST_SKIP() << "pamfile or gifsicle is not installed";
  const std::string source = pgm(3, 1, "\x00\x80\xFF"s);
  for (const char* target : {"-pgm", "-pbm", "-ppm"}) {
    const RunResult r = run_rastrel({target, "-hsize=1", "-"}, source);
    ASSERT_EQ(r.status, 0);
    const RunResult peer = run_shell("pamfile", r.out);
    EXPECT_EQ(peer.status, 0) << target << ": " << peer.out;
  }
  for (const char* target : {"-gif", "-gifgray", "-gifmono"}) {
    const RunResult r = run_rastrel({target, "-hsize=1", "-"}, source);
    ASSERT_EQ(r.status, 0);
    const RunResult peer = run_shell("gifsicle --info 2>&1", r.out);
    EXPECT_EQ(peer.status, 0) << target << ": " << peer.out;
    EXPECT_NE(peer.out.find("logical screen 1x1"), std::string::npos) << target << ": " << peer.out;
  }
}

} // namespace
