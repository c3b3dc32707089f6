#include "conversion/elf_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "conversion/dwarf_reader.h"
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
constexpr uint16_t kExecutable = 2;          // ET_EXEC
constexpr uint32_t kSymbolTable = 2;         // SHT_SYMTAB
constexpr uint32_t kStringTable = 3;         // SHT_STRTAB
constexpr unsigned kObject = 1;              // STT_OBJECT
constexpr unsigned kFunction = 2;            // STT_FUNC
constexpr unsigned kGlobal = 1;              // STB_GLOBAL
constexpr unsigned kWeak = 2;                // STB_WEAK
constexpr uint16_t kUndefined = 0;           // SHN_UNDEF
constexpr uint16_t kCommon = 0xFFF2;         // SHN_COMMON
constexpr size_t kChunk = 1024;              // section headers read at a time
constexpr uint32_t kNoBits = 8;              // SHT_NOBITS
constexpr uint32_t kCompressed = 0x800;      // SHF_COMPRESSED
constexpr uint16_t kExtendedIndex = 0xFFFF;  // SHN_XINDEX

// The debug sections that members are read from, by name.
struct DebugSectionName {
  std::string_view name;
  std::string_view DebugSections::*field;
};
constexpr DebugSectionName kDebugSectionNames[] = {
    {".debug_info", &DebugSections::info},
    {".debug_abbrev", &DebugSections::abbrev},
    {".debug_str", &DebugSections::str},
    {".debug_line_str", &DebugSections::line_str},
    {".debug_str_offsets", &DebugSections::str_offsets},
    {".debug_addr", &DebugSections::addr},
};
constexpr size_t kDebugSectionCount = sizeof(kDebugSectionNames) / sizeof(kDebugSectionNames[0]);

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

// A debug section as its header tells it.
struct SectionPlace {
  bool found = false;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// Names of member lines, in blocks that never move, so that a line can
// point at its name as it points into a string table.
class NameStore {
 public:
  std::string_view add(std::string_view name) {
    if (name.size() > left_) {
      const size_t size = std::max(kBlockSize, name.size());
      blocks_.push_back(std::make_unique<char[]>(size));
      next_ = blocks_.back().get();
      left_ = size;
    }
    std::memcpy(next_, name.data(), name.size());
    const std::string_view kept(next_, name.size());
    next_ += name.size();
    left_ -= name.size();
    return kept;
  }

 private:
  static constexpr size_t kBlockSize = size_t{64} * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

// The lines of the listed symbols with their members, each selected on its
// own. A symbol listed whole keeps its name in the string table.
class MemberLines : public MemberSink {
 public:
  explicit MemberLines(const Selection& selection, const std::vector<MemberCandidate>& candidates)
      : selection_(selection), candidates_(candidates) {
    lines_.reserve(candidates.size());
  }

  void member(size_t /*index*/, uint32_t address, uint32_t size, std::string_view name) override {
    const int type_code = selection_.select_member(address, size, name);
    if (type_code != kNotListed) add(address, type_code, names_.add(name));
  }
  void whole(size_t index) override {
    const MemberCandidate& c = candidates_[index];
    const int type_code = selection_.select_member(c.address, c.size, c.listed_name);
    if (type_code != kNotListed) add(c.address, type_code, c.listed_name);
  }

  // Writes the lines in address order, and those at one address in the
  // bytewise order of their names.
  void write(VariableList* list) {
    std::sort(lines_.begin(), lines_.end(), [](const Line& a, const Line& b) {
      return a.address != b.address ? a.address < b.address : a.name() < b.name();
    });
    for (const Line& line : lines_) list->add(line.address, line.name(), line.type_code);
  }

 private:
  struct Line {
    const char* name_data;
    uint32_t name_size;
    uint32_t address;
    int type_code;
    std::string_view name() const { return std::string_view(name_data, name_size); }
  };

  void add(uint32_t address, int type_code, std::string_view name) {
    // A name of 4 GiB or more does not fit a line, nor in memory beside it.
    if (name.size() > UINT32_MAX) throw std::bad_alloc();
    lines_.push_back({name.data(), static_cast<uint32_t>(name.size()), address, type_code});
  }

  const Selection& selection_;
  const std::vector<MemberCandidate>& candidates_;
  std::vector<Line> lines_;
  NameStore names_;
};

class ElfFile {
 public:
  ElfFile(ByteSource* source, uint64_t size) : source_(source), size_(size) {}

  Status scan(const ConversionSettings& settings, const Selection& selection, VariableList* list);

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

  // Notes where the section at |section| is when it is one of the debug
  // sections, by its name in |names|, the section name table.
  Status note_debug_section(const char* section, const Bytes& names);

  // Reads the debug sections noted into |sections|, their bytes kept in
  // debug_bytes_; sets |*usable| to whether they can give members.
  Status read_debug_sections(DebugSections* sections, bool* usable);

  // Lists |*listed| with the members that debug information gives them, and
  // sets |*listed_all|, emptying |*listed| to make room; without usable debug
  // information lists nothing and leaves |*listed| as it is.
  Status list_members(const ConversionSettings& settings, const Selection& selection,
                      std::vector<Symbol>* listed, VariableList* list, bool* listed_all);

