#include "conversion/elf/reader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "conversion/address_order.h"
#include "conversion/dwarf/members.h"
#include "conversion/elf/codes.h"
#include "conversion/elf/member_lines.h"
#include "conversion/elf/tables.h"
#include "io/process.h"
#include "text/bytes.h"

namespace varloom {

namespace {

using namespace elf;  // NOLINT(google-build-using-namespace): ELF's codes

constexpr size_t kSymbolChunk = size_t{64} * 1024;  // bytes of symbols read at a time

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

// A debug section as its header tells it.
struct SectionPlace {
  bool found = false;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

class ElfFile {
 public:
  ElfFile(ByteSource* source, uint64_t size, bool read_ahead) : tables_(source, size, read_ahead) {}

  Status scan(const ConversionSettings& settings, const Selection& selection, VariableList* list);

 private:
  uint16_t u16(const char* p) const { return tables_.u16(p); }
  uint32_t u32(const char* p) const { return tables_.u32(p); }

  // Reads the ELF header: the file's byte order and its section table, set
  // in tables_, and e_shstrndx. Fails on a file that is not a linked ELF32
  // one, or whose section table lies outside it.
  Status read_header();

  // Adds the variables of the symbol table whose section header is at
  // |section| to symbols_.
  Status read_symbol_table(const char* section);

  // Notes where the section at |section| is when it is one of the debug
  // sections, by its name in |names|, the section name table.
  Status note_debug_section(const char* section, std::string_view names);

  // Sets |*usable| to whether the debug sections noted can give members;
  // fails when one lies outside the file.
  Status check_debug_sections(bool* usable) const;

  // Reads the debug sections noted into |sections|, their bytes kept in
  // debug_bytes_.
  Status read_debug_sections(DebugSections* sections);

  // The candidates for members of the symbols |listed|, whose names it
  // points at in |*names|.
  std::vector<MemberCandidate> candidates_of(const std::vector<Symbol>& listed,
                                             CandidateNames* names);

  // Lists |*listed| with the members that debug information gives them, and
  // sets |*listed_all|, emptying |*listed| to make room; without usable debug
  // information lists nothing and leaves |*listed| as it is.
  Status list_members(const ConversionSettings& settings, const Selection& selection,
                      std::vector<Symbol>* listed, VariableList* list, bool* listed_all);

