// The tables of a linked ELF32 file that the reader walks: its section
// headers, a chunk of them at a time, and its string tables, each read once
// and found by section number. Every read is of a place checked against
// the file's size first; the small tables that a chunk's symbol tables
// will read are read ahead together.
//
//   section header  40 bytes at e_shoff + index * e_shentsize: sh_name,
//                   sh_type, sh_flags, sh_addr, sh_offset (16), sh_size
//                   (20), sh_link (24), sh_info, sh_addralign, sh_entsize
//                   (36); the rest of an entry of more than 40 is not read
//   string table    a section of type SHT_STRTAB: sh_size bytes at
//                   sh_offset
//   symbol table    a section of type SHT_SYMTAB, of entries of sh_entsize
//                   bytes, whose names are in the string table of section
//                   sh_link
#ifndef VARLOOM_CONVERSION_ELF_TABLES_H_
#define VARLOOM_CONVERSION_ELF_TABLES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/elf/codes.h"
#include "io/byte_source.h"
#include "io/status.h"
#include "text/bytes.h"

namespace varloom {

// Integers of a file's byte order: a value, which a loop keeps in a
// register when it holds a copy.
class ByteOrder {
 public:
  ByteOrder() = default;
  explicit ByteOrder(bool big_endian) : big_endian_(big_endian) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    swap_ = !big_endian;
#else
    swap_ = big_endian;
#endif
  }

  bool big_endian() const { return big_endian_; }

  uint16_t u16(const char* p) const {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return swap_ ? static_cast<uint16_t>(v << 8 | v >> 8) : v;
  }
  uint32_t u32(const char* p) const {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return swap_ ? __builtin_bswap32(v) : v;
  }

 private:
  bool big_endian_ = false;
  bool swap_ = false;  // the file's byte order is not the machine's
};

// A string table, read once, and where its bytes start among the joined
// names of the candidates for members (kNotJoined: not among them), which
// the reader sets.
struct StringTable {
  std::string_view bytes;
  size_t joined;
};
constexpr size_t kNotJoined = SIZE_MAX;

// Room for the string tables, in blocks that never move: small tables
// share a block, so that a file of many costs no allocation for each.
class TableStore {
 public:
  // Room for |size| bytes. Throws std::bad_alloc when there is none.
  char* add(size_t size) {
    if (size > kBlock / 4) {
      blocks_.emplace_back(new char[size]);
      return blocks_.back().get();
    }
    if (size > left_) {
      blocks_.emplace_back(new char[kBlock]);
      next_ = blocks_.back().get();
      left_ = kBlock;
    }
    char* const at = next_;
    next_ += size;
    left_ -= size;
    return at;
  }

 private:
  static constexpr size_t kBlock = size_t{64} * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;  // the bytes from next_ to its block's end
};

// The places of the string tables read, by section index: open addressing
// with linear probing, at most half full. A section index is a 32-bit
// number that the file chooses, and keys crowding one run of slots take a
// section table of gigabytes to hold them, whose reading costs more than
// their probes.
class TableIndex {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;

  // The place added for |index|, or kAbsent.
  uint32_t find(uint32_t index) const {
    if (slots_.empty()) return kAbsent;
    for (size_t slot = slot_of(index);; slot = (slot + 1) & mask_) {
      if (slots_[slot].place == kAbsent) return kAbsent;
      if (slots_[slot].index == index) return slots_[slot].place;
    }
  }

