// SPDX-License-Identifier: MIT
// Fuzzing entry point: rastrel_fuzz INPUT (AFL++'s @@). The input's first
// bytes choose the options and the rest is the source image (fuzz_input.h);
// the source goes to the real run sequence either as a regular file (a
// memfd, named by its /proc path) or on standard input from a pipe.
// Standard output is thrown away so that the fuzzer is not slowed by it;
// the error stream and the exit status are those of the program itself.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "driver/run.h"
#include "fuzz_input.h"

namespace {

// Inputs larger than this are cut; the fuzzer's own limit is smaller.
constexpr size_t max_input = 1 << 20;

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
    if (n <= 0) break; // a full pipe: the rest is cut off
    done += static_cast<size_t>(n);
  }
}

// Standard input becomes a pipe holding the data (as much as the pipe
// takes; it is made as large as the system allows), already closed at the
// writing end.
void pipe_to_stdin(const std::string& data) {
  int fds[2];
  if (::pipe(fds) != 0) _exit(2);
  ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(max_input));
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  write_all(fds[1], data);
  ::close(fds[1]);
  ::dup2(fds[0], 0);
  ::close(fds[0]);
}

// A regular, seekable file holding the data; gives its name.
std::string data_file(const std::string& data) {
  int fd = ::memfd_create("rastrel-fuzz", 0);
  if (fd < 0) _exit(2);
  write_all(fd, data);
  return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: rastrel_fuzz INPUT\n", stderr);
    return 2;
  }
  const rastrel_fuzz::FuzzRun run = rastrel_fuzz::decode_fuzz_input(read_input(argv[1]));

  std::vector<std::string> args{"rastrel"};
  args.insert(args.end(), run.options.begin(), run.options.end());
  if (run.data_is_palette) {
    args.push_back("-palette=" + data_file(run.data));
    args.push_back(data_file(rastrel_fuzz::palette_run_source()));
  } else if (run.from_stdin) {
    pipe_to_stdin(run.data);
    args.emplace_back("-");
  } else {
    args.push_back(data_file(run.data));
  }
  int null_fd = ::open("/dev/null", O_WRONLY);
  if (null_fd >= 0) ::dup2(null_fd, 1);

  std::vector<const char*> cargs;
  for (const auto& a : args) cargs.push_back(a.c_str());
  cargs.push_back(nullptr);
  rastrel::run_rastrel_main(static_cast<int>(args.size()), cargs.data());
}
