// SPDX-License-Identifier: MIT
#include "cli_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The program's arguments and environment, made before the fork: the child
// of a process with threads (a test may hold a reader thread) may only make
// calls that are safe after a fork, and an allocation is not (another
// thread may have held the allocator's lock at the fork, and it stays held).
struct ChildCommand {
  // Pointers into the caller's argument strings, ended by a null pointer; those strings must live
  // until the child has called execvpe.
  std::vector<char*> argv;
  std::vector<std::string> environment; // the strings envp points at
  // Moving the struct keeps these pointers valid, because a moved vector hands over its buffer; a
  // copy would still point into the strings of the original.
  std::vector<char*> envp;
};

ChildCommand child_command(const std::vector<std::string>& argv, const ChildStreams& how) {
  ChildCommand c;
  for (const auto& a : argv) c.argv.push_back(const_cast<char*>(a.c_str()));
  c.argv.push_back(nullptr);
  // An inherited LC_ALL is left out when a locale is asked for; with two entries of one name, the
  // lookup in the child would decide which one counts.
  for (char** e = environ; *e != nullptr; ++e)
    if (how.locale.empty() || std::strncmp(*e, "LC_ALL=", 7) != 0) c.environment.emplace_back(*e);
  if (!how.locale.empty()) c.environment.push_back("LC_ALL=" + how.locale);
  // The pointers are taken once environment is complete, since a growing vector moves its strings
  // and would leave earlier pointers dangling.
  for (auto& e : c.environment) c.envp.push_back(e.data());
  c.envp.push_back(nullptr);
  return c;
}

