#include "conversion/dwarf_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace varloom {

namespace {

// The DWARF codes that the reader looks at.
enum : uint32_t {
  kTagArray = 0x01,
  kTagClass = 0x02,
  kTagEnumeration = 0x04,
  kTagMember = 0x0d,
  kTagStructure = 0x13,
  kTagTypedef = 0x16,
  kTagUnion = 0x17,
  kTagInheritance = 0x1c,
  kTagSubrange = 0x21,
  kTagConst = 0x26,
  kTagVariable = 0x34,
  kTagVolatile = 0x35,
  kTagRestrict = 0x37,
  kTagInterface = 0x38,
  kTagAtomic = 0x47,
};

enum : uint32_t {
  kFormAddr = 0x01,
  kFormBlock2 = 0x03,
  kFormBlock4 = 0x04,
  kFormData2 = 0x05,
  kFormData4 = 0x06,
  kFormData8 = 0x07,
  kFormString = 0x08,
  kFormBlock = 0x09,
  kFormBlock1 = 0x0a,
  kFormData1 = 0x0b,
  kFormFlag = 0x0c,
  kFormSdata = 0x0d,
  kFormStrp = 0x0e,
  kFormUdata = 0x0f,
  kFormRefAddr = 0x10,
  kFormRef1 = 0x11,
  kFormRef2 = 0x12,
  kFormRef4 = 0x13,
  kFormRef8 = 0x14,
  kFormRefUdata = 0x15,
  kFormIndirect = 0x16,
  kFormSecOffset = 0x17,
  kFormExprloc = 0x18,
  kFormFlagPresent = 0x19,
  kFormStrx = 0x1a,
  kFormAddrx = 0x1b,
  kFormRefSup4 = 0x1c,
  kFormStrpSup = 0x1d,
  kFormData16 = 0x1e,
  kFormLineStrp = 0x1f,
  kFormRefSig8 = 0x20,
  kFormImplicitConst = 0x21,
  kFormLoclistx = 0x22,
  kFormRnglistx = 0x23,
  kFormRefSup8 = 0x24,
  kFormStrx1 = 0x25,
  kFormStrx2 = 0x26,
  kFormStrx3 = 0x27,
  kFormStrx4 = 0x28,
  kFormAddrx1 = 0x29,
  kFormAddrx2 = 0x2a,
  kFormAddrx3 = 0x2b,
  kFormAddrx4 = 0x2c,
  kFormGnuAddrIndex = 0x1f01,
  kFormGnuStrIndex = 0x1f02,
  kFormGnuRefAlt = 0x1f20,
  kFormGnuStrpAlt = 0x1f21,
};

constexpr uint8_t kOpAddr = 0x03;
constexpr uint8_t kOpPlusUconst = 0x23;
constexpr uint8_t kOpAddrx = 0xa1;
constexpr uint8_t kOpGnuAddrIndex = 0xfb;

// Unit types of DWARF 5.
constexpr uint8_t kUnitCompile = 1;
constexpr uint8_t kUnitType = 2;
constexpr uint8_t kUnitPartial = 3;
constexpr uint8_t kUnitSkeleton = 4;
constexpr uint8_t kUnitSplitCompile = 5;
constexpr uint8_t kUnitSplitType = 6;

constexpr uint64_t kMaxAddress = 0xFFFFFFFF;
// Counts and sizes stop growing here, far above any limit, so that sums and
// products of them cannot wrap.
constexpr uint64_t kHuge = uint64_t{1} << 62;
constexpr uint64_t kUnknownSize = UINT64_MAX;
constexpr uint64_t kNoOffset = UINT64_MAX;

uint64_t add_saturated(uint64_t a, uint64_t b) { return std::min(kHuge, a + b); }
uint64_t multiply_saturated(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kHuge / b ? kHuge : std::min(kHuge, a * b);
}

// The attributes kept of an entry, each in a slot of its own.
enum Slot : uint8_t {
  kName,
  kLinkageName,
  kMipsLinkageName,
  kType,
  kSpecification,
  kAbstractOrigin,
  kLocation,
  kByteSize,
  kBitSize,
  kDataBitOffset,
  kDataMemberLocation,
  kArtificial,
  kDeclaration,
  kExternal,
  kLowerBound,
  kUpperBound,
  kCount,
  kSignature,
  kStrOffsetsBase,
  kAddrBase,
  kLanguage,
  kSlotCount,
  kNoSlot = 0xff,
};

Slot slot_of(uint64_t attribute) {
  switch (attribute) {
    case 0x02: return kLocation;
    case 0x03: return kName;
    case 0x0b: return kByteSize;
    case 0x0d: return kBitSize;
    case 0x13: return kLanguage;
    case 0x22: return kLowerBound;
    case 0x2f: return kUpperBound;
    case 0x31: return kAbstractOrigin;
    case 0x34: return kArtificial;
    case 0x37: return kCount;
    case 0x38: return kDataMemberLocation;
    case 0x3c: return kDeclaration;
    case 0x3f: return kExternal;
    case 0x47: return kSpecification;
    case 0x49: return kType;
    case 0x69: return kSignature;
    case 0x6b: return kDataBitOffset;
    case 0x6e: return kLinkageName;
    case 0x72: return kStrOffsetsBase;
    case 0x73: return kAddrBase;
    case 0x2007: return kMipsLinkageName;
    case 0x2133: return kAddrBase;  // DW_AT_GNU_addr_base
    default: return kNoSlot;
  }
}

// Languages whose arrays start at index 1 unless DW_AT_lower_bound says
// otherwise: Ada, COBOL, Fortran, Pascal, Modula-2 and -3, PL/I, Julia.
bool counts_from_one(uint64_t language) {
  switch (language) {
    case 0x03:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0a:
    case 0x0d:
    case 0x0e:
    case 0x0f:
    case 0x17:
    case 0x1f:
    case 0x22:
    case 0x23: return true;
    default: return false;
  }
}

// The sizes that a unit's header fixes.
struct Format {
  uint8_t address_size = 4;
  uint8_t offset_size = 4;    // 8 in 64-bit DWARF
  uint8_t ref_addr_size = 4;  // the address size in DWARF 2, else the offset size
};

constexpr int kVariableSize = -1;
constexpr int kUnknownForm = -2;

// The bytes that a value of |form| takes, kVariableSize when the value
// itself says, kUnknownForm for a form that DWARF does not define.
int form_size(uint64_t form, const Format& format) {
  switch (form) {
    case kFormFlagPresent:
    case kFormImplicitConst: return 0;
    case kFormData1:
    case kFormRef1:
    case kFormFlag:
    case kFormStrx1:
    case kFormAddrx1: return 1;
    case kFormData2:
    case kFormRef2:
    case kFormStrx2:
    case kFormAddrx2: return 2;
    case kFormStrx3:
    case kFormAddrx3: return 3;
    case kFormData4:
    case kFormRef4:
    case kFormStrx4:
    case kFormAddrx4:
    case kFormRefSup4: return 4;
    case kFormData8:
    case kFormRef8:
    case kFormRefSig8:
    case kFormRefSup8: return 8;
    case kFormData16: return 16;
    case kFormAddr: return format.address_size;
    case kFormRefAddr: return format.ref_addr_size;
    case kFormStrp:
    case kFormSecOffset:
    case kFormLineStrp:
    case kFormStrpSup:
    case kFormGnuRefAlt:
    case kFormGnuStrpAlt: return format.offset_size;
    case kFormBlock1:
    case kFormBlock2:
    case kFormBlock4:
    case kFormBlock:
    case kFormExprloc:
    case kFormString:
    case kFormSdata:
    case kFormUdata:
    case kFormRefUdata:
    case kFormIndirect:
    case kFormStrx:
    case kFormAddrx:
    case kFormLoclistx:
    case kFormRnglistx:
    case kFormGnuAddrIndex:
    case kFormGnuStrIndex: return kVariableSize;
    default: return kUnknownForm;
  }
}

// Reads an unsigned LEB128 number at |*p|, which ends before |end|, and
// moves |*p| past it. A number past 64 bits reads as UINT64_MAX. Returns
// false when it runs into |end|.
inline bool read_uleb(const char** p, const char* end, uint64_t* value) {
  const char* q = *p;
  if (q == end) return false;
  auto byte = static_cast<uint8_t>(*q++);
  if (byte < 0x80) {
    *value = byte;
    *p = q;
    return true;
  }
  uint64_t v = byte & 0x7f;
  unsigned shift = 7;
  bool over = false;
  do {
    if (q == end) return false;
    byte = static_cast<uint8_t>(*q++);
    const uint64_t part = byte & 0x7f;
    if (shift < 64) {
      if (shift > 57 && (part >> (64 - shift)) != 0) over = true;
      v |= part << shift;
      shift += 7;
    } else if (part != 0) {
      over = true;
    }
  } while (byte >= 0x80);
  *value = over ? UINT64_MAX : v;
  *p = q;
  return true;
}

// The same for a signed LEB128 number, as its two's complement bits.
inline bool read_sleb(const char** p, const char* end, uint64_t* value) {
  const char* q = *p;
  uint64_t v = 0;
  unsigned shift = 0;
  uint8_t byte = 0;
  do {
    if (q == end) return false;
    byte = static_cast<uint8_t>(*q++);
    if (shift < 64) v |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if (shift < 64) shift += 7;
  } while (byte >= 0x80);
  if (shift < 64 && (byte & 0x40) != 0) v |= ~uint64_t{0} << shift;
  *value = v;
  *p = q;
  return true;
}

// An attribute's value, as its form gives it: a number (a constant, offset,
// index or reference), or bytes (a block, an expression, an inline string).
struct Value {
  uint64_t form = 0;
  uint64_t number = 0;
  const char* data = nullptr;
  size_t size = 0;
};

// The kept attributes of one entry.
struct Die {
  uint64_t tag = 0;
  bool children = false;
  uint32_t end = 0;  // just after the attributes: the first child or the next entry
  uint32_t present = 0;
  Value values[kSlotCount];

