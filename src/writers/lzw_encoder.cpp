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
//     another string: one whose first slot is 0 too, stored earlier since
//     the restart.
//   - Only then does the encoder need to know which classic slots are
//     taken: it rebuilds that by placing the strings stored so far in code
//     order, and from then on until the restart places every new string by
//     the classic rule; a placement that lands on key 0's slot takes key 0
//     out of the string map.
#include "writers/lzw_encoder.h"

#include <bit>
#include <cstring>

#include "core/byte_sink.h"
#include "core/services.h"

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
// Three bytes of slack after the sub-block: every code stores the four
// bytes of the accumulator, however many it completes (at most two), which
// saves a branch per code.
uint8_t block[block_size + 3];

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

inline void store_accumulator(uint32_t a, int32_t fill) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(block + fill, &a, 4);
  } else {
    for (int32_t i = 0; i < 4; ++i) block[fill + i] = static_cast<uint8_t>(a >> (8 * i));
  }
}

// Appends code, which fits in n bits (n at most 12). Up to 7 + 12 bits are
// then pending: the accumulator is stored and the fill advances over the
// complete bytes.
inline void pack_code(Packer& p, uint32_t code, uint32_t n) {
  p.accumulator |= code << p.bit_count;
  p.bit_count += n;
  store_accumulator(p.accumulator, p.fill);
  p.fill += static_cast<int32_t>(p.bit_count >> 3);
  p.accumulator >>= p.bit_count & ~7u;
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
// Open addressing with linear probing over 8192 entries, of which a table
// fills at most 4090 (4096 codes less the clear code + 2 for m = 2, the
// strings taken out included). A string's key is index << 12 | prefix code
// (20 bits); its entry is (key + 1) << 12 | its code, 0 when free. The one
// key whose key + 1 does not fit in 20 bits, index 255 after code 4095, is
// never stored (4095 is the last code; no string extends it before the
// restart), and looking it up finds nothing, as it should. A string taken
// out leaves the entry 1: not free, so that later strings stay reachable
// past it, and matching no key. The 32 KiB array is static: it is one byte
// over what checked_far_alloc hands out.

constexpr uint32_t map_bits = 13;
constexpr uint32_t map_mask = (1u << map_bits) - 1u;
constexpr uint32_t removed_entry = 1;
alignas(64) uint32_t string_map[1u << map_bits];

inline uint32_t map_tag(uint32_t key) { return key + 1u; }

// The first entry tried: the prefix code scattered by a multiplicative
// hash, XOR the index in the upper 8 bits.
inline uint32_t map_home(uint32_t index, uint32_t prefix) { return (prefix * 0x9E3779B1u) >> (32 - map_bits) ^ index << 5; }

// Gives the entry from e on that holds the string tagged `tag` or the free
// entry where it belongs. Fewer than half the entries are ever filled, so a
// free one always ends the loop.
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

// Key 0's fate in the current table: open until it is first stored, then
// safe (it took slot 0) or tracked.
enum Key0Fate : uint8_t { KEY0_OPEN, KEY0_SAFE, KEY0_TRACKED };
Key0Fate key0_fate = KEY0_OPEN;

// While key 0 is tracked, `occupancy` mirrors the classic table.
enum Occupant : uint8_t { OCC_FREE, OCC_KEY, OCC_KEY0 };
uint8_t* occupancy = nullptr; // classic_slots entries

// The key of each code's string since the restart, for rebuilding the
// classic table.
uint32_t* code_keys = nullptr; // max_codes entries

inline uint32_t classic_home(uint32_t key) { return (key >> 12 << 4) ^ (key & 0xFFFu); } // 0..4095

// The classic slot where `key`, not in the table, is stored. The first probe
// counts a slot as taken when it holds any key; later probes only when it
// holds a key above 0, so they stop on key 0's slot as on a free one. The
// displacement is 5003 - h, so from a first slot h above 0 the probes visit
// 2h, 3h, ... (mod 5003); from slot 0 it is 1 and they count down. Either
// way every slot comes before the first again, and a free slot always
// exists.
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
  if (occupancy[slot] == OCC_KEY0) string_map[map_probe(map_home(0, 0), map_tag(key0))] = removed_entry;
  occupancy[slot] = key == key0 ? OCC_KEY0 : OCC_KEY;
}

