// SPDX-License-Identifier: MIT
// The encoder against the classic one it must equal byte for byte: a plain
// transcription of the 5003-slot hash table, its probe walk on every index
// and a 16-bit accumulator that moves bytes in pairs. The classic probe rule
// now and then stores a new string over the one with key 0 (index 0 after
// prefix code 0), which changes the codes written; the streams below are
// built so that this happens many times, at every minimum code size and
// across table restarts, and the tests count that it did.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gif_fixtures.h"
#include "gif_test_support.h"
#include "run_checks.h"
#include "writers/lzw_encoder.h"

namespace {

// The classic encoder, kept simple rather than fast.
class ClassicEncoder {
public:
  explicit ClassicEncoder(int m) : clear_(1 << m), table_(slots) {
    reset();
    put_code(clear_, code_size_);
  }

  void put(int index) {
    if (prefix_ == -1) {
      prefix_ = index;
      return;
    }
    if (prefix_ == 4095 && index == 255) ++index_255_after_last_code;
    if (next_ == 4096 && prefix_ == 0 && index == 0 && at(0).key != 0) ++key0_away_in_full_table;
    const int32_t key = index * 4096 + prefix_;
    int32_t slot = (index << 4) ^ prefix_;
    if (at(slot).key == key) {
      prefix_ = at(slot).code;
      return;
    }
    if (at(slot).key >= 0) {
      const int32_t d = slot == 0 ? 1 : slots - slot;
      for (;;) {
        slot -= d;
        if (slot < 0) slot += slots;
        if (at(slot).key == key) {
          prefix_ = at(slot).code;
          return;
        }
        if (at(slot).key <= 0) break; // a free slot, or key 0, stored over below
      }
    }
    put_code(prefix_, code_size_);
    prefix_ = index;
    ++new_strings;
    if (next_ == 4096) {
      put_code(clear_, code_size_);
      reset();
      ++restarts;
      return;
    }
    if (at(slot).key == 0) {
      ++overwrites;
      if (++overwrites_in_table > most_overwrites_in_a_table) most_overwrites_in_a_table = overwrites_in_table;
    }
    at(slot).key = key;
    at(slot).code = static_cast<uint16_t>(next_);
    ++next_;
    if (next_ > (1 << code_size_)) ++code_size_;
  }

  // The data sub-blocks, the block terminator and the trailer.
  std::string finish() {
    if (prefix_ != -1) put_code(prefix_, code_size_);
    put_code(clear_ + 1, code_size_);
    if (bits_ > 0) block_ += static_cast<char>(acc_ & 0xFF);
    if (bits_ > 8) block_ += static_cast<char>(acc_ >> 8);
    if (!block_.empty()) {
      out_ += static_cast<char>(block_.size());
      out_ += block_;
    }
    out_ += '\x00';
    out_ += '\x3B';
    return out_;
  }

  int next_code() const { return next_; }

  int overwrites = 0;                 // strings stored over key 0
  int most_overwrites_in_a_table = 0; // between two restarts
  int restarts = 0;
  int index_255_after_last_code = 0; // the one key whose key + 1 needs 21 bits
  int new_strings = 0;               // indices that found no longer string
  int key0_away_in_full_table = 0;   // look-ups of key 0, not in slot 0, with every code given

private:
  static constexpr int32_t slots = 5003;
  struct Slot {
    int32_t key;
    uint16_t code;
  };

  Slot& at(int32_t slot) { return table_[static_cast<size_t>(slot)]; }

  void reset() {
    for (Slot& s : table_) s.key = -1;
    next_ = clear_ + 2;
    code_size_ = 0;
    for (int c = clear_; c != 0; c >>= 1) ++code_size_;
    overwrites_in_table = 0;
  }

  // Low n bits of code into the 16-bit accumulator; whenever it is full,
  // both its bytes go to the block, which is written at 254 bytes.
  void put_code(int code, int n) {
    const int b = bits_;
    code &= (1 << n) - 1;
    acc_ = static_cast<uint16_t>(acc_ | (code << b));
    if (b + n >= 16) {
      block_ += static_cast<char>(acc_ & 0xFF);
      block_ += static_cast<char>(acc_ >> 8);
      if (block_.size() == 254) {
        out_ += '\xFE';
        out_ += block_;
        block_.clear();
      }
      acc_ = static_cast<uint16_t>(code >> (16 - b));
    }
    bits_ = (b + n) % 16;
  }

