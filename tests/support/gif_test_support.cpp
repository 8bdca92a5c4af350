// SPDX-License-Identifier: MIT
#include "gif_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <utility>

#include "cli_support.h"
#include "core/byte_sink.h"
#include "gif_fixtures.h"

namespace {

// Takes GIF files apart, rebuilds them, and encodes and decodes their LZW data with plain tables.
// split_gif walks the blocks in file order and then judges the layout; its data and minimum code
// size feed decode_lzw, and gif_indices chains the two. plain_lzw is the opposite direction, and
// its code widths must grow in step with the decoder's. The PPM reader and the output capture
// stand on their own.
int u16(std::string_view s, size_t at) { return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8; }

// Bit 7 says whether there is a table and bits 0-2 hold N for 2^(N + 1) entries of 3 bytes: 0x81
// gives 3 x 4 = 12 bytes, 0x01 gives none.
size_t table_bytes(int packed) { return (packed & 0x80) ? 3 * (size_t{2} << (packed & 7)) : 0; }

// Fills the parts block by block; gives what is missing, "" when nothing is.
std::string split_blocks(std::string_view f, GifParts& g) {
  if (f.size() < 13) return "file ends in the screen descriptor";
  g.head = std::string(f.substr(0, 13));
  g.width = u16(f, 6);
  g.height = u16(f, 8);
  g.screen_packed = static_cast<uint8_t>(f[10]);
  size_t at = 13;
  const size_t global = table_bytes(g.screen_packed);
  if (f.size() < at + global) return "file ends in the colour table";
  g.palette = std::string(f.substr(at, global));
  at += global;
  // Extensions: the introducer, the label, sub-blocks up to a terminator.
  const size_t first_extension = at;
  while (at < f.size() && f[at] == '!') {
    ++g.extension_blocks;
    at += 2;
    while (at < f.size() && f[at] != 0) at += 1 + static_cast<uint8_t>(f[at]);
    // Steps over the terminator. When the file ended before one, this takes `at` past the end,
    // which the check after the loop relies on.
    ++at;
  }
  if (at > f.size()) return "file ends in an extension";
  g.extensions = std::string(f.substr(first_extension, at - first_extension));
  if (at >= f.size() || f[at] != ',') return "no image descriptor";
  if (f.size() < at + 10) return "file ends in the image descriptor";
  g.descriptor = std::string(f.substr(at, 10));
  g.left = u16(f, at + 1);
  g.top = u16(f, at + 3);
  g.image_width = u16(f, at + 5);
  g.image_height = u16(f, at + 7);
  at += 10;
  const size_t local = table_bytes(static_cast<uint8_t>(g.descriptor[9]));
  // The extra byte is the minimum code size, read right after the table.
  if (f.size() < at + local + 1) return "file ends in the local colour table or the code size";
  g.local_table = std::string(f.substr(at, local));
  at += local;
  g.min_code_size = static_cast<uint8_t>(f[at++]);
  for (;;) {
    if (at >= f.size()) return "file ends in the image data";
    size_t n = static_cast<uint8_t>(f[at++]);
    if (n == 0) break;
    if (at + n > f.size()) return "sub-block runs past the end";
    g.block_sizes.push_back(static_cast<int>(n));
    g.data += f.substr(at, n);
    at += n;
  }
  g.tail = std::string(f.substr(at));
  return "";
}

// What departs from the one layout that rastrel writes.
std::string layout_error(const GifParts& g) {
  // Called for sound structures only, so the head is its full 13 bytes here.
  if (g.head.substr(0, 6) != "GIF87a") return "no GIF87a header";
  if ((g.screen_packed & 0x80) == 0) return "no global colour table";
  if (!g.extensions.empty()) return "an extension before the image";
  if (!g.local_table.empty()) return "a local colour table";
  if (g.tail != ";") return "no trailer right after the terminator";
  return "";
}

} // namespace

