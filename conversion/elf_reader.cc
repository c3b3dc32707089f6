#include "conversion/elf_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "text/bytes.h"

namespace varloom {

namespace {

// ELF32 sizes and codes.
constexpr size_t kHeaderSize = 52;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSymbolSize = 16;
constexpr unsigned char kClass32 = 1;
constexpr unsigned char kLittleEndian = 1;
constexpr unsigned char kBigEndian = 2;
constexpr uint16_t kRelocatable = 1;
constexpr uint16_t kExecutable = 2;
constexpr uint32_t kSymbolTable = 2;  // SHT_SYMTAB
constexpr uint32_t kStringTable = 3;  // SHT_STRTAB
constexpr unsigned kObject = 1;       // STT_OBJECT
constexpr unsigned kGlobal = 1;       // STB_GLOBAL
constexpr unsigned kWeak = 2;         // STB_WEAK
constexpr uint16_t kUndefined = 0;    // SHN_UNDEF
constexpr uint16_t kCommon = 0xFFF2;  // SHN_COMMON

// A variable found in a symbol table; its name points into a string table.
struct Symbol {
  uint32_t address;
  uint32_t size;
  std::string_view name;
};

// Sorts by address, and symbols at one address by name, bytewise, in time
// linear in their number: a radix sort of the addresses, a byte a pass
// (none when the table is in address order already, as linkers often write
// it), then each run of one address, almost always of one symbol, by name.
void sort_by_address_and_name(std::vector<Symbol>* symbols) {
  const auto by_address = [](const Symbol& a, const Symbol& b) { return a.address < b.address; };
  if (!std::is_sorted(symbols->begin(), symbols->end(), by_address)) {
    std::vector<Symbol> other(symbols->size());
    for (unsigned shift = 0; shift < 32; shift += 8) {
      size_t counts[257] = {};
      for (const Symbol& s : *symbols) ++counts[((s.address >> shift) & 0xFF) + 1];
      if (counts[((symbols->front().address >> shift) & 0xFF) + 1] == symbols->size()) continue;
      for (int digit = 0; digit < 256; ++digit) counts[digit + 1] += counts[digit];
      for (const Symbol& s : *symbols) other[counts[(s.address >> shift) & 0xFF]++] = s;
      symbols->swap(other);
    }
  }
  for (auto run = symbols->begin(); run != symbols->end();) {
    auto end = run + 1;
    while (end != symbols->end() && end->address == run->address) ++end;
    if (end - run > 1) {
      std::sort(run, end, [](const Symbol& a, const Symbol& b) { return a.name < b.name; });
    }
    run = end;
  }
}

class ElfFile {
 public:
  ElfFile(ByteSource* source, uint64_t size) : source_(source), size_(size) {}

  ElfResult scan(VariableList* list);

 private:
  // Integers of the file's byte order.
  [[gnu::always_inline]] uint16_t u16(const char* p) const {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return swap_ ? static_cast<uint16_t>(v << 8 | v >> 8) : v;
  }
  [[gnu::always_inline]] uint32_t u32(const char* p) const {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return swap_ ? __builtin_bswap32(v) : v;
  }