  ElfTables tables_;
  Bytes entries_;  // a symbol table's entries, a chunk of them at a time
  // The string table of each symbol table read, in the order read, which is
  // the order of their symbols in symbols_.
  std::vector<StringTable*> symbol_strings_;
  std::vector<Symbol> symbols_;
  // Whether every defined global or weak object or function starts with "_".
  bool underscores_ = true;
  // e_shstrndx, the section of section names.
  uint32_t section_names_ = 0;
  SectionPlace debug_places_[kDebugSectionCount];
  Bytes debug_bytes_[kDebugSectionCount];
  // The string tables of the candidates' names one after the other, where
  // they come from more than one.
  Bytes joined_names_;
};

Status ElfFile::read_header() {
  const Status bad(Status::kBadElf);
  if (!tables_.inside(0, kHeaderSize)) return bad;  // a truncated header
  Bytes header;
  if (!tables_.read(0, kHeaderSize, &header)) return Status(Status::kReadMap);
  const char* const h = header.data();
  if (!is_elf(std::string_view(h, 4))) return bad;
  const auto elf_class = static_cast<unsigned char>(h[4]);
  const auto data = static_cast<unsigned char>(h[5]);
  if (elf_class != kClass32 || (data != kLittleEndian && data != kBigEndian)) return bad;
  tables_.set_byte_order(data == kBigEndian);
  if (u16(h + 16) != kExecutable) return bad;

  // The section header table; a count of 0 with a table means the count is
  // in the first entry's sh_size.
  const uint64_t table = u32(h + 32);
  const size_t entry_size = u16(h + 46);
  size_t count = u16(h + 48);
  if (table == 0 || entry_size < kSectionHeaderSize) return bad;
  section_names_ = u16(h + 50);
  if (count == 0 || section_names_ == kExtendedIndex) {
    // The first entry holds what does not fit the header: the count in its
    // sh_size, the index of the section names in its sh_link.
    Bytes first;
    if (!tables_.inside(table, kSectionHeaderSize)) return bad;
    if (!tables_.read(table, kSectionHeaderSize, &first)) return Status(Status::kReadMap);
    if (count == 0) count = u32(first.data() + 20);
    if (section_names_ == kExtendedIndex) section_names_ = u32(first.data() + 24);
  }
  if (count == 0 || !tables_.inside(table, static_cast<uint64_t>(count) * entry_size)) return bad;
  tables_.set_section_table(table, count, entry_size);
  return Status();
}

Status ElfFile::read_symbol_table(const char* section) {
  const uint32_t offset = u32(section + 16);
  const uint32_t length = u32(section + 20);
  const uint32_t entry_size = u32(section + 36);
  if (entry_size < kSymbolSize || !tables_.inside(offset, length)) return Status(Status::kBadElf);
  Status status;
  StringTable* const table = tables_.string_table(u32(section + 24), &status);
  if (!table) return status;
  symbol_strings_.push_back(table);
  const std::string_view* const strings = &table->bytes;
  // A chunk of entries at a time, so that the table costs no more memory
  // than a chunk. A name outside its table makes the file bad, unless a
  // later read fails.
  const size_t count = length / entry_size;
  const size_t per_chunk = std::max<size_t>(1, kSymbolChunk / entry_size);
  const char* const names = strings->data();
  bool bad = false;
  // Copies of the byte order and the entries' place, which the loop keeps
  // in registers: calls into the tables, which the compiler does not see,
  // might change the members.
  const ByteOrder order = tables_.order();
  for (size_t first = 0; first < count; first += per_chunk) {
    const size_t n = std::min(per_chunk, count - first);
    if (!tables_.read(offset + uint64_t{first} * entry_size, n * entry_size, &entries_)) {
      return Status(Status::kReadMap);
    }
    const char* const entries = entries_.data();
    for (size_t k = 0; k < n && !bad; ++k) {
      const char* const s = entries + k * entry_size;
      const auto info = static_cast<unsigned char>(s[12]);
      const unsigned type = info & 0xF;
      const unsigned binding = info >> 4;
      const uint16_t section_index = order.u16(s + 14);
      if ((type != kObject && type != kFunction) || (binding != kGlobal && binding != kWeak) ||
          section_index == kUndefined || section_index == kCommon) {
        continue;
      }
      const uint32_t name = order.u32(s);
      const void* end = name < strings->size()
                            ? std::memchr(names + name, '\0', strings->size() - name)
                            : nullptr;
      if (!end) {
        bad = true;  // a name outside its table
        break;
      }
      const std::string_view text(
          names + name, static_cast<size_t>(static_cast<const char*>(end) - (names + name)));
      if (text.empty() || text[0] != '_') underscores_ = false;
      if (type == kObject)
        symbols_.push_back({order.u32(s + 4), order.u32(s + 8), text, kNotListed});
    }
  }
  return bad ? Status(Status::kBadElf) : Status();
}

Status ElfFile::note_debug_section(const char* section, std::string_view names) {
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

Status ElfFile::check_debug_sections(bool* usable) const {
  *usable = false;
  for (const SectionPlace& place : debug_places_) {
    if (!place.found || place.type == kNoBits) continue;
    // Compressed sections are as good as none: the list is the one without
    // members.
    if (place.flags & kCompressed) return Status();
    if (!tables_.inside(place.offset, place.size)) return Status(Status::kBadElf);
  }
  for (size_t i = 0; i < 2; ++i) {  // .debug_info and .debug_abbrev
    if (!debug_places_[i].found || debug_places_[i].type == kNoBits) return Status();
  }
  *usable = true;
  return Status();
}

Status ElfFile::read_debug_sections(DebugSections* sections) {
  for (size_t i = 0; i < kDebugSectionCount; ++i) {
    const SectionPlace& place = debug_places_[i];
    if (!place.found || place.type == kNoBits) continue;
    if (!tables_.read(place.offset, place.size, &debug_bytes_[i])) return Status(Status::kReadMap);
    sections->*kDebugSectionNames[i].field = view_of(debug_bytes_[i]);
  }
  sections->big_endian = tables_.order().big_endian();
  return Status();
}

std::vector<MemberCandidate> ElfFile::candidates_of(const std::vector<Symbol>& listed,
                                                    CandidateNames* names) {
  names->underscored = underscores_;
  names->seed = random_seed();
  // The symbols come table by table, in the order of symbol_strings_, and
  // each name lies in its own table's bytes, which no other table's
  // overlap: a walk along symbol_strings_ finds the table of each name.
  const std::less<const char*> before;
  size_t walked = 0;
  const auto table_of = [&](const Symbol& s) {
    for (;; ++walked) {
      const std::string_view bytes = symbol_strings_[walked]->bytes;
      const char* const name = s.name.data();
      if (!before(name, bytes.data()) && before(name, bytes.data() + bytes.size())) {
        return symbol_strings_[walked];
      }
    }
  };
  // The tables that hold names, each at its place in joined_names_ where
  // there are several.
  std::vector<const StringTable*> holding;
  size_t joined = 0;
  for (const Symbol& s : listed) {
    StringTable* const table = table_of(s);
    if (table->joined != kNotJoined) continue;
    table->joined = joined;
    joined += table->bytes.size();
    holding.push_back(table);
  }
  const bool one_table = holding.size() <= 1;
  if (!one_table) {
    // Offsets of 32 bits reach them.
    if (joined > UINT32_MAX) throw std::bad_alloc();
    joined_names_.resize(joined);
    for (const StringTable* t : holding) {
      std::memcpy(joined_names_.data() + t->joined, t->bytes.data(), t->bytes.size());
    }
  }
  names->text =
      one_table ? (holding.empty() ? nullptr : holding[0]->bytes.data()) : joined_names_.data();
  std::vector<MemberCandidate> candidates;
  candidates.reserve(listed.size());
  walked = 0;
  for (const Symbol& s : listed) {
    const StringTable* const table = table_of(s);
    const size_t at = table->joined + static_cast<size_t>(s.name.data() - table->bytes.data());
    candidates.push_back({s.address, s.size, static_cast<uint32_t>(at)});
  }
  return candidates;
}

Status ElfFile::list_members(const ConversionSettings& settings, const Selection& selection,
                             std::vector<Symbol>* listed, VariableList* list, bool* listed_all) {
  *listed_all = false;
  bool usable = false;
  Status status = check_debug_sections(&usable);
  // Without debug information the list is the one without members.
  if (!status.ok() || !usable) return status;
  // With members, a symbol's own address decides only when it is listed
  // whole: one that expands is selected line by line. An entry that names
  // it names every line of it. Compilers that put "_" before every C name
  // put it before all of them.
  size_t kept = 0;
  for (Symbol s : *listed) {
    if (underscores_) s.name.remove_prefix(1);
    if (settings.list_members ? !selection.excludes(s.name)
                              : selection.select(s.address, s.size, s.name) != kNotListed) {
      (*listed)[kept++] = s;
    }
  }
  listed->resize(kept);
  // The candidates first, and the symbols gone, before the debug sections
  // take their room.
  CandidateNames names;
  std::vector<MemberCandidate> candidates = candidates_of(*listed, &names);
  std::vector<Symbol>().swap(*listed);
  sort_candidates(&candidates, names);
  DebugSections sections;
  status = read_debug_sections(&sections);
  if (!status.ok()) return status;
  MemberOptions options;
  options.expand = settings.list_members;
  options.max_elements = settings.max_elements;
  options.kinds = settings.has_kind_codes();
  MemberLines lines(selection, candidates.size(), settings.list_members, options.kinds);
  if (!expand_members(sections, &candidates, names, options, &lines)) {
    return Status(Status::kBadElf);
  }
  lines.write(&candidates, names.text, list);
  *listed_all = true;
  return Status();
}

Status ElfFile::scan(const ConversionSettings& settings, const Selection& selection,
                     VariableList* list) {
  Status status = read_header();
  if (!status.ok()) return status;
  // The section names, for the debug sections that members come from.
  const std::string_view* section_names = nullptr;
  if (settings.reads_debug_information() && section_names_ != 0) {
    const StringTable* const table = tables_.string_table(section_names_, &status);
    if (!table) return status;
    section_names = &table->bytes;
  }
  bool any_table = false;
  const size_t count = tables_.section_count();
  for (size_t i = 0; i < count; ++i) {
    if (i % ElfTables::kChunk == 0 && !tables_.read_chunk(i)) return Status(Status::kReadMap);
    const char* const section = tables_.chunk_header(i);
    if (section_names) {
      status = note_debug_section(section, *section_names);
      if (!status.ok()) return status;
    }
    if (u32(section + 4) != kSymbolTable) continue;
    tables_.read_ahead(i);
    any_table = true;
    status = read_symbol_table(section);
    if (!status.ok()) return status;
  }
  tables_.end_chunks();
  Bytes().swap(entries_);
  if (!any_table) return Status(Status::kBadElf);  // a stripped file

  if (settings.reads_debug_information()) {
    bool listed_all = false;
    status = list_members(settings, selection, &symbols_, list, &listed_all);
    if (!status.ok() || listed_all) return status;
  }
  // Compilers that put "_" before every C name put it before all of them.
  size_t kept = 0;
  for (Symbol s : symbols_) {
    if (underscores_) s.name.remove_prefix(1);
    s.type_code = selection.select(s.address, s.size, s.name);
    if (s.type_code != kNotListed) symbols_[kept++] = s;
  }
  symbols_.resize(kept);
  sort_by_address(
      &symbols_, [](const Symbol& s) { return s.address; },
      [](const Symbol& a, const Symbol& b) { return a.name < b.name; });
  for (const Symbol& s : symbols_) list->add(s.address, s.name, s.type_code);
  return Status();
}

}  // namespace

Status scan_elf(ByteSource* source, uint64_t size, const ConversionSettings& settings,
                const Selection& selection, VariableList* list, bool read_ahead) {
  ElfFile file(source, size, read_ahead);
  return file.scan(settings, selection, list);
}

}  // namespace varloom