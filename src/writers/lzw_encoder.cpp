// SPDX-License-Identifier: MIT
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
//     look-ups (the string map below).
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
//     out of the string map. Whether key 0 is in the map matters only to a
//     look-up of key 0 itself (to every other look-up an entry taken out
//     is as taken as key 0's), so the placements wait: the strings stored
//     since the last look-up of key 0 are placed in bulk just before the
//     next one (or before a full table, where any look-up may be key 0's).
//
// Speed: each index needs the string that the one before it found, so the
// look-ups form one chain, and whether one finds its string follows the
// image (on a photo about half do), so a branch on it is mispredicted about
// every third index. The main loop therefore has no branch on the outcome:
// every index does the work of a new string (the store goes to a spare
// entry when there is none), and the chain is a load, an XOR, a compare
// and a conditional move. Its hash is one XOR because the map works with
// scrambled codes (below); the codes themselves are packed in bulk from the
// list of the strings stored, away from the chain. Where most indices find
// their string (flat areas, two levels), the outcome is predictable and a
// loop that branches on it is faster; each row takes the loop that suits
// the row before it. With at most 32 indices (minimum code size 2 to 5) a
// table with a row of entries for each prefix code takes the place of the
// string map: the chain is then a load and an XOR, and no loop branches on
// the outcome.
#include "writers/lzw_encoder.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "core/byte_order.h"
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
// Seven bytes of slack after the sub-block: every step stores the whole
// accumulator (four bytes, or eight when four codes are packed at once),
// however many bytes it completes, which saves a branch per code.
uint8_t block[block_size + 7];

void write_block(int32_t n) {
  put8(static_cast<uint8_t>(n));
  put_bytes(block, n);
}

// Writes the full sub-block and keeps the bytes that went past it; gives
// the new fill.
int32_t write_full_block(int32_t fill) {
  write_block(block_size);
  const int32_t extra = fill - block_size; // 0 to 5
  for (int32_t i = 0; i < extra; ++i) block[i] = block[block_size + i];
  return extra;
}

// Stores the bytes of `a`, lowest first, from block[fill] on.
template <typename Word> inline void store_accumulator(Word a, int32_t fill) { store_le(block + fill, a); }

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

// ---- scrambled codes --------------------------------------------------------
//
// The string map holds each code in a scrambled form y, a bijection of
// 0..4095 that sends consecutive codes far apart, so that y XOR a value of
// the index makes a good first entry at the cost of one XOR on the chain.
// A string's key is index << 12 | y of its prefix. The codes written are
// unscrambled when they are packed. Code 4095 keeps y = 4095, which makes
// index 255 after code 4095 the one key whose key + 1 needs 21 bits (see
// the full table below).

constexpr uint32_t scramble_k = 0x9B1;     // odd, so invertible modulo 4096
constexpr uint32_t scramble_k_inv = 0xF51; // its inverse modulo 4096
static_assert(scramble_k * scramble_k_inv % 4096 == 1);

constexpr uint32_t scramble(uint32_t code) { return ((code + 1u) * scramble_k - 1u) & 0xFFFu; }
constexpr uint32_t unscramble(uint32_t y) { return ((y + 1u) * scramble_k_inv - 1u) & 0xFFFu; }
static_assert(scramble(max_codes - 1) == max_codes - 1 && unscramble(scramble(1234)) == 1234);

// ---- string map -------------------------------------------------------------
//
// Open addressing with linear probing over a ring of 8193 entries, of which
// a table fills at most 4090 (4096 codes less the clear code + 2 for m = 2,
// the strings taken out included). A string's entry is its tag, key + 1,
// shifted left by 12, OR the scrambled code of the string; 0 is free. A
// string taken out leaves the entry 1: not free, so that later strings stay
// reachable past it, and matching no tag. First entries lie in 0..8191, so
// the entry after the first never wraps. One more entry past the ring
// takes the stores of look-ups that found their string. The 32 KiB array
// is static: it is over what checked_far_alloc hands out.

constexpr uint32_t map_slots = 8193;
constexpr uint32_t spare_entry = map_slots; // written, never read
constexpr uint32_t removed_entry = 1;
alignas(64) uint32_t string_map[map_slots + 1];