// The child's side: its standard streams as `how` asks, then the program.
[[noreturn]] void exec_child(const ChildCommand& command, const ChildStreams& how, const int (&in_pipe)[2],
                             const int (&out_pipe)[2], const int (&err_pipe)[2]) {
  const int in_fd = how.stdin_fd >= 0 ? how.stdin_fd : in_pipe[0];
  // There is no O_CREAT, so the file must exist already. out_fd is -1 when the open fails or no
  // output pipe was made, and descriptor 1 then stays as inherited.
  const int out_fd = how.stdout_path != nullptr ? open(how.stdout_path, O_WRONLY) : out_pipe[1];
  dup2(in_fd, 0);
  if (out_fd >= 0) dup2(out_fd, 1);
  // This follows the dup2 onto 1, so that stderr_to_stdout copies the child's new standard output
  // and not the one inherited from the test.
  dup2(how.stderr_to_stdout ? 1 : err_pipe[1], 2);
  // A child that kept the write end of its own input pipe would never see end of file. The test
  // for fd > 2 spares the streams just set up and skips the -1 entries; a descriptor listed twice
  // only makes the second close fail.
  for (int fd : {in_fd, in_pipe[0], in_pipe[1], out_fd, out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
    if (fd > 2) close(fd);
  // Closing comes after the dup2 calls, which would otherwise open the descriptors again.
  if (how.close_stdin) close(0);
  if (how.close_stdout) close(1);
  if (how.close_stderr) close(2);
  // run_process ignores SIGPIPE in the parent, and an ignored signal stays ignored across fork and
  // exec, so the default has to be restored here.
  signal(SIGPIPE, how.ignore_sigpipe ? SIG_IGN : SIG_DFL);
  execvpe(command.argv[0], command.argv.data(), command.envp.data());
  // Reached only when execvpe fails; 127 is also the shell's status for a command not found. A
  // plain exit would run the test process's exit handlers in the child, flushing copied output
  // buffers and removing the TempDir that the parent still uses.
  _exit(127);
}

// A pseudo-terminal in raw mode as a pair like a pipe's: the side that the
// test reads (the master), then the side that the child writes.
void open_terminal_pair(int (&ends)[2]) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  ends[0] = posix_openpt(O_RDWR | O_NOCTTY);
  if (ends[0] < 0 || grantpt(ends[0]) != 0 || unlockpt(ends[0]) != 0) std::abort();
  ends[1] = open(ptsname(ends[0]), O_RDWR | O_NOCTTY);
  if (ends[1] < 0) std::abort();
  termios t{};
  tcgetattr(ends[1], &t);
  // Raw mode turns off output processing, which could otherwise turn each "\n" of the child into
  // "\r\n" and alter the captured bytes.
  cfmakeraw(&t);
  tcsetattr(ends[1], TCSANOW, &t);
}

// Milliseconds left before the watchdog's deadline, for poll; -1 without one.
int poll_timeout(bool watched, Clock::time_point deadline) {
  if (!watched) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A deadline that has passed must give 0, because poll takes a negative timeout as "wait for
  // ever".
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the child; with a watchdog, kills it at the deadline.
void reap(pid_t pid, bool watched, Clock::time_point deadline, RunResult& result) {
  int status = 0;
  rusage usage{};
  bool done = false;
  // wait4 has no timeout of its own, so a watched child is polled until it ends or the deadline
  // comes. The loop is skipped when run_process has already killed the child.
  while (watched && !result.timed_out) {
    // With WNOHANG wait4 gives 0 while the child still runs, and its pid once it has been
    // collected.
    done = wait4(pid, &status, WNOHANG, &usage) == pid;
    if (done) break;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      result.timed_out = true;
    } else {
      // 5,000,000 ns, so the child is looked for about every 5 ms.
      timespec pause{0, 5000000L};
      nanosleep(&pause, nullptr);
    }
  }
  // A blocking wait for an unwatched child or one just killed. It must not follow a successful
  // wait above, as a child can be collected only once.
  if (!done) wait4(pid, &status, 0, &usage);
  // An exit status of 3 stays 3; a child killed by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.max_rss_kb = usage.ru_maxrss;
}

// Runs argv with its streams set up as `how` says. Input and both outputs
// are pumped with poll, never blocking in a write, so that a large image
// never deadlocks the pipes.
RunResult run_process(const std::vector<std::string>& argv, std::string_view input, const ChildStreams& how = {}) {
  // -1 marks an end that does not exist; the code below tests for it before it polls or closes a
  // descriptor.
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (how.stdin_fd < 0 && pipe(in_pipe) != 0) std::abort();
  // With stdout_path, or with close_stdout and no terminal, out_pipe stays at -1 and result.out
  // stays empty.
  if (how.stdout_terminal)
    open_terminal_pair(out_pipe);
  else if (!how.close_stdout && how.stdout_path == nullptr && pipe(out_pipe) != 0)
    std::abort();
  // This pipe is made even when the child will not use it: the child closes its copies, and the
  // loop below then reads end of file.
  if (how.stderr_terminal)
    open_terminal_pair(err_pipe);
  else if (pipe(err_pipe) != 0)
    std::abort();
  // The flag belongs to the open file description, which dup2 and fork share, so the child's
  // standard output becomes non-blocking too.
  if (how.nonblocking_stdout && out_pipe[1] >= 0) fcntl(out_pipe[1], F_SETFL, fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK);
  // Writing to a child that has stopped reading then fails with EPIPE instead of ending the test
  // process. The setting stays in force after the run.
  signal(SIGPIPE, SIG_IGN);
  const bool watched = how.limit_seconds > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(how.limit_seconds);
  const ChildCommand command = child_command(argv, how);
  const pid_t pid = fork();
  if (pid == 0) exec_child(command, how, in_pipe, out_pipe, err_pipe);
  // The parent has to drop its copies of the child's ends: while it held a write end itself,
  // reading that pipe would never reach end of file.
  for (int fd : {how.stdin_fd, in_pipe[0], out_pipe[1], err_pipe[1]})
    if (fd >= 0) close(fd);
  RunResult result;
  size_t sent = 0;
  int in_fd = in_pipe[1];
  // With nothing to send, closing at once gives the child its end of file.
  if (in_fd >= 0 && input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else if (in_fd >= 0) {
    // Never block in a write: the child may be blocked writing its output,
    // which this loop must go on reading.
    fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  // Shared by both outputs: standard output is read by read_chunk, the error stream by the whole
  // buffer, so it must hold the larger of the two.
  std::vector<char> buf(std::max(how.read_chunk, size_t{65536}));
  // Only the outputs keep the loop going; a child that quits without reading its input ends it
  // with bytes still unsent.
  while (out_fd >= 0 || err_fd >= 0) {
    // Built anew in each round, because descriptors drop out as they are closed.
    pollfd fds[3];
    int n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    const int ready = poll(fds, static_cast<nfds_t>(n), poll_timeout(watched, deadline));
    // The timeout is computed again from the fixed deadline, so interruptions do not lengthen the
    // limit.
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) { // the watchdog's deadline
      kill(pid, SIGKILL);
      result.timed_out = true;
    }
    // Leaves on the deadline and on a failed poll alike; reap still collects the child.
    if (ready <= 0) break;
    for (int i = 0; i < n; ++i) {
      // Any event counts, not just the one asked for: a hangup or an error also leads to the read
      // or write below, whose result tells what happened.
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        // The pipe may take only part of the data, and sent marks where the next write goes on.
        ssize_t w = write(in_fd, input.data() + sent, input.size() - sent);
        if (w > 0) sent += static_cast<size_t>(w);
        // EAGAIN and EINTR are tried again in a later round; another error, such as EPIPE, gives
        // up on the input. After the last byte the close tells the child that the input is
        // complete.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
      } else if (fds[i].fd == out_fd) {
        ssize_t r = read(out_fd, buf.data(), how.read_chunk);
        if (r > 0) result.out.append(buf.data(), static_cast<size_t>(r));
        // A failed read ends the stream like end of file; on Linux a terminal's master side
        // reports EIO once the other side is closed. close_after is tested after whole reads: with
        // read_chunk 64 and close_after 100, two full reads give 128 bytes.
        if (r <= 0 || result.out.size() >= how.close_after) {
          close(out_fd);
          out_fd = -1;
        } else if (how.read_pause > 0) {
          // The pause holds up the whole loop, so input and the error stream wait as well.
          usleep(how.read_pause);
        }
      } else {
        ssize_t r = read(err_fd, buf.data(), buf.size());
        if (r <= 0) {
          close(err_fd);
          err_fd = -1;
        } else {
          result.err.append(buf.data(), static_cast<size_t>(r));
        }
      }
    }
  }
  // Closing what is left before the wait lets a child that still reads or writes see the pipe end,
  // where it might otherwise block for ever.
  for (int fd : {in_fd, out_fd, err_fd})
    if (fd >= 0) close(fd);
  reap(pid, watched, deadline, result);
  return result;
}

// One folder per test process, removed when the process ends.
struct TempDir {
  std::string path;
  TempDir() {
    path = (std::filesystem::temp_directory_path() / "rastrel-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so path holds the real name afterwards.
    if (!mkdtemp(path.data())) std::abort();
  }
  ~TempDir() {
    std::error_code ignored;
    // The form with an error code reports failures without throwing a filesystem error, which
    // would end the process from a destructor.
    std::filesystem::remove_all(path, ignored);
  }
};

std::string temp_dir() {
  // Made on the first call and destroyed at normal exit, so files written by one test stay until
  // the process ends.
  static TempDir dir;
  return dir.path;
}

} // namespace

RunResult run_rastrel(const std::vector<std::string>& args, std::string_view input, const ChildStreams& how) {
  std::vector<std::string> argv{RASTREL_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, input, how);
}

RunResult run_shell(const std::string& command, std::string_view input) {
  // The default streams are used, so there is no watchdog and a command that hangs holds up the
  // test.
  return run_process({"/bin/sh", "-c", command}, input);
}

std::string shell_quote(const std::string& s) {
  std::string q(1, '\'');
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the quoted part is closed, a quote is
    // written with a backslash, and the part is opened again: it's becomes 'it'\''s'.
    if (c == '\'')
      q.append("'\\''");
    else
      q.push_back(c);
  }
  q.push_back('\'');
  return q;
}

