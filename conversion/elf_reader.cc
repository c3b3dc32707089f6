#include "conversion/elf_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>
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
constexpr uint16_t kExecutable = 2;   // ET_EXEC
constexpr uint32_t kSymbolTable = 2;  // SHT_SYMTAB
constexpr uint32_t kStringTable = 3;  // SHT_STRTAB
constexpr unsigned kObject = 1;       // STT_OBJECT
constexpr unsigned kFunction = 2;     // STT_FUNC
constexpr unsigned kGlobal = 1;       // STB_GLOBAL
constexpr unsigned kWeak = 2;         // STB_WEAK
constexpr uint16_t kUndefined = 0;    // SHN_UNDEF
constexpr uint16_t kCommon = 0xFFF2;  // SHN_COMMON
constexpr size_t kChunk = 1024;       // section headers read at a time

// A variable found in a symbol table; its name points into a string table.
struct Symbol {
  uint32_t address;
  uint32_t size;
  std::string_view name;
  int type_code;
};

bool by_address_and_name(const Symbol& a, const Symbol& b) {
  return a.address != b.address ? a.address < b.address : a.name < b.name;
}

class ElfFile {
 public:
  ElfFile(ByteSource* source, uint64_t size) : source_(source), size_(size) {}

  Status scan(const Selection& selection, VariableList* list);

 private:
  // Integers of the file's byte order.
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