// What each index contributes: its part of the tag ((index << 24) + (1 <<
// 12), to which y << 12 is added), the value that y is XORed with for the
// first entry (the index scattered over 13 bits by a multiplicative hash),
// and y of the string of the index alone.
struct IndexTables {
  uint32_t tag[256];
  uint16_t home[256];
  uint16_t single[256];
};
constexpr IndexTables make_index_tables() {
  IndexTables t{};
  for (uint32_t c = 0; c < 256; ++c) {
    t.tag[c] = (c << 24) + (1u << 12);
    t.home[c] = static_cast<uint16_t>((c * 0x9E3779B1u) >> 19);
    t.single[c] = static_cast<uint16_t>(scramble(c));
  }
  return t;
}
constexpr IndexTables index_tables = make_index_tables();

// y of every code, for the entries of new strings.
struct ScrambledCodes {
  uint16_t y[max_codes];
};
constexpr ScrambledCodes make_scrambled_codes() {
  ScrambledCodes t{};
  for (uint32_t code = 0; code < max_codes; ++code) t.y[code] = static_cast<uint16_t>(scramble(code));
  return t;
}
constexpr ScrambledCodes scrambled_codes = make_scrambled_codes();

inline uint32_t map_home(uint32_t index, uint32_t y) { return y ^ index_tables.home[index]; }

// Gives the entry from e on (around the ring) that holds the string tagged
// `tag` (key + 1, up to 21 bits) or the free entry where it belongs. Fewer
// than half the entries are ever filled, so a free one always ends the
// loop.
uint32_t map_probe(uint32_t e, uint32_t tag) {
  for (uint32_t n = 0; n < map_slots; ++n) {
    const uint32_t v = string_map[e];
    if (v == 0 || v >> 12 == tag) break;
    e = e == map_slots - 1 ? 0 : e + 1;
  }
  return e;
}

// ---- child table, for at most 32 indices -----------------------------------
//
// With few indices (a minimum code size of 2 to 5) the strings are kept in
// a table with a row for each prefix code and an entry for each index: no
// hash, no probe, and one load on the chain. The rows go by the plain
// codes, so that strings stored close together in time, which tend to be
// looked up close together too, share cache lines. An entry holds 0 when no
// string has that prefix and index, else the code of the string XOR the
// index, shifted left by Shift, so that the XOR with the index shifted
// gives the next prefix's row whether the string was found or not (the code
// of an index alone is the index); the XOR with that OR the next index
// gives the next entry straight away. With 32 entries a row the shifted
// code would need 17 bits: there the entries hold the code XOR the index
// unshifted. A string's row is emptied when it is stored, the rows of the
// indices alone when the table restarts. One more row past the table takes
// the stores of look-ups that found their string. At 32 entries a row the table
// is 256 KiB; with 64 it would outgrow the second-level cache and lose to
// the string map.

constexpr uint32_t child_shift_limit = 5; // 32 entries a row at most
alignas(64) uint16_t child_table[(max_codes + 1) << child_shift_limit];

// 0 (the string map) or the log2 of the entries in a row of the child table.
uint32_t child_shift = 0;

// The entry of the string of prefix code `code` and `index` is code <<
// Shift | index.

// Entries are shifted when the shifted codes fit in 16 bits.
template <uint32_t Shift> constexpr bool shifted_entries = Shift < child_shift_limit;
static_assert((max_codes - 1u) << (child_shift_limit - 1u) <= 0xFFFFu);

// The value stored for the string of code `code` ending in `index`.
template <uint32_t Shift> inline uint16_t child_value(uint32_t code, uint32_t index) {
  if constexpr (shifted_entries<Shift>)
    return static_cast<uint16_t>((code ^ index) << Shift);
  else
    return static_cast<uint16_t>(code ^ index);
}

// The row of the next prefix after entry value v of `index` (0: not found).
template <uint32_t Shift> inline uint32_t child_next_row(uint32_t v, uint32_t index) {
  if constexpr (shifted_entries<Shift>)
    return v ^ (index << Shift);
  else
    return (v ^ index) << Shift;
}