bool write_all(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    // A result of 0 counts as a failure too, so the loop cannot spin without progress.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string write_temp_file(const std::string& name, std::string_view bytes) {
  std::string path = temp_dir() + "/" + name;
  // A name used before in this process truncates the earlier file. The stream is flushed and
  // closed on return, before the caller can hand the path to a child.
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

namespace {

std::string conformance_path() {
  const char* given = std::getenv("RASTREL_CONFORMANCE");
  // A variable that is set but empty counts as unset.
  if (given != nullptr && *given != '\0') return given;
  return std::string(RASTREL_SOURCE_DIR) + "/../shared/conformance";
}

} // namespace

std::string conformance_dir() {
  std::string dir = conformance_path();
  return std::filesystem::is_directory(dir) ? dir : std::string();
}

std::string no_conformance_reason() {
  return "no conformance folder at " + conformance_path() + " (RASTREL_CONFORMANCE names another)";
}

bool have_program(const std::string& program) {
  // The shell's own lookup is used, so the answer is its exit status and the output is thrown
  // away.
  return run_shell("command -v " + program + " >/dev/null 2>&1").status == 0;
}

std::string hex(std::string_view bytes) {
  std::string s;
  char b[4];
  for (char c : bytes) {
    // Without the cast a signed char such as FF would widen to a negative int and print as
    // FFFFFFFF. Two digits, a space and the final null fill the four bytes of b.
    std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(c));
    s += b;
  }
  return s;
}

