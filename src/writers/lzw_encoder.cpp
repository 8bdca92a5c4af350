// GIF LZW encoder in two layers: the code packer, which gathers codes least
// significant bit first in a 32-bit accumulator and cuts the bytes into
// 254-byte data sub-blocks, and the string table, restarted with a clear
// code once all 4096 codes are spent.
//
// Which strings the table holds is fixed by the classic encoder's 5003-slot
// open-addressing table and its probe rule, which now and then stores a new
// string over the one with key 0 (index 0 after prefix code 0) and so
// forgets it; the codes written depend on that. This encoder gives the same
// bytes without walking those probes for every pixel:
//
//   - A classic slot that holds a key above 0 keeps it until the restart,
//     and a probe stops early only on key 0 or a free slot, so every key
//     other than 0 is found exactly when it has been stored; key 0 too, as
//     long as nothing has been stored over it. An exact map answers these
//     look-ups (the string map below, one probe as a rule).
//   - Key 0's first slot is 0. Probes from any other first slot h visit h,
//     2h, 3h, ... (mod 5003) and would reach slot 0 only after every other
//     slot, which never happens, since a free slot always exists. So key 0
//     can be lost only when it went elsewhere because slot 0 already held
//     another string, which the encoder notes as strings arrive.
//   - Only then does the encoder need to know which classic slots are
//     taken: it rebuilds that by placing the strings stored so far in code
//     order, and from then on until the restart places every new string by
//     the classic rule; a placement that lands on key 0's slot takes key 0
//     out of the string map.
#include "writers/lzw_encoder.h"

#include <cstring>

#include "driver/byte_sink.h"
#include "driver/services.h"