// Greedy matching: `current` is the code of the longest string found so far, and `strings` maps a
// code and the next index to the code of the longer string. `indices` must not be empty, as the
// last string is written without a check.
std::string plain_lzw(const std::vector<uint8_t>& indices, int m, int clear_after, bool clear_when_full) {
  const int clear = 1 << m;
  std::vector<std::pair<int, int>> codes; // value, width
  std::map<std::pair<int, int>, int> strings;
  int size = m + 1;
  int next = clear + 2;
  auto reset = [&] {
    // The clear code goes out at the old width, because a decoder resets its own width only after
    // reading it.
    codes.push_back({clear, size});
    strings.clear();
    size = m + 1;
    next = clear + 2;
  };
  reset();
  int current = -1; // the code of the string matched so far
  int emitted = 0;
  for (uint8_t pixel : indices) {
    if (current < 0) {
      current = pixel;
      continue;
    }
    const auto found = strings.find({current, pixel});
    if (found != strings.end()) {
      current = found->second;
      continue;
    }
    codes.push_back({current, size});
    if (next < 4096) {
      strings[{current, pixel}] = next++;
      // A decoder makes each entry one code later, so the width grows when next passes 2^size, not
      // when it reaches it. With m = 2, entries 6, 7 and 8 take next to 9 after three codes, and
      // the fourth is 4 bits wide.
      if (next > (1 << size) && size < 12) ++size;
    } else if (clear_when_full) {
      reset();
    }
    // The index that broke the match starts the next string. It is a root code, so it stays valid
    // across a reset.
    current = pixel;
    if (clear_after > 0 && ++emitted % clear_after == 0) reset();
  }
  codes.push_back({current, size});
  codes.push_back({clear + 1, size}); // the end code
  return gif::pack(codes);
}

GifParts split_gif(std::string_view f) {
  GifParts g;
  g.structure_error = split_blocks(f, g);
  g.error = g.structure_error.empty() ? layout_error(g) : g.structure_error;
  return g;
}

// `block` must be 1 to 255: the size is stored in one byte, and 0 would never advance the loop.
// Empty data give the terminator alone.
std::string join_gif(const GifParts& p, size_t block) {
  std::string g = p.head + p.palette + p.extensions + p.descriptor + p.local_table;
  g.push_back(static_cast<char>(p.min_code_size));
  for (size_t i = 0; i < p.data.size(); i += block) {
    std::string part = p.data.substr(i, block);
    g.push_back(static_cast<char>(part.size()));
    g += part;
  }
  g.push_back('\0');
  return g + p.tail;
}