namespace {

// `text` converted from one character set to another by iconv.
std::string converted(std::string_view text, const char* from, const char* to) {
  // iconv_open takes the target set first, the reverse of this function's order.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
  // A two-byte Shift_JIS character can take three bytes in UTF-8, hence the extra room.
  std::string in(text), out(in.size() * 2 + 16, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t in_left = in.size(), out_left = out.size();
  // Input that is invalid, has no counterpart in the target set or does not fit in out aborts the
  // run, so a bad expected text is not compared in silence.
  if (iconv(cd, &src, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) std::abort();
  iconv_close(cd);
  // iconv lowers out_left by what it writes, so the difference is the length of the result.
  out.resize(out.size() - out_left);
  return out;
}

} // namespace

std::string sjis(std::string_view utf8) { return converted(utf8, "UTF-8", "SHIFT_JIS"); }

std::string utf8(std::string_view shift_jis) { return converted(shift_jis, "SHIFT_JIS", "UTF-8"); }

const std::string& usage_text() {
  // Converted once, on the first call; later calls return a reference to the same string.
  static const std::string text = sjis("rastrel - PPM/PGM/PBM/GIF 画像相互変換ツール   Ver. 0.3\n\n"
                                       "Usage : rastrel [options] filename\n"
                                       "Option\t-hsize=nn     : 変換後の画像サイズ(水平方向)\n"
                                       "\t-vsize=nn     : 変換後の画像サイズ(垂直方向)\n"
                                       "\t-trim=l;r;t;b : トリミング指定\n"
                                       "\t-gamma=ff     : ガンマ補正\n"
                                       "\t-dither=ss    : ２値化アルゴリズム(ss=[ed|th|dt|c3|c4|c6|c8])\n"
                                       "\t-ppm          : PPM 形式で出力する\n"
                                       "\t-pgm          : PGM 形式で出力する\n"
                                       "\t-pbm          : PBM 形式で出力する(デフォルト)\n"
                                       "\t-gif          : GIF 形式で出力する\n"
                                       "\t-gifgray      : グレイスケールの GIF 形式で出力する\n"
                                       "\t-gifmono      : 白黒２値の GIF 形式で出力する\n"
                                       "\t-r            : 出力反転\n");
  return text;
}

const std::string& help_text() {
  // Converting the two parts separately gives the same bytes as converting the whole, since
  // Shift_JIS carries no state from one character to the next.
  static const std::string text =
      usage_text() +
      sjis("\t-filter=ss    : 拡大・縮小のフィルター(ss=[nearest|box|triangle|lanczos3])\n"
           "\t-png          : PNG 形式で出力する\n"
           "\t-pnggray      : グレイスケールの PNG 形式で出力する\n"
           "\t-pngmono      : 白黒２値の PNG 形式で出力する\n"
           "\t-palette=name : パレットの色に変換する(bw gray4 gray16 bwr bwy acep7 spectra6 web216 またはファイル)\n"
           "\t-colors=n     : 画像に合わせた n 色(2-256)のパレットに変換する\n"
           "\t-q, -quiet    : 形式・サイズの報告と行数の表示をしない\n"
           "\t-dither=ss    : 追加の方式 "
           "fs|atkinson|jjn|stucki|burkes|sierra3|sierra2|sierra-lite|bn|b2|b4|b8|b16\n"
           "\t-serpentine   : 誤差拡散で1行おきに右から左へ走査する\n"
           "\t-strength=nn  : 誤差拡散で伝える誤差の割合(0-100、既定値 100)\n"
           "\t-linear       : 線形光(sRGB を復号した値)で2値化・誤差拡散する\n"
           "\t--help        : この説明を標準出力に表示する\n"
           "\t--version     : 版数を標準出力に表示する\n"
           "\t-             : 画像を標準入力から読む(filename の代わりに)\n"
           "\n値は -hsize=640, -hsize640, -hsize 640 のどの形でも指定できます\n");
  return text;
}

const std::string& english_help() {
  // Plain ASCII, so it needs no conversion by sjis.
  static const std::string text = "rastrel 0.3 - converts one PBM, PGM, PPM, PAM, GIF, PNG, JPEG or assist art\n"
                                  "image to raw PBM, PGM or PPM, to GIF87a or to PNG, on standard output\n"
                                  "\n"
                                  "Usage: rastrel [options] [filename]\n"
                                  "\n"
                                  "Options:\n"
                                  "  -hsize=N         width of the converted image\n"
                                  "  -vsize=N         height of the converted image\n"
                                  "  -trim=L;R;T;B    trimming: pixels cut off the left, right, top and bottom\n"
                                  "  -gamma=G         gamma correction\n"
                                  "  -dither=M        two-level method: ed (error diffusion, the default),\n"
                                  "                   th (threshold), dt (8 x 8 ordered screen),\n"
                                  "                   c3, c4, c6, c8 (clustered dots in 3 x 3 to 8 x 8 cells)\n"
                                  "  -ppm             write PPM\n"
                                  "  -pgm             write PGM\n"
                                  "  -pbm             write PBM (the default)\n"
                                  "  -gif             write a colour GIF\n"
                                  "  -gifgray         write a grayscale GIF\n"
                                  "  -gifmono         write a black-and-white GIF\n"
                                  "  -r               reverse the output\n"
                                  "  -filter=F        resampling: nearest (sampling, the default), box (area\n"
                                  "                   average), triangle (bilinear), lanczos3 (Lanczos, 3 lobes)\n"
                                  "  -png             write a colour PNG (a palette PNG for a source with a\n"
                                  "                   colour table, and with -palette or -colors)\n"
                                  "  -pnggray         write a grayscale PNG\n"
                                  "  -pngmono         write a black-and-white PNG\n"
                                  "  -palette=NAME|FILE\n"
                                  "                   map onto a palette: bw, gray4, gray16, bwr, bwy, acep7,\n"
                                  "                   spectra6, web216, or a PPM, PAM, GIF or #rrggbb list file\n"
                                  "  -colors=N        map onto a palette of at most N colours (2..256) made for\n"
                                  "                   the picture\n"
                                  "  -q, -quiet       no report: no format, trimming or scaling lines, no PNM\n"
                                  "                   comments, no row counter (messages still appear)\n"
                                  "  -dither=M        also fs, atkinson, jjn, stucki, burkes, sierra3, sierra2,\n"
                                  "                   sierra-lite (error-diffusion kernels), bn (blue noise),\n"
                                  "                   b2, b4, b8, b16 (Bayer screens)\n"
                                  "  -serpentine      error diffusion runs every other row right to left\n"
                                  "  -strength=P      the share of the error that error diffusion passes on,\n"
                                  "                   0 to 100 (percent; the default 100)\n"
                                  "  -linear          halftone and diffuse in linear light (sRGB decoded)\n"
                                  "  --help, -help    this help, on standard output\n"
                                  "  --version, -version\n"
                                  "                   the version, on standard output\n"
                                  "  -                read the image from standard input (so does no filename\n"
                                  "                   when standard input is not a terminal)\n"
                                  "\n"
                                  "A value follows its option after '=', directly when it starts with a digit,\n"
                                  "or as the next argument: -hsize=640, -hsize640 and -hsize 640 are the same.\n";
  return text;
}

const std::string& try_help() {
  static const std::string text = "Try 'rastrel --help' for more information.\n";
  return text;
}