  // True when [offset, offset + length) lies in the file.
  bool inside(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  // Reads [offset, offset + length), which lies in the file, into |bytes|.
  // Returns false on a read error, or when the file has become shorter.
  bool read(uint64_t offset, size_t length, Bytes* bytes);

  // Reads the headers of sections [first, first + count), the first 40
  // bytes of each entry, into |headers|, 40 bytes apart. Returns false on a
  // read error.
  bool read_section_headers(size_t first, size_t count, Bytes* headers);

  Status read_header();

  // Adds the variables of the symbol table whose section header is at
  // |section| to symbols_.
  Status read_symbol_table(const char* section);

  // The string table of section |index|, read once. Returns nullptr, with
  // |*status| set, when it is none or cannot be read.
  const Bytes* string_table(uint32_t index, Status* status);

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
  std::vector<Symbol> symbols_;
  // Whether every defined global or weak object or function starts with "_".
  bool underscores_ = true;
};

bool ElfFile::read(uint64_t offset, size_t length, Bytes* bytes) {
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

bool ElfFile::read_section_headers(size_t first, size_t count, Bytes* headers) {
  const uint64_t at = table_ + static_cast<uint64_t>(first) * section_entry_size_;
  if (section_entry_size_ == kSectionHeaderSize)
    return read(at, count * kSectionHeaderSize, headers);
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

const Bytes* ElfFile::string_table(uint32_t index, Status* status) {
  for (const auto& table : string_tables_) {
    if (table.first == index) return &table.second;
  }
  *status = Status(Status::kBadElf);
  if (index >= section_count_) return nullptr;
  Bytes headers;
  if (!read_section_headers(index, 1, &headers)) {
    *status = Status(Status::kReadMap);
    return nullptr;
  }
  const char* const header = headers.data();
  const uint32_t offset = u32(header + 16);
  const uint32_t length = u32(header + 20);
  if (u32(header + 4) != kStringTable || !inside(offset, length)) return nullptr;
  Bytes bytes;
  if (!read(offset, length, &bytes)) {
    *status = Status(Status::kReadMap);
    return nullptr;
  }
  string_tables_.emplace_back(index, std::move(bytes));
  return &string_tables_.back().second;
}

Status ElfFile::read_header() {
  const Status bad(Status::kBadElf);
  if (!inside(0, kHeaderSize)) return bad;  // a truncated header
  Bytes header;
  if (!read(0, kHeaderSize, &header)) return Status(Status::kReadMap);
  const char* const h = header.data();
  if (!is_elf(std::string_view(h, 4))) return bad;
  const auto elf_class = static_cast<unsigned char>(h[4]);
  const auto data = static_cast<unsigned char>(h[5]);
  if (elf_class != kClass32 || (data != kLittleEndian && data != kBigEndian)) return bad;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  swap_ = data == kLittleEndian;
#else
  swap_ = data == kBigEndian;
#endif
  if (u16(h + 16) != kExecutable) return bad;

  // The section header table; a count of 0 with a table means the count is
  // in the first entry's sh_size.
  table_ = u32(h + 32);
  section_entry_size_ = u16(h + 46);
  section_count_ = u16(h + 48);
  if (table_ == 0 || section_entry_size_ < kSectionHeaderSize) return bad;
  if (section_count_ == 0) {
    Bytes first;
    if (!inside(table_, kSectionHeaderSize)) return bad;
    if (!read(table_, kSectionHeaderSize, &first)) return Status(Status::kReadMap);
    section_count_ = u32(first.data() + 20);
  }
  if (section_count_ == 0 ||
      !inside(table_, static_cast<uint64_t>(section_count_) * section_entry_size_)) {
    return bad;
  }
  return Status();
}

Status ElfFile::read_symbol_table(const char* section) {
  const uint32_t offset = u32(section + 16);
  const uint32_t length = u32(section + 20);
  const uint32_t entry_size = u32(section + 36);
  if (entry_size < kSymbolSize || !inside(offset, length)) return Status(Status::kBadElf);
  Status status;
  const Bytes* const strings = string_table(u32(section + 24), &status);
  if (!strings) return status;
  Bytes entries;
  if (!read(offset, length, &entries)) return Status(Status::kReadMap);
  const char* const names = strings->data();
  for (size_t at = 0; at + entry_size <= length; at += entry_size) {
    const char* const s = entries.data() + at;
    const auto info = static_cast<unsigned char>(s[12]);
    const unsigned type = info & 0xF;
    const unsigned binding = info >> 4;
    const uint16_t section_index = u16(s + 14);
    if ((type != kObject && type != kFunction) || (binding != kGlobal && binding != kWeak) ||
        section_index == kUndefined || section_index == kCommon) {
      continue;
    }
    const uint32_t name = u32(s);
    const void* end =
        name < strings->size() ? std::memchr(names + name, '\0', strings->size() - name) : nullptr;
    if (!end) return Status(Status::kBadElf);  // a name outside its table
    const std::string_view text(
        names + name, static_cast<size_t>(static_cast<const char*>(end) - (names + name)));
    if (text.empty() || text[0] != '_') underscores_ = false;
    if (type == kObject) symbols_.push_back({u32(s + 4), u32(s + 8), text, kNotListed});
  }
  return Status();
}

Status ElfFile::scan(const Selection& selection, VariableList* list) {
  Status status = read_header();
  if (!status.ok()) return status;
  bool any_table = false;
  Bytes headers;
  for (size_t i = 0; i < section_count_; ++i) {
    if (i % kChunk == 0 &&
        !read_section_headers(i, std::min(kChunk, section_count_ - i), &headers)) {
      return Status(Status::kReadMap);
    }
    const char* const section = headers.data() + (i % kChunk) * kSectionHeaderSize;
    if (u32(section + 4) != kSymbolTable) continue;
    any_table = true;
    status = read_symbol_table(section);
    if (!status.ok()) return status;
  }
  if (!any_table) return Status(Status::kBadElf);  // a stripped file

  // Compilers that put "_" before every C name put it before all of them.
  std::vector<Symbol> listed;
  for (Symbol s : symbols_) {
    if (underscores_) s.name.remove_prefix(1);
    s.type_code = selection.select(s.address, s.size, s.name);
    if (s.type_code != kNotListed) listed.push_back(s);
  }
  std::sort(listed.begin(), listed.end(), by_address_and_name);
  for (const Symbol& s : listed) list->add(s.address, s.name, s.type_code);
  return Status();
}

}  // namespace

Status scan_elf(ByteSource* source, uint64_t size, const Selection& selection, VariableList* list) {
  ElfFile file(source, size);
  return file.scan(selection, list);
}

}  // namespace varloom