// The next entry to look up: that row, at index `then`.
template <uint32_t Shift> inline uint32_t child_next_entry(uint32_t v, uint32_t index, uint32_t then) {
  if constexpr (shifted_entries<Shift>)
    return v ^ ((index << Shift) | then); // one XOR on the chain
  else
    return ((v ^ index) << Shift) | then;
}
template <uint32_t Shift> constexpr uint32_t child_spare = max_codes << Shift;

// Empties the row of the string with code `code`.
template <uint32_t Shift> inline void empty_child_row(uint32_t code) {
  uint16_t* row = child_table + (code << Shift);
  for (uint32_t i = 0; i < (1u << Shift); ++i) row[i] = 0;
}

// The key of a tag as the entries hold it (shifted), the prefix code of its
// string, and the classic key (index << 12 | prefix code).
inline uint32_t tag_key(uint32_t tag) { return (tag >> 12) - 1u; }
inline uint32_t tag_prefix_code(uint32_t tag) { return ((tag >> 12) * scramble_k_inv - 1u) & 0xFFFu; }
inline uint32_t tag_classic_key(uint32_t tag) { return (tag_key(tag) >> 12) << 12 | tag_prefix_code(tag); }

// The child table's loops note a string by its entry instead (prefix code
// << Shift | index); Shift 0 means a tag of the string map.
template <uint32_t Shift> inline uint32_t noted_prefix_code(uint32_t t) {
  if constexpr (Shift == 0)
    return tag_prefix_code(t);
  else
    return t >> Shift;
}
template <uint32_t Shift> inline uint32_t noted_classic_key(uint32_t t) {
  if constexpr (Shift == 0)
    return tag_classic_key(t);
  else
    return (t & ((1u << Shift) - 1u)) << 12 | t >> Shift;
}

// ---- choices without a branch ----------------------------------------------
//
// These helpers choose without a branch. On x86-64 they are written
// out, because the compiler turns the plain forms back into branches on the
// outcome of the look-up; a build with RASTREL_NO_INLINE_ASM (the CMake
// option RASTREL_PLAIN_C) takes the plain forms there too.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(RASTREL_NO_INLINE_ASM)
#define RASTREL_LZW_ASM 1
#else
#define RASTREL_LZW_ASM 0
#endif

// x when x < 4096 (its entry matched), else other; `found` becomes all ones
// when it matched, else 0.
inline uint32_t matched_or(uint32_t x, uint32_t other, uint32_t& found) {
#if RASTREL_LZW_ASM
  uint32_t m;
  __asm__("cmp $4096, %2\n\tcmovb %2, %0\n\tsbb %1, %1" : "+r"(other), "=r"(m) : "r"(x) : "cc");
  found = m;
  return other;
#else
  found = x < 4096 ? 0xFFFFFFFFu : 0u;
  return x < 4096 ? x : other;
#endif
}

// a when m is not 0, else b.
inline size_t pick(uint32_t m, size_t a, size_t b) {
#if RASTREL_LZW_ASM
  __asm__("test %1, %1\n\tcmovne %2, %0" : "+r"(b) : "r"(m), "r"(a) : "cc");
  return b;
#else
  return m != 0 ? a : b;
#endif
}

// The smaller of a and b.
inline uint32_t smaller(uint32_t a, uint32_t b) {
#if RASTREL_LZW_ASM
  __asm__("cmp %1, %0\n\tcmova %1, %0" : "+r"(a) : "r"(b) : "cc");
  return a;
#else
  return a < b ? a : b;
#endif
}

// ---- classic table, when key 0 may be lost -----------------------------------

constexpr int32_t classic_slots = 5003;  // prime: every probe sequence reaches every slot
constexpr uint32_t key0 = 0;             // index 0 after prefix code 0
constexpr uint32_t key0_y = scramble(0); // the same key in the string map

// Key 0's fate in the current table: open until it is first stored, then
// safe (it took slot 0) or tracked.
enum Key0Fate : uint8_t { KEY0_OPEN, KEY0_SAFE, KEY0_TRACKED };
Key0Fate key0_fate = KEY0_OPEN;