// Key 0 is stored for the first time since the restart, with code `next`.
// It takes classic slot 0 unless a string stored before it has, one whose
// first slot is 0 too. Then the classic table is rebuilt from the strings
// stored so far (key 0 is not among them) and followed from now on.
void decide_key0_fate(uint32_t first_code, uint32_t next) {
  key0_fate = KEY0_SAFE;
  for (uint32_t code = first_code; code < next; ++code)
    if (classic_home(code_keys[code]) == 0) key0_fate = KEY0_TRACKED;
  if (key0_fate == KEY0_SAFE) return;
  std::memset(occupancy, OCC_FREE, classic_slots);
  for (uint32_t code = first_code; code < next; ++code) classic_store(code_keys[code]);
  classic_store(key0);
}

// ---- encoder ----------------------------------------------------------------

struct Coder {
  uint32_t prefix;    // code of the string matched so far
  uint32_t next_code; // code of the next table entry, clear + 2..4096
  uint32_t code_size; // width of the codes written now, m + 1..12
};
Coder coder = {0, 6, 3};
bool started = false; // an index has been taken since the start
uint32_t clear_code = 4;

void reset_table(Coder& k) {
  std::memset(string_map, 0, sizeof string_map);
  key0_fate = KEY0_OPEN;
  k.next_code = clear_code + 2;
  k.code_size = 0;
  for (uint32_t c = clear_code; c != 0; c >>= 1) ++k.code_size;
}

// The string `key` (k.prefix + c) is new, and e is its free entry: writes
// the prefix's code, then restarts the table when every code is spent (the
// new string is not stored), or stores the string, following its classic
// place while key 0 depends on it. The next string begins with c.
void add_string(Coder& k, Packer& p, uint32_t key, uint32_t e) {
  pack_code(p, k.prefix, k.code_size);
  k.prefix = key >> 12;
  if (k.next_code == max_codes) {
    pack_code(p, clear_code, k.code_size);
    reset_table(k);
    return;
  }
  string_map[e] = map_tag(key) << 12 | k.next_code;
  code_keys[k.next_code] = key;
  if (key0_fate == KEY0_TRACKED) {
    classic_store(key);
  } else if (key == key0 && key0_fate == KEY0_OPEN) {
    decide_key0_fate(clear_code + 2, k.next_code);
  }
  ++k.next_code;
  if (k.next_code > 1u << k.code_size) ++k.code_size;
}

// One index after the string k.prefix: takes the longer string when the
// table has it, else adds it.
inline void encode_index(Coder& k, Packer& p, uint32_t c) {
  const uint32_t key = c << 12 | k.prefix;
  const uint32_t tag = map_tag(key);
  uint32_t e = map_home(c, k.prefix);
  uint32_t v = string_map[e];
  if ((v != 0) & (v >> 12 != tag)) {
    e = map_probe((e + 1u) & map_mask, tag);
    v = string_map[e];
  }
  if (v >> 12 == tag) {
    k.prefix = v & 0xFFFu;
    return;
  }
  add_string(k, p, key, e);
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
  const uint32_t width = n > 12 ? 12u : static_cast<uint32_t>(n);
  pack_code(packer, code & ((1u << width) - 1u), width);
}

void reset_lzw_encoder() { reset_table(coder); }

void start_lzw_encoder(int m) {
  if (m < 2) m = 2;
  if (m > 8) m = 8;
  clear_code = 1u << m;
  if (code_keys == nullptr) {
    code_keys = static_cast<uint32_t*>(checked_far_alloc(static_cast<int16_t>(max_codes * sizeof(uint32_t))));
    occupancy = static_cast<uint8_t*>(checked_far_alloc(classic_slots));
  }
  put_gif_code(0, 0);
  reset_lzw_encoder();
  put_gif_code(static_cast<uint16_t>(clear_code), static_cast<int16_t>(coder.code_size));
  started = false;
}

// The state stays in locals for the row: the look-ups form one chain, each
// needing the code the one before it found.
void put_gif_row(const uint8_t* indices, int32_t n) {
  int32_t i = 0;
  if (!started && n > 0) {
    // The first index only begins the first string.
    coder.prefix = indices[i++];
    started = true;
  }
  Coder k = coder;
  Packer p = packer;
  for (; i < n; ++i) encode_index(k, p, indices[i]);
  coder = k;
  packer = p;
}

void finish_gif() {
  if (started) pack_code(packer, coder.prefix, coder.code_size);
  pack_code(packer, clear_code + 1, coder.code_size);
  flush_packer(packer);
  put8(0x00); // block terminator
  put8(0x3B); // trailer ';'
}

} // namespace rastrel
