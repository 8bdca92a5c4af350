// SPDX-License-Identifier: MIT
#include "core/spool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/services.h"

namespace rastrel {
namespace {

// The folder of temporary files: TMPDIR when it is set and not empty.
std::string temporary_folder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// An unlinked file for reading and writing in `dir`: made without a name
// where the file system can, else named and unlinked at once; -1 when
// neither works.
int open_unlinked(const std::string& dir) {
#ifdef O_TMPFILE
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = dir + "/rastrel-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return -1;
  ::unlink(name.c_str());
  return named;
}

// The temporary file message with the system's reason, status 1.
[[noreturn, gnu::cold]] void spool_failed() {
  write_message(msg::temp_write_failed, std::strerror(errno));
  end_run(1);
}

} // namespace

void create_spool(Spool& spool, int64_t start) {
  spool.fd = open_unlinked(temporary_folder());
  spool.size = start;
  if (spool.fd < 0) spool_failed();
}

void spool_append(Spool& spool, const uint8_t* bytes, int32_t n) {
  int32_t done = 0;
  // Every round writes at least one byte or gives up.
  while (done < n) {
    const ssize_t put =
        ::pwrite(spool.fd, bytes + done, static_cast<size_t>(n - done), static_cast<off_t>(spool.size + done));
    if (put > 0) {
      done += static_cast<int32_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    spool_failed();
  }
  spool.size += done;
}

int32_t spool_read_at(const Spool& spool, int64_t offset, uint8_t* dest, int32_t n) {
  if (offset < 0 || offset >= spool.size) return 0;
  if (n > spool.size - offset) n = static_cast<int32_t>(spool.size - offset);
  int32_t done = 0;
  // Every round reads at least one byte or ends the loop; a byte that the
  // spool holds but cannot give (a failed read of the file) ends it too.
  while (done < n) {
    const ssize_t got =
        ::pread(spool.fd, dest + done, static_cast<size_t>(n - done), static_cast<off_t>(offset + done));
    if (got > 0) {
      done += static_cast<int32_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // A hole at the end (nothing appended after `start`) reads as the end of
    // the file: it is zeros.
    if (got == 0) {
      for (; done < n; ++done) dest[done] = 0;
      break;
    }
    break;
  }
  return done;
}

} // namespace rastrel