// While key 0 is tracked, `occupancy` mirrors the classic table as it was
// when the strings of codes below `classic_placed` were stored.
enum Occupant : uint8_t { OCC_FREE, OCC_KEY, OCC_KEY0 };
// Each slot's occupant is held five times, at slot + j x 5003 for j = 0 to
// 4, so that the four probes after a slot (each less than 5003 on) read it
// without being brought back below 5003.
constexpr uint32_t occupancy_copies = 5;
uint8_t* occupancy = nullptr; // occupancy_copies x classic_slots entries

inline void set_occupant(uint32_t slot, Occupant o) {
  for (uint32_t j = 0; j < occupancy_copies; ++j) occupancy[slot + j * classic_slots] = o;
}
uint32_t classic_placed = 0;

// The tag of each code's string since the restart, shifted as in the
// entries (or its child table entry), for rebuilding the classic table and
// for packing: the prefix code written when the string was stored is part
// of it.
uint32_t* code_tags = nullptr; // max_codes entries

inline uint32_t classic_home(uint32_t key) { return (key >> 12 << 4) ^ (key & 0xFFFu); } // 0..4095

// The classic slot where `key`, not in the table, is stored. The first probe
// counts a slot as taken when it holds any key; later probes only when it
// holds a key above 0, so they stop on key 0's slot as on a free one. The
// displacement is 5003 - h, so from a first slot h above 0 the probes visit
// 2h, 3h, ... (mod 5003); from slot 0 it is 1 and they count down. Either
// way every slot comes before the first again, and a free slot always
// exists.
//
// A slot that holds a key above 0 keeps it until the restart, and a slot
// once taken never becomes free, so every probe up to where the last
// string from the same first slot went still finds its slot taken: the
// next walk from there starts on from that slot (`walk_end`), unless it is
// key 0's. Whether a
// probe finds its slot taken follows the table's fill and is predicted
// badly, so four probes are loaded together and the slot is chosen among
// them without a branch.
uint16_t* walk_end = nullptr; // max_codes entries, by first slot

// Marks a first slot that no string has been placed from yet; the rest is
// the slot one probe before the first (0 for a first slot above 0, 1 for 0).
constexpr uint16_t unwalked = 0x8000;

void clear_walk_ends() {
  for (uint32_t h = 0; h < max_codes; ++h) walk_end[h] = unwalked;
  walk_end[0] = unwalked | 1u;
}

// Where a string goes: the slot, and whether key 0 held it.
struct Placement {
  uint32_t slot;
  bool over_key0;
};

inline Placement classic_place(uint32_t key) {
  const uint32_t h = classic_home(key);
  const uint32_t step = h == 0 ? classic_slots - 1 : h; // one probe on, modulo 5003
  const uint32_t from = walk_end[h];
  // Only the first probe from a first slot not yet walked stops on free
  // slots alone.
  uint32_t first_probe = from >> 15;
  uint32_t slot = from & 0x7FFFu;
  const uint32_t step3 = 3 * step;
  uint32_t occupant = OCC_FREE;
  for (int32_t probe = 0; probe < classic_slots; probe += 4) {
    const uint8_t* o = occupancy + slot;
    const uint32_t o1 = o[step];
    const uint32_t o2 = o[2 * step];
    const uint32_t o3 = o[step3];
    const uint32_t o4 = o[4 * step];
    const uint32_t open1 = (o1 != OCC_KEY) & ((o1 != OCC_KEY0) | (first_probe ^ 1u));
    const uint32_t open2 = o2 != OCC_KEY;
    const uint32_t open3 = o3 != OCC_KEY;
    const uint32_t open4 = o4 != OCC_KEY;
    if (__builtin_expect((open1 | open2 | open3 | open4) != 0, 1)) {
      slot += static_cast<uint32_t>(pick(open1, step, pick(open2, 2 * step, pick(open3, step3, 4 * step))));
      slot %= static_cast<uint32_t>(classic_slots);
      occupant = static_cast<uint32_t>(pick(open1, o1, pick(open2, o2, pick(open3, o3, o4))));
      break;
    }
    slot = (slot + 4 * step) % static_cast<uint32_t>(classic_slots);
    first_probe = 0;
  }
  // Key 0's slot stays open to later probes: a walk from its first slot
  // must still stop there.
  if (key != key0) walk_end[h] = static_cast<uint16_t>(slot);
  return {slot, occupant == OCC_KEY0};
}