  // Adds |index| at |place|, which is not kAbsent; |index| is not there
  // yet. Throws std::bad_alloc when the slots do not fit in memory.
  void add(uint32_t index, uint32_t place) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    insert(index, place);
    ++count_;
  }

 private:
  struct Slot {
    uint32_t index;
    uint32_t place;
  };

  size_t slot_of(uint32_t index) const {
    return static_cast<size_t>((uint64_t{index} * 0x9E3779B97F4A7C15u) >> shift_) & mask_;
  }

  void insert(uint32_t index, uint32_t place) {
    size_t slot = slot_of(index);
    while (slots_[slot].place != kAbsent) slot = (slot + 1) & mask_;
    slots_[slot] = {index, place};
  }

  void grow() {
    std::vector<Slot> old(std::max<size_t>(16, 2 * slots_.size()), Slot{0, kAbsent});
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    shift_ = 64;
    for (size_t size = slots_.size(); size > 1; size >>= 1) --shift_;
    for (const Slot& slot : old) {
      if (slot.place != kAbsent) insert(slot.index, slot.place);
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t count_ = 0;
};

// The section headers and string tables of the ELF file of |size| bytes
// that a ByteSource reads at its offsets, and the reads of its other bytes.
//
// The small symbol and string tables of each chunk of section headers are
// read ahead together, in as few reads as their places allow, so that a
// file of many small tables costs no read for each. Without read-ahead each
// is read on its own: the plain way, which tests hold the read-ahead to.
// Either way a read gives the same bytes, or fails where the other fails.
class ElfTables {
 public:
  // Section headers read at a time, so that a table that claims gigabytes
  // (of a sparse file) costs no more memory than a chunk.
  static constexpr size_t kChunk = 1024;

  ElfTables(ByteSource* source, uint64_t size, bool read_ahead)
      : source_(source), size_(size), read_ahead_(read_ahead) {}

  // Sets the file's byte order, which u16() and u32() read in; until then
  // the machine's.
  void set_byte_order(bool big_endian) { order_ = ByteOrder(big_endian); }
  const ByteOrder& order() const { return order_; }

  // Integers of the file's byte order.
  uint16_t u16(const char* p) const { return order_.u16(p); }
  uint32_t u32(const char* p) const { return order_.u32(p); }

  // True when [offset, offset + length) lies in the file.
  bool inside(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  // Reads [offset, offset + length), which lies in the file, into |bytes|,
  // from the bytes read ahead where they hold it. Returns false on a read
  // error, or when the file has become shorter.
  bool read(uint64_t offset, size_t length, Bytes* bytes) {
    bytes->resize(length);
    return read(offset, length, bytes->data());
  }
  bool read(uint64_t offset, size_t length, char* out);

  // Sets the section header table: |count| headers of |entry_size| bytes
  // (40 at least) from |offset|, which lie in the file.
  void set_section_table(uint64_t offset, size_t count, size_t entry_size) {
    table_ = offset;
    section_count_ = count;
    section_entry_size_ = entry_size;
  }
  size_t section_count() const { return section_count_; }

  // Reads the chunk of section headers from section |first|, a multiple of
  // kChunk: up to kChunk of them. What was read ahead for the chunk before
  // is dropped. Returns false on a read error.
  bool read_chunk(size_t first);

  // The header of section |index| of the chunk read: its first 40 bytes.
  const char* chunk_header(size_t index) const {
    return chunk_.data() + (index - chunk_first_) * elf::kSectionHeaderSize;
  }

  // Once a chunk, and only with read-ahead: reads ahead, in as few reads as
  // their places allow, the small tables that the symbol tables among the
  // chunk's sections from |index| on will read: the section headers of
  // their string tables outside the chunk, then their entries and their
  // string tables. A span that cannot be read is left to the reads of its
  // tables, which then fail as they would without it.
  void read_ahead(size_t index) {
    if (ahead_done_) return;
    ahead_done_ = true;
    if (read_ahead_) read_ahead_from(index);
  }

  // The header of section |index|, which lies in the table, from the chunk
  // when it holds it, else read into |one|; nullptr on a read error.
  const char* section_header(uint32_t index, Bytes* one);

  // The string table of section |index|, read once. Returns nullptr, with
  // |*status| set, when it is none (kBadElf: past the sections, not of type
  // SHT_STRTAB, or outside the file) or cannot be read (kReadMap). Throws
  // std::bad_alloc when it does not fit in memory.
  StringTable* string_table(uint32_t index, Status* status);

  // Frees the chunk and the bytes read ahead, once the section headers
  // are walked; string tables stay.
  void end_chunks();

 private:
  // Bytes read ahead for the chunk: spans of the file, by offset, each at
  // |at| in ahead_bytes_.
  struct Span {
    uint64_t offset;
    size_t size;
    size_t at;
  };

  // The same as read(), always from the file.
  bool read_file(uint64_t offset, size_t length, char* out);

  // read_ahead() of the chunk's sections from |index| on.
  void read_ahead_from(size_t index);

  // Reads the places |ranges|, merged where they touch or at most |gap|
  // bytes lie between them, into ahead_, within kAheadBudget bytes.
  void read_ahead_of(std::vector<std::pair<uint64_t, uint64_t>>* ranges, uint64_t gap);

  // Reads the headers of sections [first, first + count), the first 40
  // bytes of each entry, into |headers|, 40 bytes apart. Returns false on a
  // read error.
  bool read_section_headers(size_t first, size_t count, Bytes* headers);

  ByteSource* const source_;
  const uint64_t size_;
  const bool read_ahead_;
  ByteOrder order_;
  // The section header table.
  uint64_t table_ = 0;
  size_t section_count_ = 0;
  size_t section_entry_size_ = 0;
  // The chunk of section headers being walked: its headers, 40 bytes apart
  // (none outside the walk), and the index of its first.
  Bytes chunk_;
  size_t chunk_first_ = 0;
  // Spans read ahead for the chunk, none without read_ahead_; whether the
  // chunk's tables are read ahead yet.
  std::vector<Span> ahead_;
  Bytes ahead_bytes_;
  size_t ahead_hit_ = 0;  // the span that the last read came from
  bool ahead_done_ = false;
  // What read_ahead_from() collects, kept for the next chunk.
  std::vector<const char*> ahead_tables_;
  std::vector<std::pair<uint64_t, uint64_t>> ahead_ranges_;
  // In the order read, indexed by section index, so that a file of many
  // tables finds each at once; a deque, so that the tables stay where they
  // are.
  std::deque<StringTable> string_tables_;
  TableIndex table_index_;
  TableStore table_bytes_;
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_ELF_TABLES_H_
