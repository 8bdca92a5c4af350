#include "cli_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs argv with three pipes, pumping input and draining both outputs with
// poll so that a large image never deadlocks the pipes.
RunResult run_process(const std::vector<std::string>& argv, std::string_view input) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) std::abort();
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    signal(SIGPIPE, SIG_DFL);
    std::vector<char*> cargs;
    for (const auto& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
    cargs.push_back(nullptr);
    execvp(cargs[0], cargs.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  size_t sent = 0;
  int in_fd = in_pipe[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // Never block in a write: the child may be blocked writing its output,
    // which this loop must go on reading.
    fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  char buf[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + sent, input.size() - sent);
        if (w > 0) sent += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || sent == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
      } else {
        ssize_t r = read(fds[i].fd, buf, sizeof buf);
        if (r <= 0) {
          close(fds[i].fd);
          (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
        } else {
          (fds[i].fd == out_fd ? result.out : result.err).append(buf, static_cast<size_t>(r));
        }
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// One folder per test process, removed when the process ends.
struct TempDir {
  std::string path;
  TempDir() {
    path = (std::filesystem::temp_directory_path() / "rastrel-test-XXXXXX").string();
    if (!mkdtemp(path.data())) std::abort();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::string temp_dir() {
  static TempDir dir;
  return dir.path;
}

} // namespace

RunResult run_rastrel(const std::vector<std::string>& args, std::string_view input) {
  std::vector<std::string> argv{RASTREL_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, input);
}

RunResult run_shell(const std::string& command, std::string_view input) {
  return run_process({"/bin/sh", "-c", command}, input);
}

std::string write_temp_file(const std::string& name, std::string_view bytes) {
  std::string path = temp_dir() + "/" + name;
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
  return run_shell("command -v " + program + " >/dev/null 2>&1").status == 0;
}

std::string hex(std::string_view bytes) {
  std::string s;
  char b[4];
  for (char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(c));
    s += b;
  }
  return s;
}

std::string sjis(std::string_view utf8) {
  iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
  std::string in(utf8), out(in.size() * 2 + 16, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t in_left = in.size(), out_left = out.size();
  if (iconv(cd, &src, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) std::abort();
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

const std::string& usage_text() {
  static const std::string text = sjis(
      "rastrel - PPM/PGM/PBM/GIF 画像相互変換ツール   Ver. 0.3\n\n"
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