// Stores `key` in the mirrored classic table; a string stored over key 0
// takes it out of the string map.
inline void classic_store(uint32_t key) {
  const Placement at = classic_place(key);
  if (at.over_key0) {
    if (child_shift != 0)
      child_table[0] = 0; // the entry of index 0 after code 0
    else
      string_map[map_probe(map_home(0, key0_y), key0_y + 1u)] = removed_entry;
  }
  set_occupant(at.slot, key == key0 ? OCC_KEY0 : OCC_KEY);
}

// Key 0 has been stored for the first time since the restart, with code
// `code`. It took classic slot 0 unless a string stored before it had, one
// whose first slot is 0 too. Then the classic table is rebuilt from the
// strings stored before it and followed from now on.
template <uint32_t Shift> void decide_key0_fate(uint32_t first_code, uint32_t code) {
  key0_fate = KEY0_SAFE;
  for (uint32_t c = first_code; c < code; ++c)
    if (classic_home(noted_classic_key<Shift>(code_tags[c])) == 0) key0_fate = KEY0_TRACKED;
  if (key0_fate == KEY0_SAFE) return;
  std::memset(occupancy, OCC_FREE, occupancy_copies * classic_slots);
  clear_walk_ends();
  for (uint32_t c = first_code; c < code; ++c) classic_store(noted_classic_key<Shift>(code_tags[c]));
  classic_store(key0);
  classic_placed = code + 1;
}

// Places the strings stored since the last placement, up to code `next`,
// in the mirrored classic table, in code order.
template <uint32_t Shift> void place_stored_strings(uint32_t next) {
  for (uint32_t c = classic_placed; c < next; ++c) classic_store(noted_classic_key<Shift>(code_tags[c]));
  classic_placed = next;
}

// ---- encoder ----------------------------------------------------------------

struct Coder {
  uint32_t prefix;    // scrambled code of the string matched so far
  uint32_t next_code; // code of the next table entry, clear + 2..4096
  uint32_t code_size; // width of the codes written now, m + 1..12
  uint32_t packed;    // the prefix codes of the strings below it are packed
  bool steady;        // the last row added few strings
};
Coder coder = {0, 6, 3, 6, false};
bool started = false; // an index has been taken since the start
uint32_t clear_code = 4;

void reset_table(Coder& k) {
  if (child_shift == 0) {
    std::memset(string_map, 0, map_slots * sizeof string_map[0]);
  } else {
    for (uint32_t c = 0; c < clear_code; ++c)
      std::memset(child_table + (c << child_shift), 0, sizeof child_table[0] << child_shift);
  }
  key0_fate = KEY0_OPEN;
  k.next_code = clear_code + 2;
  k.packed = k.next_code;
  k.code_size = 0;
  for (uint32_t c = clear_code; c != 0; c >>= 1) ++k.code_size;
}

// The loops stop before a look-up of key 0 while it is open (its first
// store decides its fate) or tracked (the stored strings are placed first);
// the string map's loops are told key 0's tag, or one that no string has.
constexpr uint32_t key0_tag = (key0_y + 1u) << 12;
constexpr uint32_t no_tag = 0xFFFFFFFFu;

// The fast loop ends once next code passes this: at a wider code, or when
// the last code has been given (a full table takes another loop).
inline uint32_t last_code_at(uint32_t code_size) { return code_size < 12 ? 1u << code_size : max_codes - 1; }

// Packs the prefix codes of the strings from k.packed up to next code, all
// of the current width: four at a time in a 64-bit accumulator (with the 7
// bits pending, 55 bits at most), then the rest one by one.
template <uint32_t Shift> void pack_stored(Coder& k, Packer& p) {
  const uint32_t n = k.code_size;
  const uint32_t* t = code_tags + k.packed;
  const uint32_t* const end = code_tags + k.next_code;
  uint64_t acc = p.accumulator;
  uint32_t bits = p.bit_count;
  int32_t fill = p.fill;
  for (; end - t >= 4; t += 4) {
    acc |= (uint64_t{noted_prefix_code<Shift>(t[0])} | uint64_t{noted_prefix_code<Shift>(t[1])} << n |
            uint64_t{noted_prefix_code<Shift>(t[2])} << 2 * n | uint64_t{noted_prefix_code<Shift>(t[3])} << 3 * n)
           << bits;
    bits += 4 * n;
    store_accumulator(acc, fill);
    fill += static_cast<int32_t>(bits >> 3);
    acc >>= bits & ~7u;
    bits &= 7;
    if (fill >= block_size) fill = write_full_block(fill);
  }
  Packer q = {static_cast<uint32_t>(acc), bits, fill};
  for (; t != end; ++t) pack_code(q, noted_prefix_code<Shift>(*t), n);
  k.packed = k.next_code;
  p = q;
}