  // True when [offset, offset + length) lies in the file.
  bool inside(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  // Reads [offset, offset + length), which lies in the file, into |bytes|.
  // Returns false on a read error, or when the file has become shorter.
  bool read(uint64_t offset, size_t length, Bytes* bytes) {
    bytes->resize(length);
    size_t done = 0;
    while (done < length) {
      size_t got = 0;
      if (!source_->read_at(offset + done, bytes->data() + done, length - done, &got) || got == 0) {
        return false;
      }
      done += got;
    }
    return true;
  }

  // Reads the headers of sections [first, first + count), the first 40
  // bytes of each entry, into |headers|, 40 bytes apart. Returns false on a
  // read error.
  bool read_section_headers(size_t first, size_t count, Bytes* headers) {
    const uint64_t at = table_ + static_cast<uint64_t>(first) * section_entry_size_;
    if (section_entry_size_ == kSectionHeaderSize) {
      return read(at, count * kSectionHeaderSize, headers);
    }
    headers->resize(count * kSectionHeaderSize);
    Bytes one;
    for (size_t i = 0; i < count; ++i) {
      if (!read(at + static_cast<uint64_t>(i) * section_entry_size_, kSectionHeaderSize, &one)) {
        return false;
      }
      std::memcpy(headers->data() + i * kSectionHeaderSize, one.data(), kSectionHeaderSize);
    }
    return true;
  }

  // The string table of section |index|, read once. Returns nullptr, with
  // |*result| set, when it is none or cannot be read.
  const Bytes* string_table(uint32_t index, ElfResult* result);

  ByteSource* const source_;
  const uint64_t size_;
  bool swap_ = false;  // the file's byte order is not the machine's
  // The section header table: read in chunks of headers, so that a table
  // that claims gigabytes (of a sparse file) costs no more memory than a
  // chunk.
  uint64_t table_ = 0;
  size_t section_count_ = 0;
  size_t section_entry_size_ = 0;
  // Read once each; a deque, so that the tables stay where they are.
  std::deque<std::pair<uint32_t, Bytes>> string_tables_;
};

const Bytes* ElfFile::string_table(uint32_t index, ElfResult* result) {
  for (const auto& table : string_tables_) {
    if (table.first == index) return &table.second;
  }
  *result = ElfResult::kBadFile;
  if (index >= section_count_) return nullptr;
  Bytes headers;
  if (!read_section_headers(index, 1, &headers)) {
    *result = ElfResult::kReadError;
    return nullptr;
  }
  const char* const header = headers.data();
  const uint32_t offset = u32(header + 16);
  const uint32_t length = u32(header + 20);
  if (u32(header + 4) != kStringTable || !inside(offset, length)) return nullptr;
  Bytes bytes;
  if (!read(offset, length, &bytes)) {
    *result = ElfResult::kReadError;
    return nullptr;
  }
  string_tables_.emplace_back(index, std::move(bytes));
  return &string_tables_.back().second;
}

ElfResult ElfFile::scan(VariableList* list) {
  if (!inside(0, kHeaderSize)) return ElfResult::kBadFile;  // a truncated header
  Bytes header;
  if (!read(0, kHeaderSize, &header)) return ElfResult::kReadError;
  const char* const h = header.data();
  if (!is_elf(std::string_view(h, 4))) return ElfResult::kBadFile;
  const auto elf_class = static_cast<unsigned char>(h[4]);
  const auto data = static_cast<unsigned char>(h[5]);
  if (elf_class != kClass32 || (data != kLittleEndian && data != kBigEndian)) {
    return ElfResult::kBadFile;
  }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  swap_ = data == kLittleEndian;
#else
  swap_ = data == kBigEndian;
#endif
  const uint16_t type = u16(h + 16);
  if (type != kRelocatable && type != kExecutable) return ElfResult::kBadFile;

  // The section header table; a count of 0 with a table means the count is
  // in the first entry's sh_size.
  table_ = u32(h + 32);
  section_entry_size_ = u16(h + 46);
  section_count_ = u16(h + 48);
  if (table_ == 0 || section_entry_size_ < kSectionHeaderSize) return ElfResult::kBadFile;
  if (section_count_ == 0) {
    Bytes first;
    if (!inside(table_, kSectionHeaderSize)) return ElfResult::kBadFile;
    if (!read(table_, kSectionHeaderSize, &first)) return ElfResult::kReadError;
    section_count_ = u32(first.data() + 20);
  }
  if (section_count_ == 0 ||
      !inside(table_, static_cast<uint64_t>(section_count_) * section_entry_size_)) {
    return ElfResult::kBadFile;
  }

  std::vector<Symbol> symbols;
  bool any_table = false;
  Bytes headers;
  Bytes entries;
  constexpr size_t kChunk = 1024;  // section headers read at a time
  for (size_t i = 0; i < section_count_; ++i) {
    if (i % kChunk == 0 &&
        !read_section_headers(i, std::min(kChunk, section_count_ - i), &headers)) {
      return ElfResult::kReadError;
    }
    const char* const section = headers.data() + (i % kChunk) * kSectionHeaderSize;
    if (u32(section + 4) != kSymbolTable) continue;
    any_table = true;
    const uint32_t offset = u32(section + 16);
    const uint32_t length = u32(section + 20);
    const uint32_t entry_size = u32(section + 36);
    if (entry_size < kSymbolSize || !inside(offset, length)) return ElfResult::kBadFile;
    ElfResult result;
    const Bytes* const strings = string_table(u32(section + 24), &result);
    if (!strings) return result;
    if (!read(offset, length, &entries)) return ElfResult::kReadError;
    const char* const names = strings->data();
    for (size_t at = 0; at + entry_size <= length; at += entry_size) {
      const char* const s = entries.data() + at;
      const auto info = static_cast<unsigned char>(s[12]);
      const uint16_t section_index = u16(s + 14);
      if ((info & 0xF) != kObject || ((info >> 4) != kGlobal && (info >> 4) != kWeak) ||
          section_index == kUndefined || section_index == kCommon) {
        continue;
      }
      const uint32_t name = u32(s);
      const void* end = name < strings->size()
                            ? std::memchr(names + name, '\0', strings->size() - name)
                            : nullptr;
      if (!end) return ElfResult::kBadFile;  // a name outside its table
      std::string_view text(names + name,
                            static_cast<size_t>(static_cast<const char*>(end) - (names + name)));
      // C compilers for these targets put one "_" before every name.
      if (!text.empty() && text[0] == '_') text.remove_prefix(1);
      const uint32_t address = u32(s + 4);
      if (!list->in_window(address) || list->exclusions().contains_key(text)) continue;
      symbols.push_back({address, u32(s + 8), text});
    }
  }
  if (!any_table) return ElfResult::kBadFile;  // a stripped file

  sort_by_address_and_name(&symbols);
  for (const Symbol& s : symbols) list->add(s.address, s.name, list->type_code(s.size));
  return ElfResult::kConverted;
}

}  // namespace

ElfResult scan_elf(ByteSource* source, uint64_t size, VariableList* list) {
  ElfFile file(source, size);
  return file.scan(list);
}

}  // namespace varloom
