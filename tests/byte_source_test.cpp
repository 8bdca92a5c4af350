// SPDX-License-Identifier: MIT
// The copy that makes a pipe seekable: offsets kept, position kept, bytes
// that already left the pipe read as 0, nothing copied past the limit.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "core/byte_source.h"

namespace {

using namespace rastrel;

void put(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(ByteSource, PipeCopyKeepsOffsets) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ByteSource src;
  attach_source(src, fds[0]);
  EXPECT_FALSE(source_is_seekable(src));

  // Two separate writes make two buffer fills: after the second, offsets 0
  // and 1 are no longer buffered.
  put(fds[1], "AB");
  EXPECT_EQ(get8(src), 'A');
  EXPECT_EQ(get8(src), 'B');
  put(fds[1], "CDEFGH");
  ::close(fds[1]);
  EXPECT_EQ(get8(src), 'C'); // now at offset 3

  make_source_seekable(src, 6);
  EXPECT_TRUE(source_is_seekable(src));
  EXPECT_EQ(get8(src), 'D'); // the position is kept
  ASSERT_TRUE(seek_source(src, 0));
  std::string back;
  for (int i = 0; i < 8; ++i) back += std::to_string(get8(src)) + " ";
  // 0, 0 for the lost bytes, C D E F, then the end: G and H lie past the limit.
  EXPECT_EQ(back, "0 0 67 68 69 70 -1 -1 ");

  uint8_t block[4] = {9, 9, 9, 9};
  ASSERT_TRUE(seek_source(src, 4));
  EXPECT_EQ(read_source_block(src, block, 4), 2);
  EXPECT_EQ(block[0], 'E');
  EXPECT_EQ(block[1], 'F');
  ::close(fds[0]);
}

} // namespace