  int clear_;
  std::vector<Slot> table_;
  int next_ = 0;
  int code_size_ = 0;
  int prefix_ = -1;
  int overwrites_in_table = 0;
  uint16_t acc_ = 0;
  int bits_ = 0;
  std::string block_;
  std::string out_;
};

// The same indices as plain LZW (the shared encoder, restarting when its
// table is full as the classic one does), in the classic encoder's blocks.
std::string plain_gif_data(int m, const std::vector<uint8_t>& indices) {
  return gif::sub_blocks(plain_lzw(indices, m, 0, true)) + ";";
}

struct Classic {
  std::string bytes;
  int new_strings = 0;
  int overwrites = 0;
  int most_overwrites_in_a_table = 0;
  int restarts = 0;
  int key0_away_in_full_table = 0;
};

Classic classic(int m, const std::vector<uint8_t>& indices) {
  ClassicEncoder e(m);
  for (uint8_t i : indices) e.put(i);
  Classic c;
  c.bytes = e.finish();
  c.new_strings = e.new_strings;
  c.overwrites = e.overwrites;
  c.most_overwrites_in_a_table = e.most_overwrites_in_a_table;
  c.restarts = e.restarts;
  c.key0_away_in_full_table = e.key0_away_in_full_table;
  return c;
}

// The encoder under test, fed in rows of varying length with single indices
// between them, as the callers do.
std::string encode(int m, const std::vector<uint8_t>& indices) {
  return capture_output([&] {
    rastrel::start_lzw_encoder(m);
    size_t i = 0;
    for (size_t row = 1; i < indices.size(); ++row) {
      const size_t n = std::min(indices.size() - i, 1 + row * 37 % 4001);
      rastrel::put_gif_row(indices.data() + i, static_cast<int32_t>(n));
      i += n;
      if (i < indices.size()) rastrel::put_gif_row(indices.data() + i++, 1);
    }
    rastrel::finish_gif();
  });
}

// A fixed pseudo-random sequence (splitmix64), the same with every
// standard library.
struct Random {
  uint64_t state;
  uint32_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
};

// Index 0 with a probability of zero_per_mille / 1000, the other indices
// below 2^m uniformly. Key 0 then forms late in a table, often after slot 0
// has gone to another string, and is then stored elsewhere, where a later
// probe can stop on it.
std::vector<uint8_t> sparse_zero_stream(int m, uint32_t zero_per_mille, uint64_t seed, size_t n) {
  Random r{seed};
  const uint32_t others = (1u << m) - 1u;
  std::vector<uint8_t> v(n);
  for (uint8_t& x : v) x = static_cast<uint8_t>(r.next() % 1000 < zero_per_mille ? 0 : 1 + r.next() % others);
  return v;
}

// Long random streams at every minimum code size, each with several
// restarts. Every code size must see key 0 stored over, some tables more
// than once (key 0 comes back and is lost again), and the streams must give
// other bytes than plain LZW, or they would not test the rule at all.
TEST(LzwEquivalence, RandomStreamsThatLoseKeyZero) {
  for (int m = 2; m <= 8; ++m) {
    int overwrites = 0, most_in_a_table = 0, differ_from_plain = 0;
    uint64_t seed = static_cast<uint64_t>(m) * 1000;
    for (uint32_t p0 : {10u, 30u, 100u}) {
      for (int t = 0; t < 3; ++t) {
        const std::vector<uint8_t> in = sparse_zero_stream(m, p0, ++seed, 60000);
        const Classic want = classic(m, in);
        const std::string got = encode(m, in);
        ASSERT_TRUE(same_bytes(got, want.bytes)) << "m " << m << " p0 " << p0 << " seed " << seed;
        EXPECT_GE(want.restarts, 2) << "m " << m << " seed " << seed;
        overwrites += want.overwrites;
        if (want.most_overwrites_in_a_table > most_in_a_table) most_in_a_table = want.most_overwrites_in_a_table;
        if (want.overwrites > 0 && plain_gif_data(m, in) != want.bytes) ++differ_from_plain;
      }
    }
    EXPECT_GE(overwrites, 10) << "m " << m;
    EXPECT_GE(most_in_a_table, 2) << "m " << m;
    EXPECT_GE(differ_from_plain, 2) << "m " << m;
  }
}

// Key 0 looked up with every code given, when it is not in its first slot:
// the strings stored since its last look-up are placed in the mirrored
// classic table only then, and never when the table restarts first. With
// every code given, the string begun is code 0 only when the last string
// stored ended in index 0; so each table of these streams is filled with
// sparse zeros, then with zeros until its last code is given, then takes
// one more 0, then random indices until it restarts.
std::vector<uint8_t> key0_in_full_tables(int m, uint64_t seed, int tables) {
  ClassicEncoder e(m);
  Random r{seed};
  std::vector<uint8_t> v;
  const auto put = [&](uint32_t x) {
    e.put(static_cast<int>(x));
    v.push_back(static_cast<uint8_t>(x));
  };
  const auto any = [&] { return r.next() % 1000 < 30 ? 0u : 1u + r.next() % ((1u << m) - 1u); };
  for (int t = 0; t < tables; ++t) {
    while (e.next_code() < 4095) put(any());
    while (e.next_code() == 4095) put(0);
    put(0);
    while (e.next_code() == 4096) put(any());
  }
  return v;
}

// (With 256 indices key 0 seldom leaves its first slot.)
TEST(LzwEquivalence, KeyZeroInAFullTable) {
  for (int m = 2; m <= 7; ++m) {
    const std::vector<uint8_t> in = key0_in_full_tables(m, static_cast<uint64_t>(m) * 31, 6);
    const Classic want = classic(m, in);
    ASSERT_TRUE(same_bytes(encode(m, in), want.bytes)) << "m " << m;
    EXPECT_GE(want.key0_away_in_full_table, 2) << "m " << m;
  }
}

// Many short streams, each from a fresh start: overwrites early and late in
// the first table, the end of the data at every state of the packer.
TEST(LzwEquivalence, ManyShortStreams) {
  int overwrites = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const int m = 2 + static_cast<int>(seed % 7);
    const uint32_t p0 = seed % 3 == 0 ? 10 : seed % 3 == 1 ? 30 : 80;
    const std::vector<uint8_t> in = sparse_zero_stream(m, p0, seed, 3000 + seed * 97 % 9000);
    const Classic want = classic(m, in);
    const std::string got = encode(m, in);
    ASSERT_TRUE(same_bytes(got, want.bytes)) << "seed " << seed;
    overwrites += want.overwrites;
  }
  EXPECT_GE(overwrites, 50);
}