  ByteSource* const source_;
  const uint64_t size_;
  bool big_endian_ = false;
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
  // e_shstrndx, the section of section names.
  uint32_t section_names_ = 0;
  SectionPlace debug_places_[kDebugSectionCount];
  Bytes debug_bytes_[kDebugSectionCount];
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
  big_endian_ = data == kBigEndian;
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
  section_names_ = u16(h + 50);
  if (section_count_ == 0 || section_names_ == kExtendedIndex) {
    // The first entry holds what does not fit the header: the count in its
    // sh_size, the index of the section names in its sh_link.
    Bytes first;
    if (!inside(table_, kSectionHeaderSize)) return bad;
    if (!read(table_, kSectionHeaderSize, &first)) return Status(Status::kReadMap);
    if (section_count_ == 0) section_count_ = u32(first.data() + 20);
    if (section_names_ == kExtendedIndex) section_names_ = u32(first.data() + 24);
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

Status ElfFile::note_debug_section(const char* section, const Bytes& names) {
  const uint32_t name = u32(section);
  if (name >= names.size()) return Status(Status::kBadElf);
  const char* const start = names.data() + name;
  const void* const end = std::memchr(start, '\0', names.size() - name);
  if (end == nullptr) return Status(Status::kBadElf);
  const std::string_view text(start, static_cast<size_t>(static_cast<const char*>(end) - start));
  for (size_t i = 0; i < kDebugSectionCount; ++i) {
    if (text == kDebugSectionNames[i].name && !debug_places_[i].found) {
      debug_places_[i] = {true, u32(section + 4), u32(section + 8), u32(section + 16),
                          u32(section + 20)};
    }
  }
  return Status();
}

Status ElfFile::read_debug_sections(DebugSections* sections, bool* usable) {
  *usable = false;
  for (size_t i = 0; i < kDebugSectionCount; ++i) {
    const SectionPlace& place = debug_places_[i];
    if (!place.found || place.type == kNoBits) continue;
    // Compressed sections are as good as none: the list is the one without
    // members.
    if (place.flags & kCompressed) return Status();
    if (!inside(place.offset, place.size)) return Status(Status::kBadElf);
  }
  for (size_t i = 0; i < 2; ++i) {  // .debug_info and .debug_abbrev
    if (!debug_places_[i].found || debug_places_[i].type == kNoBits) return Status();
  }
  for (size_t i = 0; i < kDebugSectionCount; ++i) {
    const SectionPlace& place = debug_places_[i];
    if (!place.found || place.type == kNoBits) continue;
    if (!read(place.offset, place.size, &debug_bytes_[i])) return Status(Status::kReadMap);
    sections->*kDebugSectionNames[i].field = view_of(debug_bytes_[i]);
  }
  sections->big_endian = big_endian_;
  *usable = true;
  return Status();
}

Status ElfFile::list_members(const ConversionSettings& settings, const Selection& selection,
                             std::vector<Symbol>* listed, VariableList* list, bool* listed_all) {
  *listed_all = false;
  DebugSections sections;
  bool usable = false;
  const Status status = read_debug_sections(&sections, &usable);
  // Without debug information the list is the one without members.
  if (!status.ok() || !usable) return status;
  std::vector<MemberCandidate> candidates;
  candidates.reserve(listed->size());
  for (const Symbol& s : *listed) {
    const std::string_view in_table(s.name.data() - (underscores_ ? 1 : 0),
                                    s.name.size() + (underscores_ ? 1 : 0));
    candidates.push_back({s.address, s.size, s.name, in_table});
  }
  std::vector<Symbol>().swap(*listed);  // the candidates say it all now
  MemberLines lines(selection, candidates);
  if (!expand_members(sections, candidates, settings.max_elements, &lines)) {
    return Status(Status::kBadElf);
  }
  lines.write(list);
  *listed_all = true;
  return Status();
}

Status ElfFile::scan(const ConversionSettings& settings, const Selection& selection,
                     VariableList* list) {
  Status status = read_header();
  if (!status.ok()) return status;
  // The section names, for the debug sections that members come from.
  const Bytes* section_names = nullptr;
  if (settings.list_members && section_names_ != 0) {
    section_names = string_table(section_names_, &status);
    if (!section_names) return status;
  }
  bool any_table = false;
  Bytes headers;
  for (size_t i = 0; i < section_count_; ++i) {
    if (i % kChunk == 0 &&
        !read_section_headers(i, std::min(kChunk, section_count_ - i), &headers)) {
      return Status(Status::kReadMap);
    }
    const char* const section = headers.data() + (i % kChunk) * kSectionHeaderSize;
    if (section_names) {
      status = note_debug_section(section, *section_names);
      if (!status.ok()) return status;
    }
    if (u32(section + 4) != kSymbolTable) continue;
    any_table = true;
    status = read_symbol_table(section);
    if (!status.ok()) return status;
  }
  if (!any_table) return Status(Status::kBadElf);  // a stripped file

  // Compilers that put "_" before every C name put it before all of them.
  size_t kept = 0;
  for (Symbol s : symbols_) {
    if (underscores_) s.name.remove_prefix(1);
    s.type_code = selection.select(s.address, s.size, s.name);
    if (s.type_code != kNotListed) symbols_[kept++] = s;
  }
  symbols_.resize(kept);
  if (settings.list_members) {
    bool listed_all = false;
    status = list_members(settings, selection, &symbols_, list, &listed_all);
    if (!status.ok() || listed_all) return status;
  }
  std::sort(symbols_.begin(), symbols_.end(), by_address_and_name);
  for (const Symbol& s : symbols_) list->add(s.address, s.name, s.type_code);
  return Status();
}

}  // namespace

Status scan_elf(ByteSource* source, uint64_t size, const ConversionSettings& settings,
                const Selection& selection, VariableList* list) {
  ElfFile file(source, size);
  return file.scan(settings, selection, list);
}

}  // namespace varloom