// Notes the tag where the next new string's goes, in case the look-up of
// `tag` found none, and advances next code by 1 + found (0 or 1); true once
// next code passes `last`.
inline bool note_string(uint32_t& next, uint32_t tag, uint32_t found, uint32_t last) {
  code_tags[next] = tag;
  next += 1u + found;
  return next > last;
}

// The loops below start on a cache line of their own: their speed varies
// by a few percent with where they fall among the lines.
#if defined(__GNUC__)
#define RASTREL_LOOP_ALIGN __attribute__((aligned(64)))
#else
#define RASTREL_LOOP_ALIGN
#endif

// Encodes indices from s on until `end`, until next code passes `last`, or
// up to a look-up of the string tagged `stop`; gives where it stopped. Each
// index looks at its first entry and the one after it; only when both hold
// other strings does it walk on.
RASTREL_LOOP_ALIGN const uint8_t* encode_run(Coder& k, const uint8_t* s, const uint8_t* end, uint32_t last, uint32_t stop) {
  uint32_t y = k.prefix;
  uint32_t next = k.next_code;
  while (s != end) {
    const uint32_t c = *s;
    const size_t e = map_home(c, y);
    const uint32_t tag = index_tables.tag[c] + (y << 12); // below 2^32: y is not 4095 here
    if (__builtin_expect(tag == stop, 0)) break;
    ++s;
    const uint32_t v0 = string_map[e];
    const uint32_t v1 = string_map[e + 1];
    uint32_t found0, found1;
    y = matched_or(v0 ^ tag, matched_or(v1 ^ tag, index_tables.single[c], found1), found0);
    uint32_t found = found0 | found1;
    size_t slot = e + (v0 != 0 ? 1u : 0u); // the free one, when one is
    // The smaller entry is above 0 only when both are taken, and nothing
    // is above `found` once one matched.
    if (__builtin_expect(smaller(v0, v1) > found, 0)) {
      // Neither matched nor free: the string lies further on, or is new
      // and goes to the first free entry there.
      slot = map_probe(e + 1 == map_slots - 1 ? 0 : static_cast<uint32_t>(e) + 2, tag >> 12);
      const uint32_t v = string_map[slot];
      found = v != 0 ? 0xFFFFFFFFu : 0u;
      y = v != 0 ? v & 0xFFFu : index_tables.single[c];
    }
    // A string found stores into the spare entry.
    string_map[pick(found, spare_entry, slot)] = tag | scrambled_codes.y[next];
    if (__builtin_expect(note_string(next, tag, found, last), 0)) break;
  }
  k.prefix = y;
  k.next_code = next;
  return s;
}

// The same for rows where most indices find their string (flat areas, two
// levels): there a branch on the outcome is predicted well and costs less
// than doing a new string's work for every index.
RASTREL_LOOP_ALIGN const uint8_t* encode_run_steady(Coder& k, const uint8_t* s, const uint8_t* end, uint32_t last, uint32_t stop) {
  uint32_t y = k.prefix;
  uint32_t next = k.next_code;
  while (s != end) {
    const uint32_t c = *s;
    const uint32_t e = map_home(c, y);
    const uint32_t tag = index_tables.tag[c] + (y << 12); // below 2^32: y is not 4095 here
    if (__builtin_expect(tag == stop, 0)) break;
    ++s;
    uint32_t v = string_map[e];
    if ((v ^ tag) < 4096) {
      y = v ^ tag;
      continue;
    }
    uint32_t slot = e;
    if (v != 0) {
      slot = map_probe(e + 1, tag >> 12);
      v = string_map[slot];
      if (v != 0) {
        y = v & 0xFFFu;
        continue;
      }
    }
    string_map[slot] = tag | scrambled_codes.y[next];
    code_tags[next] = tag;
    ++next;
    y = index_tables.single[c];
    if (__builtin_expect(next > last, 0)) break;
  }
  k.prefix = y;
  k.next_code = next;
  return s;
}