// Each table entry is a string held as the code of its prefix plus its last index, with its first
// index kept beside it so that new entries need no walk down the chain. On an error the codes and
// indices read so far stay in the result.
LzwDecoded decode_lzw(int m, std::string_view data) {
  LzwDecoded d;
  const int clear = 1 << m;
  const int end = clear + 1;
  std::vector<int> prefix(4096, -1), suffix(4096, 0), first(4096, 0);
  for (int i = 0; i < clear; ++i) {
    suffix[static_cast<size_t>(i)] = i;
    first[static_cast<size_t>(i)] = i;
  }
  int width = m + 1, next = clear + 2, prev = -1;
  size_t bit = 0;
  const size_t total_bits = data.size() * 8;
  auto string_of = [&](int code) {
    std::vector<int> s;
    for (int c = code; c >= 0 && s.size() <= 4096; c = prefix[static_cast<size_t>(c)])
      s.insert(s.begin(), suffix[static_cast<size_t>(c)]);
    return s;
  };
  auto peek = [&](size_t at, int w) {
    int code = 0;
    for (int k = 0; k < w; ++k, ++at)
      if (static_cast<uint8_t>(data[at / 8]) >> (at % 8) & 1) code |= 1 << k;
    return code;
  };
  auto zero_from = [&](size_t at) {
    for (; at < total_bits; ++at)
      if (static_cast<uint8_t>(data[at / 8]) >> (at % 8) & 1) return false;
    return true;
  };
  // The width the previous code was read at. With m = 2, three data codes make entries 6 and 7,
  // next reaches 8 and the width becomes 4, yet plain_lzw writes the end code at 3 bits because
  // its last string adds no entry.
  int last_width = width;
  for (;;) {
    // The end code is written at the width of the last data code. A
    // decoder widens as soon as its table reaches 2^width, one entry ahead
    // of the encoder, so after such a step the end code may be one bit
    // narrower than the width in force: followed only by zero padding.
    if (width > last_width && bit + static_cast<size_t>(last_width) <= total_bits && peek(bit, last_width) == end &&
        total_bits - bit - static_cast<size_t>(last_width) < 8 && zero_from(bit + static_cast<size_t>(last_width))) {
      d.codes.push_back({end, last_width});
      bit += static_cast<size_t>(last_width);
      break;
    }
    last_width = width;
    if (bit + static_cast<size_t>(width) > total_bits) {
      d.error = "data end before the end code";
      return d;
    }
    const int code = peek(bit, width);
    bit += static_cast<size_t>(width);
    d.codes.push_back({code, width});
    if (code == clear) {
      width = m + 1;
      next = clear + 2;
      // Without a previous string the next code makes no entry and has to be a root.
      prev = -1;
      continue;
    }
    if (code == end) break;
    if (prev == -1) {
      if (code >= clear) {
        d.error = "first code after a clear is not a root";
        return d;
      }
      d.indices.push_back(code);
      prev = code;
      continue;
    }
    if (code > next || (code == next && next >= 4096)) {
      d.error = "code " + std::to_string(code) + " beyond the table (" + std::to_string(next) + ")";
      return d;
    }
    if (next < 4096) {
      // New entry: the previous string plus the first index of this one
      // (of the previous one when the code is the entry being made).
      const size_t n = static_cast<size_t>(next);
      // For the indices 1 1 1 with m = 2 the codes are 1 and 6. Code 6 equals next, so its entry
      // is made here, from string 1 and its own first index, before string_of reads it as 1 1.
      prefix[n] = prev;
      suffix[n] = code == next ? first[static_cast<size_t>(prev)] : first[static_cast<size_t>(code)];
      first[n] = first[static_cast<size_t>(prev)];
      ++next;
      if (next == 1 << width && width < 12) ++width;
    }
    for (int i : string_of(code)) d.indices.push_back(i);
    prev = code;
  }
  for (; bit < total_bits; ++bit) {
    ++d.trailing_bits;
    if (static_cast<uint8_t>(data[bit / 8]) >> (bit % 8) & 1) d.error = "set bit after the end code";
  }
  return d;
}

std::vector<int> gif_indices(std::string_view file) {
  const GifParts g = split_gif(file);
  // An expectation does not stop the function, so the indices that could be decoded are still
  // returned.
  EXPECT_EQ(g.error, "");
  const LzwDecoded d = decode_lzw(g.min_code_size, g.data);
  EXPECT_EQ(d.error, "");
  return d.indices;
}

PpmImage parse_ppm(std::string_view b) {
  PpmImage p;
  size_t at = 0;
  auto number = [&]() {
    while (at < b.size() && std::isspace(static_cast<unsigned char>(b[at]))) ++at;
    int v = -1;
    // Stops once the value reaches 100000, so it has at most six digits and cannot overflow.
    // Without a digit the result stays -1, which the header check refuses.
    while (at < b.size() && std::isdigit(static_cast<unsigned char>(b[at])) && v < 100000)
      v = (v < 0 ? 0 : v * 10) + (b[at++] - '0');
    return v;
  };
  if (b.substr(0, 2) != "P6") {
    p.error = "not a raw PPM";
    return p;
  }
  at = 2;
  p.width = number();
  p.height = number();
  int maxval = number();
  if (p.width < 0 || p.height < 0 || maxval != 255 || at >= b.size()) {
    p.error = "bad PPM header";
    return p;
  }
  ++at; // the one white space after maxval
  p.pixels = std::string(b.substr(at));
  if (p.pixels.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3)
    p.error = "pixel count does not match the size";
  return p;
}

std::string capture_output(const std::function<void()>& write) {
  const std::string path = write_temp_file("capture", "");
  std::fflush(stdout);
  // Output still buffered from before must leave while descriptor 1 is the old one, or it would
  // land in the capture.
  rastrel::flush_output();
  const int saved = dup(1);
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (saved < 0 || fd < 0 || dup2(fd, 1) < 0) std::abort();
  close(fd);
  write();
  // Flushed before descriptor 1 is put back, so that the last buffered bytes reach the file.
  const bool written = rastrel::flush_output();
  dup2(saved, 1);
  close(saved);
  if (!written) std::abort();
  return read_file(path);
}
