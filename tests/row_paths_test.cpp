// The row-at-a-time paths against the per-pixel functions they stand for:
// binarize against binarize_row, diffuse_color against diffuse_color_row,
// and the per-pixel PNM sinks against the row sinks. Both sides of each
// comparison must start from the same pseudo-random state, so the
// per-pixel side runs in a forked child, which starts with a copy of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli_support.h"
#include "driver/settings.h"
#include "gif_test_support.h"
#include "tone/color_diffusion.h"
#include "tone/halftone.h"
#include "writers/pnm_writer.h"

using namespace rastrel;

namespace {

// Runs `make` in a child process and gives the bytes it returns.
std::string in_child(const std::function<std::string()>& make) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string bytes = make();
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return out;
}

constexpr int width = 211; // over two runs of the 96-column threshold row
constexpr int height = 23;

uint8_t sample(int x, int y, int channel) {
  return static_cast<uint8_t>((x * 29 + y * 47 + channel * 83 + (x * y) % 13) & 0xFF);
}

std::string gray_image() {
  std::string s;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) s += static_cast<char>(sample(x, y, 0));
  return s;
}

// Every -dither method: binarize pixel by pixel gives what binarize_row gives.
TEST(RowPaths, BinarizeRowMatchesBinarize) {
  const std::string gray = gray_image();
  for (const char* method : {"ed", "th", "dt", "c3", "c4", "c6", "c8"}) {
    // Each method in its own child, so the error diffuser starts afresh.
    const std::string by_rows = in_child([&] {
      const std::string arg = std::string("-dither=") + method;
      const char* argv[] = {"rastrel", arg.c_str(), "x"};
      parse_command_line(3, argv);
      const std::string by_pixels = in_child([&] {
        std::string out;
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x)
            out += static_cast<char>(binarize(static_cast<uint8_t>(gray[static_cast<size_t>(y * width + x)]), x, y, width));
        return out;
      });
      std::string out;
      std::vector<uint8_t> row(width);
      for (int y = 0; y < height; ++y) {
        binarize_row(reinterpret_cast<const uint8_t*>(gray.data()) + y * width, row.data(), y, width);
        out.append(row.begin(), row.end());
      }
      return out == by_pixels ? std::string("same") : std::string("differ");
    });
    EXPECT_EQ(by_rows, "same") << "-dither=" << method;
  }
}

TEST(RowPaths, DiffuseColorRowMatchesDiffuseColor) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) rgb.push_back(sample(x, y, c));
  const std::string by_pixels = in_child([&] {
    std::string out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = rgb.data() + 3 * (y * width + x);
        out += static_cast<char>(diffuse_color({p[0], p[1], p[2]}, x, y, width));
      }
    return out;
  });
  const std::string by_rows = in_child([&] {
    std::string out;
    std::vector<uint8_t> row(width);
    for (int y = 0; y < height; ++y) {
      diffuse_color_row(rgb.data() + 3 * y * width, row.data(), y, width);
      out.append(row.begin(), row.end());
    }
    return out;
  });
  EXPECT_EQ(::hex(by_rows), ::hex(by_pixels));
}

// Widths around a byte boundary: the PBM packer pads each row the same way.
TEST(RowPaths, PbmRowMatchesPbmBits) {
  for (int w : {1, 7, 8, 9, 16, 37}) {
    const std::string gray = gray_image().substr(0, static_cast<size_t>(w) * 3);
    const std::string by_pixels = in_child([&] {
      return capture_output([&] {
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < w; ++x)
            put_pbm_bit(static_cast<uint8_t>(gray[static_cast<size_t>(y * w + x)]), static_cast<int16_t>(w));
      });
    });
    const std::string by_rows = in_child([&] {
      return capture_output([&] {
        for (int y = 0; y < 3; ++y) put_pbm_row(reinterpret_cast<const uint8_t*>(gray.data()) + y * w, w);
      });
    });
    EXPECT_EQ(::hex(by_rows), ::hex(by_pixels)) << "width " << w;
    EXPECT_EQ(by_rows.size(), 3u * static_cast<size_t>((w + 7) / 8));
  }
}

} // namespace