// The loop for the row.
const uint8_t* encode_run_any(Coder& k, const uint8_t* s, const uint8_t* end, uint32_t last, uint32_t stop) {
  return k.steady ? encode_run_steady(k, s, end, last, stop) : encode_run(k, s, end, last, stop);
}

// With every code given, an index that finds no string writes the prefix,
// then the clear code, and the table restarts; gives the new prefix, the
// string of that index alone.
uint32_t restart_table(Coder& k, Packer& p, uint32_t y, uint32_t c) {
  pack_code(p, unscramble(y), k.code_size);
  pack_code(p, clear_code, k.code_size);
  reset_table(k);
  return index_tables.single[c];
}

// The loop with every code given; it stops before a look-up of key 0 when
// `at_key0`. Index 255 after code 4095 (y 4095) can be looked up only
// here, where the tag is compared in full.
const uint8_t* encode_full_table(Coder& k, Packer& p, const uint8_t* s, const uint8_t* end, bool at_key0) {
  uint32_t y = k.prefix;
  while (s != end) {
    if (at_key0 && *s == 0 && y == key0_y) break;
    const uint32_t c = *s++;
    const uint32_t tag = (c << 12 | y) + 1u;
    const uint32_t v = string_map[map_probe(map_home(c, y), tag)];
    if (v >> 12 == tag) {
      y = v & 0xFFFu;
      continue;
    }
    y = restart_table(k, p, y, c);
    break;
  }
  k.prefix = y;
  return s;
}

// The loop over the child table: the chain is a load and an XOR. Every
// index does the work of a new string, as in encode_run. The loop keeps
// the entry to look up next; the coder keeps the scrambled prefix code.
// Key 0's entry is entry 0, so `stop` is 0 or no_tag.
template <uint32_t Shift>
RASTREL_LOOP_ALIGN const uint8_t* encode_run_child(Coder& k, const uint8_t* s, const uint8_t* end, uint32_t last, uint32_t stop) {
  uint32_t row = unscramble(k.prefix) << Shift;
  uint32_t next = k.next_code;
  if (s != end) {
    uint32_t e = row | *s;
    while (true) {
      if (__builtin_expect(e == stop, 0)) {
        row = e & ~((1u << Shift) - 1u);
        break;
      }
      const uint32_t c = *s++;
      const uint32_t v = child_table[e];
      const uint32_t found = v != 0 ? 0xFFFFFFFFu : 0u;
      child_table[pick(found, child_spare<Shift>, e)] = child_value<Shift>(next, c);
      empty_child_row<Shift>(next);
      if (__builtin_expect(note_string(next, e, found, last), 0) || s == end) {
        row = child_next_row<Shift>(v, c);
        break;
      }
      e = child_next_entry<Shift>(v, c, *s);
    }
  }
  k.prefix = scrambled_codes.y[row >> Shift];
  k.next_code = next;
  return s;
}

// The same over the child table.
template <uint32_t Shift>
const uint8_t* encode_full_table_child(Coder& k, Packer& p, const uint8_t* s, const uint8_t* end, bool at_key0) {
  uint32_t row = unscramble(k.prefix) << Shift;
  while (s != end) {
    if (at_key0 && (row | *s) == 0) break;
    const uint32_t c = *s++;
    const uint32_t v = child_table[row | c];
    if (v != 0) {
      row = child_next_row<Shift>(v, c);
      continue;
    }
    k.prefix = restart_table(k, p, scrambled_codes.y[row >> Shift], c);
    return s;
  }
  k.prefix = scrambled_codes.y[row >> Shift];
  return s;
}