// Index 255 after code 4095, the string stored last before a restart: its
// key + 1 does not fit in 20 bits and must find nothing, whatever entry it
// looks at. The streams store 4094 strings from indices 1..254 with no
// index twice in a row, ending on a new string whose last index is k; then
// "k k" is new and takes code 4095, the next k finds it, and 255 follows.
TEST(LzwEquivalence, Index255AfterTheLastCode) {
  int cases = 0;
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    Random r{seed};
    std::vector<uint8_t> in;
    ClassicEncoder until_last(8);
    uint8_t k = 0;
    while (until_last.next_code() != 4095 && in.size() < 100000) {
      uint8_t x = k;
      while (x == k) x = static_cast<uint8_t>(1 + r.next() % 254);
      in.push_back(x);
      until_last.put(x);
      k = x;
    }
    in.insert(in.end(), {k, k, 255});
    for (int i = 0; i < 500; ++i) in.push_back(static_cast<uint8_t>(r.next() % 256));
    const Classic want = classic(8, in);
    ASSERT_TRUE(same_bytes(encode(8, in), want.bytes)) << "seed " << seed;
    ClassicEncoder count(8);
    for (uint8_t i : in) count.put(i);
    cases += count.index_255_after_last_code;
  }
  EXPECT_GE(cases, 24);
}

// Image-like streams: what the GIF targets feed the encoder.
struct ImageStream {
  const char* name;
  int m;
  std::vector<uint8_t> (*make)();
  int min_overwrites;           // key 0 stored over at least this often
  int max_new_per_mille = 1000; // at most this many indices in 1000 begin a new string
};

void PrintTo(const ImageStream& p, std::ostream* os) { *os << p.name; }

constexpr int image_w = 1200;
constexpr int image_h = 900;

uint32_t noise(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return state >> 16;
}

// Gray photo: gradients, a dark band with many zeros, hard-edged shapes and
// sensor noise.
std::vector<uint8_t> gray_photo() {
  std::vector<uint8_t> v;
  uint32_t s = 7;
  for (int y = 0; y < image_h; ++y) {
    for (int x = 0; x < image_w; ++x) {
      int g = (x * 180 / image_w + y * 60 / image_h);
      if (y > image_h / 2 && y < image_h / 2 + 80) g = 0;
      if ((x / 150 + y / 120) % 5 == 0) g = 230;
      g += static_cast<int>(noise(s) % 7) - 3;
      v.push_back(static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g));
    }
  }
  return v;
}

