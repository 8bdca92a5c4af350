// SPDX-License-Identifier: MIT
// Fuzzing entry point: rastrel_fuzz INPUT (AFL++'s @@). The input's first
// bytes choose the options and the rest is the source image (fuzz_input.h).
// The run sequence runs three times, each in a child process, with the same
// source arriving three ways: as a regular file (a memfd, named by its /proc
// path), on standard input from a pipe, and on standard input that is a
// regular file positioned past other bytes. A source is the same source
// however it arrives, so the three must end with the same status and write
// the same bytes to standard output: where they do not, the entry point
// aborts, which the fuzzer reports as a crash. A child that ends by a signal
// (a sanitizer report with abort_on_error) is passed on the same way.
// Otherwise the entry point ends with the status of the way that the
// input's selector names (a file or a pipe), after its error stream.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "driver/run.h"
#include "fuzz_input.h"

namespace {

// Inputs larger than this are cut; the fuzzer's own limit is smaller.
constexpr size_t max_input = 1 << 20;

// The bytes before the source in the positioned file: more than a page, so
// that no read of the file's start can pass for one of the source's.
constexpr size_t offset_bytes = 4097;

std::string read_input(const char* path) {
  std::string bytes;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return bytes;
  char chunk[65536];
  size_t n;
  while (bytes.size() < max_input && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  std::fclose(f);
  if (bytes.size() > max_input) bytes.resize(max_input);
  return bytes;
}

void write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break; // the reader has gone: the rest is not needed
    done += static_cast<size_t>(n);
  }
}

std::string read_all(int fd) {
  std::string bytes;
  char chunk[65536];
  ssize_t n;
  ::lseek(fd, 0, SEEK_SET);
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
  return bytes;
}

// A regular file holding `data`.
int memory_file(const std::string& data) {
  int fd = ::memfd_create("rastrel-fuzz", 0);
  if (fd < 0) _exit(2);
  write_all(fd, data);
  return fd;
}

enum class Way { file, pipe, positioned };

struct Outcome {
  int status = 0; // the exit status
  int signal = 0; // the signal that ended the run, or 0
  std::string out;
  std::string err;
};

// One run of the source in a child process, the source arriving `way`.
Outcome run_way(const rastrel_fuzz::FuzzRun& run, Way way) {
  const int out_fd = ::memfd_create("rastrel-fuzz-out", 0);
  const int err_fd = ::memfd_create("rastrel-fuzz-err", 0);
  int fds[2] = {-1, -1};
  if (out_fd < 0 || err_fd < 0 || (way == Way::pipe && ::pipe(fds) != 0)) _exit(2);
  const pid_t child = ::fork();
  if (child < 0) _exit(2);
  if (child == 0) {
    std::vector<std::string> args{"rastrel"};
    args.insert(args.end(), run.options.begin(), run.options.end());
    if (run.data_is_palette) {
      // The input is the palette file; the picture is a fixed one.
      args.push_back("-palette=/proc/self/fd/" + std::to_string(memory_file(run.data)));
      args.push_back("/proc/self/fd/" + std::to_string(memory_file(rastrel_fuzz::palette_run_source())));
    } else if (way == Way::file) {
      args.push_back("/proc/self/fd/" + std::to_string(memory_file(run.data)));
    } else if (way == Way::pipe) {
      ::close(fds[1]);
      ::dup2(fds[0], 0);
      ::close(fds[0]);
      args.emplace_back("-");
    } else {
      const int fd = memory_file(std::string(offset_bytes, 'P') + run.data);
      ::lseek(fd, static_cast<off_t>(offset_bytes), SEEK_SET);
      ::dup2(fd, 0);
      ::close(fd);
      args.emplace_back("-");
    }
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    std::vector<const char*> cargs;
    for (const auto& a : args) cargs.push_back(a.c_str());
    cargs.push_back(nullptr);
    rastrel::run_rastrel_main(static_cast<int>(args.size()), cargs.data());
    _exit(0);
  }
  if (way == Way::pipe) {
    ::close(fds[0]);
    write_all(fds[1], run.data);
    ::close(fds[1]);
  }
  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0) {
  }
  Outcome o;
  o.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 0;
  o.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  o.out = read_all(out_fd);
  o.err = read_all(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  return o;
}

const char* way_name(Way way) {
  return way == Way::file ? "a file" : way == Way::pipe ? "a pipe" : "a positioned file";
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: rastrel_fuzz INPUT\n", stderr);
    return 2;
  }
  // A reader that stops early leaves the rest of the pipe unwritten.
  std::signal(SIGPIPE, SIG_IGN);
  const rastrel_fuzz::FuzzRun run = rastrel_fuzz::decode_fuzz_input(read_input(argv[1]));
  const Way chosen = run.from_stdin ? Way::pipe : Way::file;
  const Way ways[3] = {Way::file, Way::pipe, Way::positioned};
  Outcome outcomes[3];
  for (int i = 0; i < 3; ++i) outcomes[i] = run_way(run, ways[i]);
  const Outcome& mine = outcomes[chosen == Way::file ? 0 : 1];
  std::fwrite(mine.err.data(), 1, mine.err.size(), stderr);
  for (int i = 0; i < 3; ++i) {
    const Outcome& o = outcomes[i];
    if (o.signal != 0) {
      std::fprintf(stderr, "rastrel_fuzz: the run from %s ended by signal %d\n", way_name(ways[i]), o.signal);
      std::abort();
    }
    if (o.status != outcomes[0].status || o.out != outcomes[0].out) {
      std::fprintf(stderr, "rastrel_fuzz: from %s: status %d, %zu bytes out; from a file: status %d, %zu bytes\n",
                   way_name(ways[i]), o.status, o.out.size(), outcomes[0].status, outcomes[0].out.size());
      std::abort();
    }
  }
  return mine.status;
}