// How the strings are kept: the string map (Shift 0) or the child table.
template <uint32_t Shift> struct Strings {
  // Stops before a look-up of key 0 when `at_key0`.
  static const uint8_t* run(Coder& k, const uint8_t* s, const uint8_t* end, uint32_t last, bool at_key0) {
    if constexpr (Shift == 0)
      return encode_run_any(k, s, end, last, at_key0 ? key0_tag : no_tag);
    else
      return encode_run_child<Shift>(k, s, end, last, at_key0 ? 0u : no_tag);
  }
  static const uint8_t* full_table(Coder& k, Packer& p, const uint8_t* s, const uint8_t* end, bool at_key0) {
    if constexpr (Shift == 0)
      return encode_full_table(k, p, s, end, at_key0);
    else
      return encode_full_table_child<Shift>(k, p, s, end, at_key0);
  }
};

template <uint32_t Shift>
void encode_span(Coder& k, Packer& p, const uint8_t* s, const uint8_t* end) {
  const auto pixels = static_cast<uint32_t>(end - s);
  uint32_t added = 0; // strings stored
  while (s != end) {
    if (k.next_code == max_codes) {
      // No more strings are stored, and every string found has a code
      // above the indices, so the prefix is code 0 only if the last string
      // stored ended in index 0: key 0 is looked up at most once, first,
      // before the table restarts. The strings not yet placed wait for that
      // look-up, and are never placed if it does not come.
      const bool unplaced = key0_fate == KEY0_TRACKED && classic_placed < max_codes;
      s = Strings<Shift>::full_table(k, p, s, end, unplaced);
      if (unplaced && s != end && k.next_code == max_codes) place_stored_strings<Shift>(max_codes);
      continue;
    }
    const uint32_t first = k.next_code;
    const uint32_t last = last_code_at(k.code_size);
    s = Strings<Shift>::run(k, s, end, last, key0_fate != KEY0_SAFE);
    if (s != end && k.next_code <= last && *s == 0 && k.prefix == key0_y) {
      // Stopped before a look-up of key 0, which goes alone, after the
      // placements it depends on; its first store decides its fate.
      if (key0_fate == KEY0_TRACKED) place_stored_strings<Shift>(k.next_code);
      const uint32_t before = k.next_code;
      s = Strings<Shift>::run(k, s, s + 1, last, false);
      if (key0_fate == KEY0_OPEN && k.next_code > before) decide_key0_fate<Shift>(clear_code + 2, before);
    }
    added += k.next_code - first;
    if (k.next_code > last) {
      // Codes after the entry numbered 2^(code size) are one bit wider.
      pack_stored<Shift>(k, p);
      if (k.code_size < 12) ++k.code_size;
    }
  }
  pack_stored<Shift>(k, p);
  // A row (not a single index) that added fewer than one string in eight
  // indices makes the next one take the branching loop.
  if (pixels >= 64) k.steady = added * 8 < pixels;
}

} // namespace

void start_lzw_encoder(int m) {
  if (m < 2) m = 2;
  if (m > 8) m = 8;
  clear_code = 1u << m;
  child_shift = m <= static_cast<int>(child_shift_limit) ? static_cast<uint32_t>(m) : 0u;
  if (code_tags == nullptr) {
    code_tags = static_cast<uint32_t*>(checked_far_alloc(static_cast<int16_t>(max_codes * sizeof(uint32_t))));
    occupancy = static_cast<uint8_t*>(checked_far_alloc(static_cast<int16_t>(occupancy_copies * classic_slots)));
    walk_end = static_cast<uint16_t*>(checked_far_alloc(static_cast<int16_t>(max_codes * sizeof(uint16_t))));
  }
  packer = {0, 0, 0};
  coder.steady = false;
  reset_table(coder);
  pack_code(packer, clear_code, coder.code_size);
  started = false;
}

// The state stays in locals for the row.
void put_gif_row(const uint8_t* indices, int32_t n) {
  int32_t i = 0;
  if (!started && n > 0) {
    // The first index only begins the first string.
    coder.prefix = index_tables.single[indices[i++]];
    started = true;
  }
  Coder k = coder;
  Packer p = packer;
  switch (child_shift) {
  case 2: encode_span<2>(k, p, indices + i, indices + n); break;
  case 3: encode_span<3>(k, p, indices + i, indices + n); break;
  case 4: encode_span<4>(k, p, indices + i, indices + n); break;
  case 5: encode_span<5>(k, p, indices + i, indices + n); break;
  default: encode_span<0>(k, p, indices + i, indices + n); break;
  }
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
