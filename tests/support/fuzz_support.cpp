#include "fuzz_support.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "cli_support.h"

namespace {

std::string read_fd(int fd) {
  std::string s;
  char buf[65536];
  ::lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

} // namespace

BoundedRun run_bounded(const std::vector<std::string>& args, const std::string& input, bool pipe_input,
                       int limit_seconds) {
  BoundedRun result;
  FILE* err_file = std::tmpfile();
  if (err_file == nullptr) std::abort();
  int in_fd = ::open("/dev/null", O_RDONLY);
  if (pipe_input) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fds[1]);
    ::close(in_fd);
    in_fd = fds[0];
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(in_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(::fileno(err_file), 2);
    std::vector<std::string> argv{RASTREL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    ::execv(cargs[0], cargs.data());
    _exit(127);
  }
  ::close(in_fd);
  int status = 0;
  rusage usage{};
  const long step_ms = 5;
  for (long waited = 0;; waited += step_ms) {
    pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (waited >= limit_seconds * 1000L) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      result.timed_out = true;
      break;
    }
    timespec pause{0, step_ms * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.max_rss_kb = usage.ru_maxrss;
  result.err = read_fd(::fileno(err_file));
  std::fclose(err_file);
  return result;
}

BoundedRun run_fuzz_input(const std::string& input, int limit_seconds) {
  rastrel_fuzz::FuzzRun run = rastrel_fuzz::decode_fuzz_input(input);
  std::vector<std::string> args = run.options;
  if (run.from_stdin) {
    args.emplace_back("-");
    return run_bounded(args, run.data, true, limit_seconds);
  }
  args.push_back(write_temp_file("fuzz-source", run.data));
  return run_bounded(args, "", false, limit_seconds);
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

bool has_sanitizer_report(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}