// Two levels, error-diffusion-like: 1 (black) with the probability of the
// darkness, so that long runs and fine mixtures both occur.
std::vector<uint8_t> two_level() {
  std::vector<uint8_t> v;
  uint32_t s = 11;
  for (int y = 0; y < image_h; ++y)
    for (int x = 0; x < image_w; ++x) {
      const uint32_t dark = static_cast<uint32_t>((x + y) * 256 / (image_w + image_h));
      v.push_back(noise(s) % 256 < dark ? 1 : 0);
    }
  return v;
}

// 256-colour indices: bands of slowly changing colours, dithered between
// neighbours.
std::vector<uint8_t> colour_indices() {
  std::vector<uint8_t> v;
  uint32_t s = 13;
  for (int y = 0; y < image_h; ++y)
    for (int x = 0; x < image_w; ++x) {
      const int r = x * 4 / image_w, g = y * 16 / image_h, b = (x + y) % 4;
      const int i = r << 6 | g << 2 | b;
      v.push_back(static_cast<uint8_t>(noise(s) % 4 == 0 ? (i + 1) & 0xFF : i));
    }
  return v;
}

// A few values only, as a four-colour palette gives, mostly index 0.
std::vector<uint8_t> four_colours() {
  std::vector<uint8_t> v;
  uint32_t s = 17;
  for (int y = 0; y < image_h; ++y)
    for (int x = 0; x < image_w; ++x) v.push_back(static_cast<uint8_t>((x / 40 + y / 30) % 7 == 0 ? noise(s) % 4 : 0));
  return v;
}

// A night sky at 2^m levels: a dithered gradient that never uses index 0,
// with pairs of black pixels (index 0) scattered over it, one pair in about
// `spacing` pixels. Key 0 forms only at a pair, often after slot 0 has gone
// to another string, so the sky loses key 0 again and again.
template <int m, int spacing> std::vector<uint8_t> night_sky() {
  std::vector<uint8_t> v;
  uint32_t s = 19;
  const int levels = 1 << m;
  for (int y = 0; y < image_h; ++y)
    for (int x = 0; x < image_w; ++x)
      v.push_back(static_cast<uint8_t>(
          1 + (x * (levels - 2) / image_w + y * 3 / image_h + static_cast<int>(noise(s) % 3)) % (levels - 1)));
  for (size_t i = 0; i + 1 < v.size(); i += 1 + noise(s) % (2 * spacing)) {
    v[i] = 0;
    v[i + 1] = 0;
  }
  return v;
}

// A calm sky: `bands` bands of one level each (1..bands) and the pairs of
// black pixels. Most indices continue a long string: fewer than one in
// eight begins a new one, so that the encoder takes the loop that branches
// on the outcome for most rows, with key 0 lost there too.
template <int bands, int spacing> std::vector<uint8_t> calm_sky() {
  std::vector<uint8_t> v;
  uint32_t s = 23;
  for (int y = 0; y < image_h; ++y)
    for (int x = 0; x < image_w; ++x)
      v.push_back(static_cast<uint8_t>(1 + (x * bands / image_w + y * 3 / image_h) % bands));
  for (size_t i = 0; i + 1 < v.size(); i += 1 + noise(s) % (2 * spacing)) {
    v[i] = 0;
    v[i + 1] = 0;
  }
  return v;
}

class ImageStreams : public ::testing::TestWithParam<ImageStream> {};

TEST_P(ImageStreams, SameBytesAsClassic) {
  const ImageStream& p = GetParam();
  const std::vector<uint8_t> in = p.make();
  const Classic want = classic(p.m, in);
  const std::string got = encode(p.m, in);
  EXPECT_GE(want.restarts, 1);
  EXPECT_GE(want.overwrites, p.min_overwrites);
  EXPECT_LE(static_cast<size_t>(want.new_strings) * 1000, in.size() * static_cast<size_t>(p.max_new_per_mille));
  ASSERT_TRUE(same_bytes(got, want.bytes));
}

INSTANTIATE_TEST_SUITE_P(Images, ImageStreams,
                         ::testing::Values(ImageStream{"gray_photo", 8, gray_photo, 0},
                                           ImageStream{"two_level", 2, two_level, 0},
                                           ImageStream{"colour_indices", 8, colour_indices, 0},
                                           ImageStream{"four_colours", 2, four_colours, 0},
                                           ImageStream{"night_sky_m4", 4, night_sky<4, 2000>, 20},
                                           ImageStream{"night_sky_m8", 8, night_sky<8, 8000>, 5},
                                           ImageStream{"calm_sky_m4", 4, calm_sky<14, 1000>, 3, 125},
                                           ImageStream{"calm_sky_m8", 8, calm_sky<60, 3000>, 6, 125}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