namespace rastrel {
namespace {

constexpr uint32_t max_codes = 4096; // 12-bit codes
constexpr int32_t block_size = 254;  // bytes per data sub-block

// ---- packer -----------------------------------------------------------------
//
// Codes enter the accumulator least significant bit first; whole bytes
// leave it for the block buffer, which becomes a 254-byte data sub-block
// whenever it is full. Taking the bytes as they complete rather than in
// pairs gives the same bytes and the same cuts: both fill the buffer in
// order and write it at 254 bytes.

struct Packer {
  uint32_t accumulator; // bits not yet in the block buffer, oldest lowest
  uint32_t bit_count;   // valid bits in the accumulator, 0..7 between codes
  int32_t fill;         // bytes in the block buffer, 0..253 between codes
};
Packer packer = {0, 0, 0};
// Two bytes of slack after the sub-block: every code stores three bytes,
// however many it completes (at most two), which saves a branch per code.
uint8_t block[block_size + 2];

void write_block(int32_t n) {
  put8(static_cast<uint8_t>(n));
  put_bytes(block, n);
}

// Writes the full sub-block and keeps the byte that went past it; gives
// the new fill.
int32_t write_full_block(int32_t fill) {
  write_block(block_size);
  const int32_t extra = fill - block_size; // 0 or 1
  if (extra > 0) block[0] = block[block_size];
  return extra;
}

// Appends the low n bits of code (n at most 12). Up to 7 + 12 bits are then
// pending: the three low bytes of the accumulator are stored and the fill
// advances over the complete ones.
inline void pack_code(Packer& p, uint32_t code, uint32_t n) {
  p.accumulator |= (code & ((1u << n) - 1u)) << p.bit_count;
  p.bit_count += n;
  block[p.fill] = static_cast<uint8_t>(p.accumulator);
  block[p.fill + 1] = static_cast<uint8_t>(p.accumulator >> 8);
  block[p.fill + 2] = static_cast<uint8_t>(p.accumulator >> 16);
  const uint32_t whole = p.bit_count >> 3;
  p.fill += static_cast<int32_t>(whole);
  p.accumulator >>= whole * 8;
  p.bit_count &= 7;
  if (p.fill >= block_size) p.fill = write_full_block(p.fill);
}

void flush_packer(Packer& p) {
  if (p.bit_count > 0) block[p.fill++] = static_cast<uint8_t>(p.accumulator);
  if (p.fill > 0) write_block(p.fill);
  p = {0, 0, 0};
}

// ---- string map -------------------------------------------------------------
//
// Open addressing with linear probing over 8192 entries, at most 3838 in use
// (47 %). The map names a string by its scrambled code, s = scramble(code):
// the entry of a string is tag << 12 | s, 0 when free, where tag = (index
// << 12 | s of the prefix) + 1. The first entry tried is s of the prefix
// XOR a spread of the index, which is all the arithmetic between one
// look-up and the next: the scrambling, done when a code is handed out,
// gives the scattering a hash would.
//
// Scrambling keeps 4095 in place, so the one tag that does not fit in 20
// bits is that of index 255 after code 4095, which is never stored (4095 is
// the last code; no string extends it before the restart), and looking it
// up finds nothing, as it should. A string taken out leaves the entry 1:
// not free, so that later strings stay reachable past it, and matching no
// tag. The 32 KiB array is static: it is one byte over what
// checked_far_alloc hands out.

constexpr uint32_t map_bits = 13;
constexpr uint32_t map_mask = (1u << map_bits) - 1u;
constexpr uint32_t removed_entry = 1;
alignas(64) uint32_t string_map[1u << map_bits];

// (code + 1) times an odd number, minus 1, modulo 4096: a permutation of
// the codes that sends consecutive codes far apart (2531 / 4096 is close to
// the golden section) and 4095 to itself. 971 is 2531's inverse.
constexpr uint32_t scramble(uint32_t code) { return ((code + 1u) * 2531u - 1u) & 0xFFFu; }
constexpr uint32_t unscramble(uint32_t s) { return ((s + 1u) * 971u - 1u) & 0xFFFu; }

constexpr bool scramble_is_a_permutation() {
  for (uint32_t code = 0; code < 4096; ++code)
    if (unscramble(scramble(code)) != code) return false;
  return scramble(4095) == 4095;
}
static_assert(scramble_is_a_permutation());

// Index bits for the first entry: a permutation of 0..255 moved to bits
// 5..12, so that the strings of one prefix start in distinct entries.
inline uint32_t index_spread(uint32_t index) { return (index * 0x9Du & 0xFFu) << 5; }

inline uint32_t map_tag(uint32_t index, uint32_t s) { return (index << 12 | s) + 1u; }

// Gives the entry from e on that holds the string tagged `tag` or the free
// entry where it belongs. At most 3838 entries of 8192 are ever filled
// between restarts, so a free one always ends the loop.
uint32_t map_probe(uint32_t e, uint32_t tag) {
  for (uint32_t n = 0; n <= map_mask; ++n) {
    const uint32_t v = string_map[e];
    if (v == 0 || v >> 12 == tag) break;
    e = (e + 1u) & map_mask;
  }
  return e;
}

// ---- classic table, when key 0 may be lost -----------------------------------

constexpr int32_t classic_slots = 5003; // prime: every probe sequence reaches every slot
constexpr uint32_t key0 = 0;            // index 0 after prefix code 0

// What the classic table's slot 0 holds since the last restart.
enum Slot0 : uint8_t { SLOT0_FREE, SLOT0_KEY0, SLOT0_OTHER };
Slot0 slot0 = SLOT0_FREE;

// Set from the moment key 0 is stored outside slot 0 until the restart;
// while it is set, `occupancy` mirrors the classic table.
bool tracking = false;

enum Occupant : uint8_t { OCC_FREE, OCC_KEY, OCC_KEY0 };
uint8_t* occupancy = nullptr; // classic_slots entries

// The key of each code of the current table, for rebuilding the occupancy.
// One entry more than there are codes: the row loop writes the entry of the
// next code for every index, also when no code is left.
uint32_t* code_keys = nullptr; // max_codes + 1 entries

inline uint32_t classic_home(uint32_t key) { return (key >> 12 << 4) ^ (key & 0xFFFu); } // 0..4095

// The classic slot where `key`, not in the table, is stored. The first probe
// counts a slot as taken when it holds any key; later probes only when it
// holds a key above 0, so they stop on key 0's slot as on a free one. The
// displacement is 5003 - h (1 from slot 0), so the probes visit h, 2h, ...
// and every slot before coming back; a free slot always exists.
int32_t classic_place(uint32_t key) {
  auto slot = static_cast<int32_t>(classic_home(key));
  if (occupancy[slot] == OCC_FREE) return slot;
  const int32_t d = slot == 0 ? 1 : classic_slots - slot;
  for (int32_t probe = 0; probe < classic_slots; ++probe) {
    slot -= d;
    if (slot < 0) slot += classic_slots;
    if (occupancy[slot] != OCC_KEY) break;
  }
  return slot;
}

// Stores `key` in the mirrored classic table; a string stored over key 0
// takes it out of the string map.
void classic_store(uint32_t key) {
  const int32_t slot = classic_place(key);
  if (occupancy[slot] == OCC_KEY0) {
    const uint32_t s0 = scramble(0);
    string_map[map_probe(s0 ^ index_spread(0), map_tag(0, s0))] = removed_entry;
  }
  occupancy[slot] = key == key0 ? OCC_KEY0 : OCC_KEY;
}

// Key 0 arrives while slot 0 holds another string: rebuild the classic
// table from the strings stored since the restart (key 0 is not among
// them: it would have taken slot 0), then mirror it from now on.
void start_tracking(uint32_t first_code, uint32_t next) {
  std::memset(occupancy, OCC_FREE, classic_slots);
  for (uint32_t code = first_code; code < next; ++code) classic_store(code_keys[code]);
  tracking = true;
}

// Notes the place of a new string in the classic table, as far as key 0's
// fate depends on it. Only strings whose classic first slot is 0 matter
// until tracking starts.
void note_classic(uint32_t key, uint32_t first_code, uint32_t next) {
  if (tracking) {
    classic_store(key);
  } else if (slot0 == SLOT0_FREE) {
    slot0 = key == key0 ? SLOT0_KEY0 : SLOT0_OTHER;
  } else if (key == key0 && slot0 == SLOT0_OTHER) {
    start_tracking(first_code, next);
    classic_store(key);
  }
}

// ---- encoder ----------------------------------------------------------------

// State between calls. The row loop works on a copy in locals and writes
// it back when the row ends or a rare case needs the general path.
struct Coder {
  uint32_t prefix;    // scrambled code of the string matched so far
  uint32_t next_code; // code of the next table entry, clear + 2..4096
  uint32_t code_size; // width of the codes written now, m + 1..12
};
Coder coder = {0, 6, 3};
bool started = false; // an index has been taken since the start
uint32_t clear_code = 4;

void reset_table(Coder& k) {
  std::memset(string_map, 0, sizeof string_map);
  slot0 = SLOT0_FREE;
  tracking = false;
  k.next_code = clear_code + 2;
  k.code_size = 0;
  for (uint32_t c = clear_code; c != 0; c >>= 1) ++k.code_size;
}

// The string k.prefix + c is new, and e is its free entry: writes the
// prefix's code, stores the string, and begins the next string with c.
// Rare cases first: every code spent (restart the table; the new string is
// not stored), and strings whose classic place matters to key 0.
inline void add_string(Coder& k, Packer& p, uint32_t c, uint32_t tag, uint32_t e) {
  const uint32_t code = unscramble(k.prefix);
  const uint32_t key = c << 12 | code;
  if (k.next_code == max_codes || tracking || classic_home(key) == 0) [[unlikely]] {
    pack_code(p, code, k.code_size);
    if (k.next_code == max_codes) {
      pack_code(p, clear_code, k.code_size);
      reset_table(k);
      k.prefix = scramble(c);
      return;
    }
    note_classic(key, clear_code + 2, k.next_code);
  } else {
    pack_code(p, code, k.code_size);
  }
  string_map[e] = tag << 12 | scramble(k.next_code);
  code_keys[k.next_code] = key;
  ++k.next_code;
  if (k.next_code > 1u << k.code_size) ++k.code_size;
  k.prefix = scramble(c);
}

// One index after the string k.prefix: takes the longer string when the
// table has it, else writes the prefix's code and adds the string.
inline void encode_index(Coder& k, Packer& p, uint32_t c) {
  const uint32_t tag = map_tag(c, k.prefix);
  uint32_t e = k.prefix ^ index_spread(c);
  uint32_t v = string_map[e];
  if (v >> 12 != tag) {
    if (v != 0) {
      e = map_probe((e + 1u) & map_mask, tag);
      v = string_map[e];
    }
    if (v >> 12 != tag) {
      add_string(k, p, c, tag, e);
      return;
    }
  }
  k.prefix = v & 0xFFFu;
}

} // namespace

void put_gif_code(uint16_t code, int16_t n) {
  if (n == 0) {
    packer = {0, 0, 0};
    return;
  }
  if (n < 0) {
    flush_packer(packer);
    return;
  }
  pack_code(packer, code, n > 12 ? 12u : static_cast<uint32_t>(n));
}

void reset_lzw_encoder() { reset_table(coder); }

void start_lzw_encoder(int m) {
  if (m < 2) m = 2;
  if (m > 8) m = 8;
  clear_code = 1u << m;
  if (code_keys == nullptr) {
    code_keys = static_cast<uint32_t*>(checked_far_alloc(static_cast<int16_t>((max_codes + 1) * sizeof(uint32_t))));
    occupancy = static_cast<uint8_t*>(checked_far_alloc(classic_slots));
  }
  put_gif_code(0, 0);
  reset_lzw_encoder();
  put_gif_code(static_cast<uint16_t>(clear_code), static_cast<int16_t>(coder.code_size));
  started = false;
}

// Indices are below the clear code (at most 255); taking the low byte
// keeps every key within 20 bits whatever the caller passes.
void put_gif_index(int index) {
  const auto c = static_cast<uint8_t>(index & 0xFF);
  put_gif_row(&c, 1);
}

// The state stays in locals for the row: the look-ups form one chain, each
// needing the string the one before it found.
void put_gif_row(const uint8_t* indices, int32_t n) {
  int32_t i = 0;
  if (!started && n > 0) {
    // The first index only begins the first string.
    coder.prefix = scramble(indices[i++]);
    started = true;
  }
  Coder k = coder;
  Packer p = packer;
  for (; i < n; ++i) encode_index(k, p, indices[i]);
  coder = k;
  packer = p;
}

void finish_gif() {
  if (started) pack_code(packer, unscramble(coder.prefix), coder.code_size);
  pack_code(packer, clear_code + 1, coder.code_size);
  flush_packer(packer);
  put8(0x00); // block terminator
  put8(0x3B); // trailer ';'
}

} // namespace rastrel