  bool has(Slot slot) const { return (present >> slot & 1) != 0; }
  const Value* get(Slot slot) const { return has(slot) ? &values[slot] : nullptr; }
};

struct AttrSpec {
  uint64_t form;
  int64_t implicit;  // DW_FORM_implicit_const's value
  int size;          // form_size()
  Slot slot;
};

struct Abbrev {
  uint64_t tag;
  bool children;
  bool variable;   // a DW_TAG_variable with a location: read in the first pass
  bool all_fixed;  // every value of a size that the form gives
  uint32_t fixed;  // their sum then
  uint32_t first;  // the attributes, in the table's list
  uint32_t count;
};

// One unit's abbreviations, compiled for its format.
struct AbbrevTable {
  std::vector<AttrSpec> attrs;
  std::vector<Abbrev> abbrevs;
  std::vector<uint32_t> dense;                        // code -> index + 1
  std::vector<std::pair<uint64_t, uint32_t>> sparse;  // (code, index), sorted

  const Abbrev* find(uint64_t code) const {
    if (code < dense.size()) {
      const uint32_t i = dense[code];
      return i != 0 ? &abbrevs[i - 1] : nullptr;
    }
    auto it = std::lower_bound(sparse.begin(), sparse.end(), std::make_pair(code, uint32_t{0}));
    return it != sparse.end() && it->first == code ? &abbrevs[it->second] : nullptr;
  }
};

struct Unit {
  uint32_t start;  // the header
  uint32_t dies;   // the first entry
  uint32_t end;
  uint32_t abbrev_offset;
  uint16_t version;
  uint8_t unit_type;
  bool scanned;  // holds variables: not a type unit
  Format format;
  bool counts_from_one = false;
  uint64_t str_offsets_base = 0;
  uint64_t addr_base = 0;
  const AbbrevTable* table = nullptr;  // set, with the bases, when first needed
};

// Where a type reference leads.
struct TypeRef {
  enum Kind : uint8_t { kNone, kDie, kElsewhere };  // kNone: no type (void)
  Kind kind = kNone;
  uint32_t unit = 0;
  uint32_t offset = 0;
};

// DIE offsets to type numbers: open addressing on the offset.
class OffsetMap {
 public:
  const uint32_t* find(uint32_t key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = slot(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].first == 0) return nullptr;
      if (slots_[i].first == key + 1) return &slots_[i].second;
    }
  }
  void insert(uint32_t key, uint32_t value) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    size_t i = slot(key);
    while (slots_[i].first != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {key + 1, value};
    ++used_;
  }

 private:
  size_t slot(uint32_t key) const {
    return static_cast<size_t>((key * uint64_t{0x9E3779B97F4A7C15}) >> (64 - bits_));
  }
  void grow() {
    std::vector<std::pair<uint32_t, uint32_t>> old;
    old.swap(slots_);
    bits_ = old.empty() ? 6 : bits_ + 1;
    slots_.assign(size_t{1} << bits_, {0, 0});
    for (const auto& s : old) {
      if (s.first == 0) continue;
      size_t i = slot(s.first - 1);
      while (slots_[i].first != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }

  std::vector<std::pair<uint32_t, uint32_t>> slots_;  // (key + 1, value); 0: free
  size_t used_ = 0;
  unsigned bits_ = 0;
};

// A type as the expansion sees it, with what is known of it once analysed.
struct TypeInfo {
  enum Kind : uint8_t { kVoid, kElsewhere, kScalar, kAlias, kAggregate, kArray };
  enum State : uint8_t { kNew, kBusy, kDone };
  Kind kind = kScalar;
  State state = kNew;
  uint8_t height = 0;        // the most steps below it
  uint8_t address_size = 4;  // of its unit
  bool has_size = false;
  bool elsewhere = false;       // its expansion reaches a type unit or another file
  bool declared = false;        // an aggregate only declared
  bool expanded = false;        // an array listed element by element
  bool dims_elsewhere = false;  // an array whose element type is in a type unit
  bool count_known = false;
  uint32_t unit = 0;
  uint32_t children = 0;  // the first child's offset, 0 for none
  uint64_t byte_size = 0;
  uint64_t value_lines = 1;  // lines as a value of its own
  uint64_t inner_lines = 0;  // lines of its members taken up without a part
  uint32_t stripped = 0;     // itself, or the type an alias stands for
  TypeRef target;            // an alias's type, an array's element type
  uint32_t first = 0;        // members or dimensions
  uint32_t count = 0;
  uint64_t elements = 0;  // an array's element count, all dimensions
  uint32_t element = 0;   // an array's innermost element type, stripped
};

struct Member {
  enum Kind : uint8_t { kNamed, kUnnamed, kBase };
  Kind kind;
  std::string_view name;
  uint64_t offset;
  uint64_t next;  // the next member's offset, kNoOffset at the end
  TypeRef type;
  uint32_t type_id;
};

struct Dimension {
  int64_t lower;
  uint64_t count;
};

struct Match {
  bool found = false;
  TypeRef type;
};

class Reader {
 public:
  Reader(const DebugSections& sections, const std::vector<MemberCandidate>& candidates,
         uint32_t max_elements, MemberSink* sink)
      : s_(sections),
        info_(sections.info.data()),
        candidates_(candidates),
        max_elements_(max_elements),
        sink_(sink),
        swap_(sections.big_endian != host_big_endian()) {}

  bool run();

 private:
  static bool host_big_endian() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return true;
#else
    return false;
#endif
  }

  // An unsigned integer of |n| bytes (1 to 8) in the sections' byte order.
  uint64_t read_uint(const char* p, unsigned n) const {
    if (n == 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return swap_ ? __builtin_bswap32(v) : v;
    }
    uint64_t v = 0;
    if (s_.big_endian) {
      for (unsigned i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(p[i]);
    } else {
      for (unsigned i = n; i-- > 0;) v = v << 8 | static_cast<uint8_t>(p[i]);
    }
    return v;
  }

  bool read_units();
  bool prepare(Unit* unit);
  bool build_table(uint32_t offset, const Format& format, AbbrevTable* table);
  bool read_value(uint64_t form, int64_t implicit, const Unit& unit, const char** p,
                  const char* end, Value* value) const;
  bool read_attributes(const AbbrevTable& table, const Abbrev& abbrev, const Unit& unit,
                       const char** p, const char* end, Die* die) const;
  bool skip_attributes(const AbbrevTable& table, const Abbrev& abbrev, const Unit& unit,
                       const char** p, const char* end) const;
  bool skip_children(const Unit& unit, const char** p, const char* end) const;
  bool parse_die(uint32_t unit_index, uint32_t offset, Die* die);
  bool scan_unit(uint32_t unit_index);
  bool match_variable(uint32_t unit_index, const Die& die);
  bool location_address(const Value& location, const Unit& unit, bool* single,
                        uint64_t* address) const;
  bool string_value(const Value& value, const Unit& unit, bool* known,
                    std::string_view* text) const;
  static bool section_string(std::string_view section, uint64_t offset, std::string_view* text);
  bool reference(const Value& value, uint32_t unit_index, TypeRef* ref) const;
  bool type_id(TypeRef ref, uint32_t* id);  // by value: it grows types_
  bool analyze(uint32_t id, unsigned depth);
  bool analyze_aggregate(uint32_t id, unsigned depth);
  bool analyze_array(uint32_t id, unsigned depth);
  uint64_t size_of(const TypeInfo& type, uint64_t place) const;
  bool emit_value(uint32_t id, uint64_t address, uint64_t place, unsigned address_size);
  bool emit_members(const TypeInfo& type, uint64_t address, uint64_t size);
  bool emit_elements(const TypeInfo& type, uint64_t address, uint64_t place);
  void line(uint64_t address, uint64_t size, unsigned address_size);

  const DebugSections& s_;
  const char* const info_;
  const std::vector<MemberCandidate>& candidates_;
  const uint32_t max_elements_;
  MemberSink* const sink_;
  const bool swap_;

  std::vector<Unit> units_;
  // Compiled tables by offset and format, and the bytes each table spans.
  std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<AbbrevTable>> tables_;
  std::map<uint32_t, uint32_t> table_spans_;

  std::vector<std::pair<uint32_t, uint32_t>> by_address_;  // (address, candidate)
  std::vector<Match> matches_;
  std::vector<std::string_view> names_;
  Die die_;
  Die chain_;

  std::vector<TypeInfo> types_;
  OffsetMap type_ids_;
  std::vector<Member> members_;
  std::vector<Dimension> dimensions_;

  size_t candidate_ = 0;  // the one being expanded
  std::string name_;
};

bool Reader::read_units() {
  const size_t size = s_.info.size();
  size_t at = 0;
  while (at < size) {
    Unit unit{};
    unit.start = static_cast<uint32_t>(at);
    if (size - at < 4) return false;
    uint64_t length = read_uint(info_ + at, 4);
    size_t header = at + 4;
    unit.format.offset_size = 4;
    if (length == 0xFFFFFFFF) {
      if (size - header < 8) return false;
      length = read_uint(info_ + header, 8);
      header += 8;
      unit.format.offset_size = 8;
    } else if (length >= 0xFFFFFFF0) {
      return false;
    }
    if (length > size - header) return false;  // longer than the section
    const size_t end = header + static_cast<size_t>(length);
    const char* p = info_ + header;
    const auto left = [&] { return static_cast<size_t>(info_ + end - p); };
    const unsigned offset_size = unit.format.offset_size;
    if (left() < 2) return false;
    unit.version = static_cast<uint16_t>(read_uint(p, 2));
    p += 2;
    if (unit.version < 2 || unit.version > 5) return false;
    uint64_t abbrev_offset = 0;
    unit.unit_type = kUnitCompile;
    if (unit.version >= 5) {
      if (left() < 2 + offset_size) return false;
      unit.unit_type = static_cast<uint8_t>(*p);
      unit.format.address_size = static_cast<uint8_t>(p[1]);
      abbrev_offset = read_uint(p + 2, offset_size);
      p += 2 + offset_size;
      size_t extra = 0;  // the signature and type offset, or the unit id
      if (unit.unit_type == kUnitType || unit.unit_type == kUnitSplitType) extra = 8 + offset_size;
      if (unit.unit_type == kUnitSkeleton || unit.unit_type == kUnitSplitCompile) extra = 8;
      if (left() < extra) return false;
      p += extra;
    } else {
      if (left() < offset_size + 1u) return false;
      abbrev_offset = read_uint(p, offset_size);
      unit.format.address_size = static_cast<uint8_t>(p[offset_size]);
      p += offset_size + 1;
    }
    unit.scanned = unit.unit_type == kUnitCompile || unit.unit_type == kUnitPartial ||
                   unit.unit_type == kUnitSkeleton || unit.unit_type == kUnitSplitCompile;
    // Units of another vendor's type have no entries that can be read.
    const bool known =
        unit.scanned || unit.unit_type == kUnitType || unit.unit_type == kUnitSplitType;
    if (known) {
      if (abbrev_offset > s_.abbrev.size()) return false;
      if (unit.format.address_size < 1 || unit.format.address_size > 8) return false;
    }
    unit.abbrev_offset = static_cast<uint32_t>(std::min<uint64_t>(abbrev_offset, UINT32_MAX));
    unit.format.ref_addr_size = unit.version == 2 ? unit.format.address_size : offset_size;
    unit.dies = known ? static_cast<uint32_t>(p - info_) : static_cast<uint32_t>(end);
    unit.end = static_cast<uint32_t>(end);
    units_.push_back(unit);
    at = end;
  }
  return true;
}

bool Reader::build_table(uint32_t offset, const Format& format, AbbrevTable* table) {
  const char* p = s_.abbrev.data() + offset;
  const char* const end = s_.abbrev.data() + s_.abbrev.size();
  uint64_t most = 0;
  // The table ends at a code of 0, or where the section does.
  while (p != end) {
    uint64_t code;
    if (!read_uleb(&p, end, &code)) return false;
    if (code == 0) break;
    Abbrev a{};
    if (!read_uleb(&p, end, &a.tag) || p == end) return false;
    a.children = *p++ != 0;
    a.first = static_cast<uint32_t>(table->attrs.size());
    a.all_fixed = true;
    uint64_t fixed = 0;
    bool location = false;
    for (;;) {
      uint64_t name;
      uint64_t form;
      if (!read_uleb(&p, end, &name) || !read_uleb(&p, end, &form)) return false;
      if (name == 0 && form == 0) break;
      AttrSpec spec{form, 0, form_size(form, format), slot_of(name)};
      if (spec.size == kUnknownForm) return false;
      if (form == kFormImplicitConst) {
        uint64_t bits;
        if (!read_sleb(&p, end, &bits)) return false;
        spec.implicit = static_cast<int64_t>(bits);
      }
      if (spec.size == kVariableSize) {
        a.all_fixed = false;
      } else {
        fixed += static_cast<uint64_t>(spec.size);
      }
      location = location || spec.slot == kLocation;
      table->attrs.push_back(spec);
    }
    a.count = static_cast<uint32_t>(table->attrs.size() - a.first);
    if (fixed > UINT32_MAX) a.all_fixed = false;
    a.fixed = static_cast<uint32_t>(std::min<uint64_t>(fixed, UINT32_MAX));
    a.variable = a.tag == kTagVariable && location;
    table->sparse.emplace_back(code, static_cast<uint32_t>(table->abbrevs.size()));
    table->abbrevs.push_back(a);
    most = std::max(most, code);
  }
  const uint32_t span_end = static_cast<uint32_t>(p - s_.abbrev.data());
  // Tables that share bytes without starting together are refused: each
  // entry belongs to one table, so that compiling them is linear.
  auto next = table_spans_.upper_bound(offset);
  if (next != table_spans_.end() && next->first < std::max(span_end, offset + 1)) return false;
  if (next != table_spans_.begin() && std::prev(next)->first != offset &&
      std::prev(next)->second > offset) {
    return false;
  }
  table_spans_[offset] = span_end;

  // The first of equal codes counts.
  std::stable_sort(table->sparse.begin(), table->sparse.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  table->sparse.erase(std::unique(table->sparse.begin(), table->sparse.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }),
                      table->sparse.end());
  if (most < 2 * table->abbrevs.size() + 64) {
    table->dense.assign(static_cast<size_t>(most) + 1, 0);
    for (const auto& entry : table->sparse) table->dense[entry.first] = entry.second + 1;
    table->sparse.clear();
  }
  return true;
}

bool Reader::prepare(Unit* unit) {
  if (unit->table) return true;
  const uint32_t format_key = uint32_t{unit->format.address_size} |
                              uint32_t{unit->format.offset_size} << 8 |
                              uint32_t{unit->format.ref_addr_size} << 16;
  auto& table = tables_[{unit->abbrev_offset, format_key}];
  if (!table) {
    auto built = std::make_unique<AbbrevTable>();
    if (!build_table(unit->abbrev_offset, unit->format, built.get())) return false;
    table = std::move(built);
  }
  unit->table = table.get();
  // The unit's own entry gives the bases of its string and address indices
  // and its language.
  const char* p = info_ + unit->dies;
  const char* const end = info_ + unit->end;
  if (p == end) return true;
  uint64_t code;
  if (!read_uleb(&p, end, &code)) return false;
  if (code == 0) return true;
  const Abbrev* a = table->find(code);
  Die root;
  if (!a || !read_attributes(*table, *a, *unit, &p, end, &root)) return false;
  if (const Value* v = root.get(kStrOffsetsBase)) unit->str_offsets_base = v->number;
  if (const Value* v = root.get(kAddrBase)) unit->addr_base = v->number;
  if (const Value* v = root.get(kLanguage)) unit->counts_from_one = counts_from_one(v->number);
  return true;
}

bool Reader::read_value(uint64_t form, int64_t implicit, const Unit& unit, const char** p,
                        const char* end, Value* value) const {
  // An indirect form names the form in the entry; each step takes a byte.
  while (form == kFormIndirect) {
    if (!read_uleb(p, end, &form)) return false;
    if (form == kFormImplicitConst) return false;  // its value would be in the table
  }
  value->form = form;
  const size_t left = static_cast<size_t>(end - *p);
  const int size = form_size(form, unit.format);
  if (size >= 0) {
    if (left < static_cast<size_t>(size)) return false;
    if (form == kFormData16) {
      value->data = *p;
      value->size = 16;
    } else if (form == kFormFlagPresent) {
      value->number = 1;
    } else if (form == kFormImplicitConst) {
      value->number = static_cast<uint64_t>(implicit);
    } else {
      value->number = read_uint(*p, static_cast<unsigned>(size));
    }
    *p += size;
    return true;
  }
  uint64_t length = 0;
  switch (form) {
    case kFormString: {
      const void* nul = std::memchr(*p, '\0', left);
      if (!nul) return false;
      value->data = *p;
      value->size = static_cast<size_t>(static_cast<const char*>(nul) - *p);
      *p += value->size + 1;
      return true;
    }
    case kFormSdata: return read_sleb(p, end, &value->number);
    case kFormBlock1:
    case kFormBlock2:
    case kFormBlock4: {
      const unsigned n = form == kFormBlock1 ? 1 : form == kFormBlock2 ? 2 : 4;
      if (left < n) return false;
      length = read_uint(*p, n);
      *p += n;
      break;
    }
    case kFormBlock:
    case kFormExprloc:
      if (!read_uleb(p, end, &length)) return false;
      break;
    case kFormUdata:
    case kFormRefUdata:
    case kFormStrx:
    case kFormAddrx:
    case kFormLoclistx:
    case kFormRnglistx:
    case kFormGnuAddrIndex:
    case kFormGnuStrIndex: return read_uleb(p, end, &value->number);
    default: return false;
  }
  if (length > static_cast<size_t>(end - *p)) return false;
  value->data = *p;
  value->size = static_cast<size_t>(length);
  *p += length;
  return true;
}

bool Reader::read_attributes(const AbbrevTable& table, const Abbrev& abbrev, const Unit& unit,
                             const char** p, const char* end, Die* die) const {
  die->tag = abbrev.tag;
  die->children = abbrev.children;
  die->present = 0;
  const AttrSpec* spec = table.attrs.data() + abbrev.first;
  for (const AttrSpec* last = spec + abbrev.count; spec != last; ++spec) {
    if (spec->slot == kNoSlot && spec->size >= 0) {
      if (static_cast<size_t>(end - *p) < static_cast<size_t>(spec->size)) return false;
      *p += spec->size;
      continue;
    }
    Value v;
    if (!read_value(spec->form, spec->implicit, unit, p, end, &v)) return false;
    if (spec->slot != kNoSlot) {
      die->values[spec->slot] = v;
      die->present |= uint32_t{1} << spec->slot;
    }
  }
  die->end = static_cast<uint32_t>(*p - info_);
  return true;
}

bool Reader::skip_attributes(const AbbrevTable& table, const Abbrev& abbrev, const Unit& unit,
                             const char** p, const char* end) const {
  if (abbrev.all_fixed) {
    if (static_cast<size_t>(end - *p) < abbrev.fixed) return false;
    *p += abbrev.fixed;
    return true;
  }
  const AttrSpec* spec = table.attrs.data() + abbrev.first;
  for (const AttrSpec* last = spec + abbrev.count; spec != last; ++spec) {
    if (spec->size >= 0) {
      if (static_cast<size_t>(end - *p) < static_cast<size_t>(spec->size)) return false;
      *p += spec->size;
    } else {
      Value v;
      if (!read_value(spec->form, spec->implicit, unit, p, end, &v)) return false;
    }
  }
  return true;
}

// Skips the children of an entry, and theirs, up to the null entry that
// ends them (or the unit's end).
bool Reader::skip_children(const Unit& unit, const char** p, const char* end) const {
  uint64_t open = 1;
  while (open != 0 && *p != end) {
    uint64_t code;
    if (!read_uleb(p, end, &code)) return false;
    if (code == 0) {
      --open;
      continue;
    }
    const Abbrev* a = unit.table->find(code);
    if (!a || !skip_attributes(*unit.table, *a, unit, p, end)) return false;
    if (a->children) ++open;
  }
  return true;
}

bool Reader::parse_die(uint32_t unit_index, uint32_t offset, Die* die) {
  Unit& unit = units_[unit_index];
  if (!prepare(&unit)) return false;
  const char* p = info_ + offset;
  const char* const end = info_ + unit.end;
  uint64_t code;
  if (!read_uleb(&p, end, &code) || code == 0) return false;  // no entry there
  const Abbrev* a = unit.table->find(code);
  return a && read_attributes(*unit.table, *a, unit, &p, end, die);
}

bool Reader::section_string(std::string_view section, uint64_t offset, std::string_view* text) {
  if (offset >= section.size()) return false;
  const char* start = section.data() + offset;
  const void* nul = std::memchr(start, '\0', section.size() - static_cast<size_t>(offset));
  if (!nul) return false;
  *text = std::string_view(start, static_cast<size_t>(static_cast<const char*>(nul) - start));
  return true;
}

bool Reader::string_value(const Value& value, const Unit& unit, bool* known,
                          std::string_view* text) const {
  *known = true;
  switch (value.form) {
    case kFormString: *text = std::string_view(value.data, value.size); return true;
    case kFormStrp: return section_string(s_.str, value.number, text);
    case kFormLineStrp: return section_string(s_.line_str, value.number, text);
    case kFormStrx:
    case kFormStrx1:
    case kFormStrx2:
    case kFormStrx3:
    case kFormStrx4:
    case kFormGnuStrIndex: {
      const uint64_t base = unit.str_offsets_base;
      const unsigned size = unit.format.offset_size;
      if (base > s_.str_offsets.size()) return false;
      const uint64_t entries = (s_.str_offsets.size() - base) / size;
      if (value.number >= entries) return false;
      const char* entry = s_.str_offsets.data() + base + value.number * size;
      return section_string(s_.str, read_uint(entry, size), text);
    }
    case kFormStrpSup:
    case kFormGnuStrpAlt:
      *known = false;  // in a supplementary file
      return true;
    default: return false;
  }
}

bool Reader::reference(const Value& value, uint32_t unit_index, TypeRef* ref) const {
  const Unit& unit = units_[unit_index];
  switch (value.form) {
    case kFormRef1:
    case kFormRef2:
    case kFormRef4:
    case kFormRef8:
    case kFormRefUdata: {
      if (value.number >= unit.end - unit.start) return false;
      const auto offset = static_cast<uint32_t>(unit.start + value.number);
      if (offset < unit.dies) return false;
      *ref = {TypeRef::kDie, unit_index, offset};
      return true;
    }
    case kFormRefAddr: {
      if (value.number >= s_.info.size()) return false;
      const auto offset = static_cast<uint32_t>(value.number);
      auto it = std::upper_bound(units_.begin(), units_.end(), offset,
                                 [](uint32_t o, const Unit& u) { return o < u.start; });
      if (it == units_.begin()) return false;
      --it;
      if (offset < it->dies || offset >= it->end) return false;
      *ref = {TypeRef::kDie, static_cast<uint32_t>(it - units_.begin()), offset};
      return true;
    }
    case kFormRefSig8:
    case kFormRefSup4:
    case kFormRefSup8:
    case kFormGnuRefAlt: *ref = {TypeRef::kElsewhere, 0, 0}; return true;
    default: return false;
  }
}

bool Reader::location_address(const Value& location, const Unit& unit, bool* single,
                              uint64_t* address) const {
  *single = false;
  switch (location.form) {
    case kFormExprloc:
    case kFormBlock:
    case kFormBlock1:
    case kFormBlock2:
    case kFormBlock4: break;
    default: return true;  // a location list
  }
  if (location.size == 0) return true;
  const char* p = location.data;
  const char* const end = p + location.size;
  const auto op = static_cast<uint8_t>(*p++);
  const unsigned address_size = unit.format.address_size;
  if (op == kOpAddr) {
    if (location.size != 1 + address_size) return true;
    *address = read_uint(p, address_size);
    *single = true;
    return true;
  }
  if (op != kOpAddrx && op != kOpGnuAddrIndex) return true;
  uint64_t index;
  if (!read_uleb(&p, end, &index)) return false;
  if (p != end) return true;
  const uint64_t base = unit.addr_base;
  if (base > s_.addr.size() || index >= (s_.addr.size() - base) / address_size) return false;
  *address = read_uint(s_.addr.data() + base + index * address_size, address_size);
  *single = true;
  return true;
}

bool Reader::scan_unit(uint32_t unit_index) {
  Unit& unit = units_[unit_index];
  if (!prepare(&unit)) return false;
  const AbbrevTable& table = *unit.table;
  const char* p = info_ + unit.dies;
  const char* const end = info_ + unit.end;
  while (p != end) {
    uint64_t code;
    if (!read_uleb(&p, end, &code)) return false;
    if (code == 0) continue;
    const Abbrev* a = table.find(code);
    if (!a) return false;
    if (a->variable) {
      if (!read_attributes(table, *a, unit, &p, end, &die_) || !match_variable(unit_index, die_)) {
        return false;
      }
    } else if (a->all_fixed) {
      if (static_cast<size_t>(end - p) < a->fixed) return false;
      p += a->fixed;
    } else if (!skip_attributes(table, *a, unit, &p, end)) {
      return false;
    }
  }
  return true;
}

bool Reader::match_variable(uint32_t unit_index, const Die& die) {
  bool single;
  uint64_t address = 0;
  if (!location_address(die.values[kLocation], units_[unit_index], &single, &address)) {
    return false;
  }
  if (!single) return true;
  if (address > kMaxAddress) return false;
  const auto key = static_cast<uint32_t>(address);
  auto first = std::lower_bound(by_address_.begin(), by_address_.end(), std::make_pair(key, 0u));
  auto last = first;
  bool wanted = false;
  for (; last != by_address_.end() && last->first == key; ++last) {
    wanted = wanted || !matches_[last->second].found;
  }
  if (!wanted) return true;

  // The names and the type, of the entry and those it refers to.
  names_.clear();
  TypeRef type;
  bool typed = false;
  const Die* d = &die;
  uint32_t u = unit_index;
  for (unsigned hops = 0;; ++hops) {
    for (Slot slot : {kName, kLinkageName, kMipsLinkageName}) {
      const Value* v = d->get(slot);
      if (!v) continue;
      bool known;
      std::string_view text;
      if (!string_value(*v, units_[u], &known, &text)) return false;
      if (known) names_.push_back(text);
    }
    if (!typed && d->has(kType)) {
      if (!reference(d->values[kType], u, &type)) return false;
      typed = true;
    }
    const Value* next = d->get(kSpecification);
    if (!next) next = d->get(kAbstractOrigin);
    if (!next) break;
    if (hops == kMaxTypeDepth) return false;
    TypeRef target;
    if (!reference(*next, u, &target)) return false;
    if (target.kind != TypeRef::kDie) break;
    if (!parse_die(target.unit, target.offset, &chain_)) return false;
    d = &chain_;
    u = target.unit;
  }
  for (auto it = first; it != last; ++it) {
    Match& match = matches_[it->second];
    if (match.found) continue;
    const MemberCandidate& c = candidates_[it->second];
    for (std::string_view name : names_) {
      if (name == c.listed_name || name == c.symbol_name) {
        match.found = true;
        match.type = type;
        break;
      }
    }
  }
  return true;
}

bool Reader::type_id(TypeRef ref, uint32_t* id) {
  if (ref.kind != TypeRef::kDie) {
    *id = ref.kind == TypeRef::kNone ? 0 : 1;
    return true;
  }
  if (const uint32_t* known = type_ids_.find(ref.offset)) {
    *id = *known;
    return true;
  }
  Die die;
  if (!parse_die(ref.unit, ref.offset, &die)) return false;
  TypeInfo t;
  t.unit = ref.unit;
  t.address_size = units_[ref.unit].format.address_size;
  switch (die.tag) {
    case kTagTypedef:
    case kTagConst:
    case kTagVolatile:
    case kTagRestrict:
    case kTagAtomic: t.kind = TypeInfo::kAlias; break;
    case kTagStructure:
    case kTagUnion:
    case kTagClass:
    case kTagInterface:
      // A declaration that names its definition in a type unit.
      t.kind = die.has(kSignature) ? TypeInfo::kElsewhere : TypeInfo::kAggregate;
      t.elsewhere = die.has(kSignature);
      break;
    case kTagArray: t.kind = TypeInfo::kArray; break;
    default: t.kind = TypeInfo::kScalar; break;
  }
  if (const Value* v = die.get(kDeclaration)) {
    t.declared = v->form == kFormFlagPresent || v->number != 0;
  }
  if (const Value* v = die.get(kByteSize)) {
    if (v->form == kFormData1 || v->form == kFormData2 || v->form == kFormData4 ||
        v->form == kFormData8 || v->form == kFormUdata ||
        ((v->form == kFormSdata || v->form == kFormImplicitConst) && v->number <= kHuge)) {
      t.has_size = true;
      t.byte_size = std::min(v->number, kHuge);
    }
  }
  if ((t.kind == TypeInfo::kAlias || t.kind == TypeInfo::kArray) && die.has(kType) &&
      !reference(die.values[kType], ref.unit, &t.target)) {
    return false;
  }
  t.children = die.children ? die.end : 0;
  *id = static_cast<uint32_t>(types_.size());
  t.stripped = *id;
  types_.push_back(t);
  type_ids_.insert(ref.offset, *id);
  return true;
}

// Finds the type's line counts and depth, once: a type met again while it
// is being analysed contains itself.
bool Reader::analyze(uint32_t id, unsigned depth) {
  if (depth > kMaxTypeDepth) return false;
  TypeInfo* t = &types_[id];
  if (t->state == TypeInfo::kDone) return depth + t->height <= kMaxTypeDepth;
  if (t->state == TypeInfo::kBusy) return false;
  t->state = TypeInfo::kBusy;
  switch (t->kind) {
    case TypeInfo::kAlias: {
      uint32_t target;
      if (!type_id(t->target, &target) || !analyze(target, depth + 1)) return false;
      t = &types_[id];
      const TypeInfo& r = types_[target];
      t->height = static_cast<uint8_t>(r.height + 1);
      t->value_lines = r.value_lines;
      t->inner_lines = r.inner_lines;
      t->elsewhere = r.elsewhere;
      t->stripped = r.stripped;
      break;
    }
    case TypeInfo::kAggregate:
      if (!analyze_aggregate(id, depth)) return false;
      break;
    case TypeInfo::kArray:
      if (!analyze_array(id, depth)) return false;
      break;
    default: break;
  }
  types_[id].state = TypeInfo::kDone;
  return true;
}

// Reads a constant that a member's offset or a size may be: DWARF 2 and 3
// read DW_FORM_data4 and data8 there as location list offsets.
bool member_offset(const Value& v, unsigned version, uint64_t* offset) {
  switch (v.form) {
    case kFormData1:
    case kFormData2:
    case kFormUdata: *offset = v.number; return true;
    case kFormData4:
    case kFormData8: *offset = v.number; return version >= 4;
    case kFormSdata:
    case kFormImplicitConst: *offset = v.number; return static_cast<int64_t>(v.number) >= 0;
    case kFormBlock1:
    case kFormBlock2:
    case kFormBlock4:
    case kFormBlock:
    case kFormExprloc: {
      const char* p = v.data;
      const char* const end = p + v.size;
      if (v.size == 0 || static_cast<uint8_t>(*p++) != kOpPlusUconst) return false;
      return read_uleb(&p, end, offset) && p == end;
    }
    default: return false;
  }
}

bool flag_set(const Die& die, Slot slot) {
  const Value* v = die.get(slot);
  return v && (v->form == kFormFlagPresent || v->number != 0);
}

bool Reader::analyze_aggregate(uint32_t id, unsigned depth) {
  const TypeInfo info = types_[id];
  std::vector<Member> members;
  std::vector<uint64_t> offsets;  // of every member at a constant offset
  if (!info.declared && info.children != 0) {
    const Unit& unit = units_[info.unit];
    const char* p = info_ + info.children;
    const char* const end = info_ + unit.end;
    Die die;
    while (p != end) {
      uint64_t code;
      if (!read_uleb(&p, end, &code)) return false;
      if (code == 0) break;
      const Abbrev* a = unit.table->find(code);
      if (!a) return false;
      const bool data = a->tag == kTagMember || a->tag == kTagInheritance;
      if (!(data ? read_attributes(*unit.table, *a, unit, &p, end, &die)
                 : skip_attributes(*unit.table, *a, unit, &p, end)) ||
          (a->children && !skip_children(unit, &p, end))) {
        return false;
      }
      if (!data || flag_set(die, kDeclaration) || flag_set(die, kExternal)) continue;  // static
      uint64_t offset = 0;
      bool constant = true;
      if (const Value* v = die.get(kDataMemberLocation)) {
        constant = member_offset(*v, unit.version, &offset);
      } else if (const Value* bits = die.get(kDataBitOffset)) {
        uint64_t bit = 0;
        constant = member_offset(*bits, 5, &bit);
        offset = bit / 8;
        if (bit % 8 != 0 && !die.has(kBitSize)) constant = false;
      }
      if (!constant) continue;  // a virtual base
      offsets.push_back(offset);
      if (die.has(kBitSize) || flag_set(die, kArtificial)) continue;
      Member m{Member::kNamed, {}, offset, kNoOffset, {}, 0};
      if (const Value* v = die.get(kName)) {
        bool known;
        if (!string_value(*v, unit, &known, &m.name)) return false;
      }
      if (a->tag == kTagInheritance) {
        m.kind = Member::kBase;
      } else if (m.name.empty()) {
        m.kind = Member::kUnnamed;
      }
      if (die.has(kType) && !reference(die.values[kType], info.unit, &m.type)) return false;
      members.push_back(m);
    }
  }
  std::sort(offsets.begin(), offsets.end());
  uint64_t inner = 0;
  unsigned height = 0;
  bool elsewhere = false;
  for (Member& m : members) {
    auto next = std::upper_bound(offsets.begin(), offsets.end(), m.offset);
    if (next != offsets.end()) m.next = *next;
    if (!type_id(m.type, &m.type_id) || !analyze(m.type_id, depth + 1)) return false;
    const TypeInfo& r = types_[m.type_id];
    inner = add_saturated(inner, m.kind == Member::kNamed ? r.value_lines : r.inner_lines);
    height = std::max(height, r.height + 1u);
    elsewhere = elsewhere || r.elsewhere;
  }
  TypeInfo& t = types_[id];
  t.first = static_cast<uint32_t>(members_.size());
  t.count = static_cast<uint32_t>(members.size());
  members_.insert(members_.end(), members.begin(), members.end());
  t.inner_lines = inner;
  t.value_lines = inner != 0 ? inner : 1;
  t.height = static_cast<uint8_t>(height);
  t.elsewhere = elsewhere;
  return true;
}

bool Reader::analyze_array(uint32_t id, unsigned depth) {
  const TypeInfo info = types_[id];
  const Unit& unit = units_[info.unit];
  std::vector<Dimension> dims;
  bool known = true;
  uint64_t elements = 1;
  if (info.children != 0) {
    const char* p = info_ + info.children;
    const char* const end = info_ + unit.end;
    Die die;
    while (p != end) {
      uint64_t code;
      if (!read_uleb(&p, end, &code)) return false;
      if (code == 0) break;
      const Abbrev* a = unit.table->find(code);
      if (!a) return false;
      const bool range = a->tag == kTagSubrange;
      if (!(range ? read_attributes(*unit.table, *a, unit, &p, end, &die)
                  : skip_attributes(*unit.table, *a, unit, &p, end)) ||
          (a->children && !skip_children(unit, &p, end))) {
        return false;
      }
      if (a->tag == kTagEnumeration) known = false;  // indexed by an enumeration
      if (!range) continue;
      // Bounds as signed numbers; an unsigned form's bits read the same.
      const auto constant = [&](Slot slot, int64_t* n) {
        const Value* v = die.get(slot);
        if (!v) return false;
        switch (v->form) {
          case kFormData1:
          case kFormData2:
          case kFormData4:
          case kFormData8:
          case kFormSdata:
          case kFormUdata:
          case kFormImplicitConst: *n = static_cast<int64_t>(v->number); return true;
          default: return false;
        }
      };
      Dimension dim{unit.counts_from_one ? 1 : 0, 0};
      int64_t upper = 0;
      int64_t count = 0;
      if (die.has(kLowerBound) && !constant(kLowerBound, &dim.lower)) {
        known = false;
      } else if (die.has(kCount)) {
        if (!constant(kCount, &count) || count < 0) known = false;
        dim.count = static_cast<uint64_t>(count);
      } else if (constant(kUpperBound, &upper)) {
        if (upper >= dim.lower) {
          const uint64_t span = static_cast<uint64_t>(upper) - static_cast<uint64_t>(dim.lower);
          dim.count = span >= kHuge ? kHuge : span + 1;
        }
      } else {
        known = false;  // no bound, or one computed at run time
      }
      dims.push_back(dim);
      elements = multiply_saturated(elements, dim.count);
    }
  }
  if (dims.empty()) known = false;

  uint32_t element;
  if (!type_id(info.target, &element) || !analyze(element, depth + 1)) return false;
  const TypeInfo& r = types_[element];
  const TypeInfo& s = types_[r.stripped];
  uint32_t final_type = r.stripped;
  // The dimensions of an element type in a type unit cannot be known.
  bool dims_elsewhere = s.kind == TypeInfo::kElsewhere;
  if (s.kind == TypeInfo::kArray) {
    // An element that is an array itself adds its dimensions.
    dims.insert(dims.end(), dimensions_.begin() + s.first, dimensions_.begin() + s.first + s.count);
    known = known && s.count_known;
    elements = multiply_saturated(elements, s.elements);
    final_type = s.element;
    dims_elsewhere = s.dims_elsewhere;
  }
  const TypeInfo& f = types_[final_type];
  TypeInfo& t = types_[id];
  t.height = static_cast<uint8_t>(r.height + 1);
  t.count_known = known;
  t.elements = elements;
  t.element = final_type;
  t.expanded = known && elements > 0 && elements <= max_elements_;
  t.value_lines = t.expanded ? multiply_saturated(elements, f.value_lines) : 1;
  t.dims_elsewhere = dims_elsewhere;
  t.elsewhere = dims_elsewhere || (t.expanded && f.elsewhere);
  t.first = static_cast<uint32_t>(dimensions_.size());
  t.count = static_cast<uint32_t>(dims.size());
  dimensions_.insert(dimensions_.end(), dims.begin(), dims.end());
  return true;
}

// The size of a value of |type| (stripped) in a place of |place| bytes.
uint64_t Reader::size_of(const TypeInfo& type, uint64_t place) const {
  if (type.kind == TypeInfo::kArray) {
    const TypeInfo& f = types_[type.element];
    if (type.count_known && f.has_size) {
      return multiply_saturated(type.elements, f.byte_size);
    }
  }
  if (type.kind == TypeInfo::kVoid) return place;
  return type.has_size ? type.byte_size : place;
}

void Reader::line(uint64_t address, uint64_t size, unsigned address_size) {
  const uint32_t shown =
      size == kUnknownSize ? address_size : static_cast<uint32_t>(std::min(size, kMaxAddress));
  sink_->member(candidate_, static_cast<uint32_t>(address), shown, name_);
}

bool Reader::emit_value(uint32_t id, uint64_t address, uint64_t place, unsigned address_size) {
  const TypeInfo& t = types_[types_[id].stripped];
  if (t.kind != TypeInfo::kVoid && t.kind != TypeInfo::kElsewhere) address_size = t.address_size;
  if (t.kind == TypeInfo::kAggregate && t.inner_lines != 0) {
    return emit_members(t, address, size_of(t, place));
  }
  if (t.kind == TypeInfo::kArray && t.expanded) return emit_elements(t, address, place);
  line(address, size_of(t, place), address_size);
  return true;
}

bool Reader::emit_members(const TypeInfo& type, uint64_t address, uint64_t size) {
  const size_t length = name_.size();
  for (uint32_t i = type.first; i != type.first + type.count; ++i) {
    const Member& m = members_[i];
    if (m.offset > kMaxAddress - address) return false;
    const uint64_t at = address + m.offset;
    uint64_t place = kUnknownSize;
    if (m.next != kNoOffset) {
      place = m.next - m.offset;
    } else if (size != kUnknownSize && size >= m.offset) {
      place = size - m.offset;
    }
    if (m.kind == Member::kNamed) {
      name_ += '.';
      name_ += m.name;
      if (!emit_value(m.type_id, at, place, type.address_size)) return false;
      name_.resize(length);
      continue;
    }
    const TypeInfo& s = types_[types_[m.type_id].stripped];
    if (s.kind == TypeInfo::kAggregate && s.inner_lines != 0 &&
        !emit_members(s, at, size_of(s, place))) {
      return false;
    }
  }
  return true;
}

bool Reader::emit_elements(const TypeInfo& type, uint64_t address, uint64_t place) {
  const uint64_t size = size_of(type, place);
  const TypeInfo& f = types_[type.element];
  const uint64_t share = size == kUnknownSize ? kUnknownSize : size / type.elements;
  const uint64_t element_size = size_of(f, share);
  const uint64_t stride = element_size == kUnknownSize ? type.address_size : element_size;
  const size_t length = name_.size();
  std::vector<uint64_t> index(type.count, 0);
  const Dimension* dims = dimensions_.data() + type.first;
  for (uint64_t k = 0; k != type.elements; ++k) {
    if (stride != 0 && k > (kMaxAddress - address) / stride) return false;
    name_.resize(length);
    for (uint32_t d = 0; d != type.count; ++d) {
      // The index from the dimension's lower bound, which a count keeps
      // within 64 bits either way.
      char digits[24];
      const int64_t lower = dims[d].lower;
      const int n =
          lower >= 0
              ? std::snprintf(
                    digits, sizeof(digits), "[%llu]",
                    static_cast<unsigned long long>(static_cast<uint64_t>(lower) + index[d]))
              : std::snprintf(digits, sizeof(digits), "[%lld]",
                              static_cast<long long>(lower + static_cast<int64_t>(index[d])));
      name_.append(digits, static_cast<size_t>(n));
    }
    if (!emit_value(type.element, address + k * stride, element_size, type.address_size)) {
      return false;
    }
    for (uint32_t d = type.count; d-- > 0;) {
      if (++index[d] < dims[d].count) break;
      index[d] = 0;
    }
  }
  name_.resize(length);
  return true;
}

bool Reader::run() {
  for (std::string_view section :
       {s_.info, s_.abbrev, s_.str, s_.line_str, s_.str_offsets, s_.addr}) {
    if (section.size() >= UINT32_MAX) return false;  // more than ELF32 can hold
  }
  matches_.assign(candidates_.size(), Match{});
  by_address_.reserve(candidates_.size());
  for (size_t i = 0; i < candidates_.size(); ++i) {
    by_address_.emplace_back(candidates_[i].address, static_cast<uint32_t>(i));
  }
  std::sort(by_address_.begin(), by_address_.end());
  if (!read_units()) return false;
  for (uint32_t u = 0; u < units_.size(); ++u) {
    if (units_[u].scanned && !scan_unit(u)) return false;
  }

  types_.resize(2);
  types_[0].kind = TypeInfo::kVoid;
  types_[1].kind = TypeInfo::kElsewhere;
  types_[1].elsewhere = true;
  for (TypeInfo& t : types_) t.state = TypeInfo::kDone;
  types_[1].stripped = 1;
  for (size_t i = 0; i < candidates_.size(); ++i) {
    const Match& match = matches_[i];
    if (!match.found || match.type.kind != TypeRef::kDie) {
      sink_->whole(i);
      continue;
    }
    uint32_t id;
    if (!type_id(match.type, &id) || !analyze(id, 0)) return false;
    const TypeInfo& t = types_[id];
    const TypeInfo& s = types_[t.stripped];
    const bool expands = (s.kind == TypeInfo::kAggregate && s.inner_lines != 0) ||
                         (s.kind == TypeInfo::kArray && s.expanded);
    if (!expands || t.elsewhere || t.value_lines > kMaxMemberLines) {
      sink_->whole(i);
      continue;
    }
    candidate_ = i;
    name_.assign(candidates_[i].listed_name.data(), candidates_[i].listed_name.size());
    if (!emit_value(id, candidates_[i].address, candidates_[i].size, s.address_size)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool expand_members(const DebugSections& sections, const std::vector<MemberCandidate>& candidates,
                    uint32_t max_elements, MemberSink* sink) {
  Reader reader(sections, candidates, max_elements, sink);
  return reader.run();
}

}  // namespace varloom
