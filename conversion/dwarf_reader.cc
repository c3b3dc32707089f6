#include "conversion/dwarf_reader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "conversion/address_order.h"
#include "conversion/dwarf_codes.h"

namespace varloom {

namespace {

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
    case kAtLocation: return kLocation;
    case kAtName: return kName;
    case kAtByteSize: return kByteSize;
    case kAtBitSize: return kBitSize;
    case kAtLanguage: return kLanguage;
    case kAtLowerBound: return kLowerBound;
    case kAtUpperBound: return kUpperBound;
    case kAtAbstractOrigin: return kAbstractOrigin;
    case kAtArtificial: return kArtificial;
    case kAtCount: return kCount;
    case kAtDataMemberLocation: return kDataMemberLocation;
    case kAtDeclaration: return kDeclaration;
    case kAtExternal: return kExternal;
    case kAtSpecification: return kSpecification;
    case kAtType: return kType;
    case kAtSignature: return kSignature;
    case kAtDataBitOffset: return kDataBitOffset;
    case kAtLinkageName: return kLinkageName;
    case kAtStrOffsetsBase: return kStrOffsetsBase;
    case kAtAddrBase: return kAddrBase;
    case kAtMipsLinkageName: return kMipsLinkageName;
    case kAtGnuAddrBase: return kAddrBase;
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
// Left uninitialised: an entry has a value in each of its many slots, of
// which read_attributes() sets those it reads.
struct Value {
  uint64_t form;
  uint64_t number;
  const char* data;
  size_t size;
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
  // The number of |slot|'s value; false when there is none. A string, a
  // block and data16 give no number (and leave Value::number unset), so
  // such a value counts as absent where a number is asked for.
  bool number(Slot slot, uint64_t* n) const {
    if (!has(slot)) return false;
    switch (values[slot].form) {
      case kFormString:
      case kFormBlock1:
      case kFormBlock2:
      case kFormBlock4:
      case kFormBlock:
      case kFormExprloc:
      case kFormData16: return false;
      default: *n = values[slot].number; return true;
    }
  }
  // Whether a flag's value is set.
  bool flag(Slot slot) const {
    uint64_t n;
    return number(slot, &n) && n != 0;
  }
};

// How a value of a fixed size becomes a Value's number.
enum Fixed : uint8_t { kReadNumber, kOne, kImplicit, kBytes };

struct AttrDecl {
  uint64_t form;
  int64_t implicit;  // DW_FORM_implicit_const's value
  int size;          // form_size()
  Slot slot;
  Fixed fixed;
};

struct Abbrev {
  uint64_t tag;
  bool children;
  bool variable;   // a DW_TAG_variable with a location: read in the first pass
  bool all_fixed;  // every value of a size that the form gives
  uint32_t fixed;  // their sum then
  uint32_t first;  // the attributes, in the table's list
  uint32_t count;
  uint32_t first_op;  // the program that reads the kept values, in the table's list
  uint32_t ops;
  uint32_t present;  // the slots it has
  // The same for a variable in the first pass, which keeps only its names,
  // type, location and the entries it refers to.
  uint32_t first_variable_op;
  uint32_t variable_ops;
  uint32_t variable_present;
  // A typedef or qualifier, and where its DW_AT_type is when only values
  // of fixed sizes come before it (kNoType: it has none; kTypeFurther: it
  // comes later).
  bool alias;
  int64_t type_at;
  unsigned type_size;
  uint64_t type_form;
};

constexpr int64_t kNoType = -1;
constexpr int64_t kTypeFurther = -2;

// One step of the program that reads an entry's kept values: the values
// that are not kept and have a size of the form's, however many, are one
// step over their bytes; each kept value is a step that reads it.
struct Op {
  enum Kind : uint8_t {
    kSkip,     // |bytes| bytes
    kNumber,   // a number of |bytes| bytes
    kNumber1,  // ... of 1, 2, 4 or 8 bytes
    kNumber2,
    kNumber4,
    kNumber8,
    kConstant,  // |constant|, which the form gives (implicit, flag_present)
    kString,    // an inline string
    kBlock,     // a block or expression of a ULEB128 length
    kValue,     // any other value (into no slot: stepped over)
  };
  Kind kind;
  Slot slot;
  uint32_t bytes;
  uint64_t form;
  uint64_t constant;
};

// Reads an abbreviation after its code, up to its 0 0: the tag and the
// children flag, and each attribute's name and form, given to |decl|. False
// when |end| cuts it short or a form is not defined.
template <typename Decl>
bool read_abbrev(const char** p, const char* end, const Format& format, uint64_t* tag,
                 bool* children, Decl decl) {
  if (!read_uleb(p, end, tag) || *p == end) return false;
  *children = *(*p)++ != 0;
  for (;;) {
    uint64_t name;
    uint64_t form;
    if (!read_uleb(p, end, &name) || !read_uleb(p, end, &form)) return false;
    if (name == 0 && form == 0) return true;
    AttrDecl s{form, 0, form_size(form, format), slot_of(name), kReadNumber};
    if (form == kFormFlagPresent) s.fixed = kOne;
    if (form == kFormImplicitConst) s.fixed = kImplicit;
    if (form == kFormData16) s.fixed = kBytes;
    if (s.size == kUnknownForm) return false;
    if (form == kFormImplicitConst) {
      uint64_t bits;
      if (!read_sleb(p, end, &bits)) return false;
      s.implicit = static_cast<int64_t>(bits);
    }
    decl(s);
  }
}

// One unit's abbreviations for its format. Building the table reads all of
// them, so that a table that cannot be read is refused at once, but keeps
// only where each code's abbreviation is; an abbreviation is compiled when
// an entry first uses it. Callers hold an Abbrev's address while later ones
// are compiled: each stays where it is.
class AbbrevTable {
 public:
  AbbrevTable(const char* start, const char* end, const Format& format)
      : start_(start), end_(end), format_(format) {}

  // The abbreviation of |code|; nullptr when the table has none.
  const Abbrev* find(uint64_t code) {
    uint32_t* slot;
    if (code < dense_.size()) {
      slot = &dense_[code];
    } else {
      auto it = std::lower_bound(sparse_.begin(), sparse_.end(), std::make_pair(code, uint32_t{0}));
      if (it == sparse_.end() || it->first != code) return nullptr;
      slot = &it->second;
    }
    if (*slot >= kCompiled) return compiled_[*slot - kCompiled].get();
    if (*slot == 0) return nullptr;
    return compile_at(slot, *slot - 1);
  }

  // Reads the table up to its code 0 or the section's end, into |*table_end|.
  // False when an abbreviation is cut short or has a form that is not defined.
  bool build(const char** table_end);

  std::vector<AttrDecl> attrs;  // of the compiled abbreviations
  std::vector<Op> ops;

 private:
  // A code's slot: 0, no abbreviation; below kCompiled, 1 + the offset of
  // its tag from the table's start; from kCompiled on, kCompiled + its index
  // in compiled_.
  static constexpr uint32_t kCompiled = uint32_t{1} << 31;

  // Stores in |*slot| the abbreviation whose tag is |at| bytes into the
  // table: compiled at once where the offset does not fit.
  void place(uint32_t* slot, size_t at) {
    if (at < kCompiled - 1) {
      *slot = static_cast<uint32_t>(at + 1);
    } else {
      compile_at(slot, at);
    }
  }
  // Compiles the abbreviation whose tag is |at| bytes into the table, and
  // makes |*slot| refer to it.
  const Abbrev* compile_at(uint32_t* slot, size_t at);

  const char* const start_;
  const char* const end_;
  const Format format_;
  std::vector<std::unique_ptr<Abbrev>> compiled_;
  std::vector<uint32_t> dense_;                        // code -> slot
  std::vector<std::pair<uint64_t, uint32_t>> sparse_;  // (code, slot), sorted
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
  AbbrevTable* table = nullptr;  // set, with the bases, when first needed
};

// Where a type reference leads.
struct TypeRef {
  enum Kind : uint8_t { kNone, kDie, kElsewhere };  // kNone: no type (void)
  Kind kind = kNone;
  uint32_t unit = 0;
  uint32_t offset = 0;
};

// DIE offsets to numbers (of the types there, or where subtrees end): open addressing on the
// offset.
class OffsetMap {
 public:
  const uint32_t* find(uint32_t key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = slot(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].key == 0) return nullptr;
      if (slots_[i].key == key + 1) return &slots_[i].value;
    }
  }
  // Stores |value| for |key|, which has none.
  void add(uint32_t key, uint32_t value) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    size_t i = slot(key);
    while (slots_[i].key != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {key + 1, value};
    ++used_;
  }

 private:
  struct Slot {
    uint32_t key;  // the offset + 1; 0: free
    uint32_t value;
  };
  size_t slot(uint32_t key) const {
    return static_cast<size_t>((key * uint64_t{0x9E3779B97F4A7C15}) >> (64 - bits_));
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    bits_ = old.empty() ? 6 : bits_ + 1;
    slots_.assign(size_t{1} << bits_, Slot{0, 0});
    for (const Slot& s : old) {
      if (s.key == 0) continue;
      size_t i = slot(s.key - 1);
      while (slots_[i].key != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
  unsigned bits_ = 0;
};

// A type as the expansion sees it, with what is known of it once analysed.
// Typedefs and qualifiers have none: they are looked through (resolve()).
struct TypeInfo {
  enum Kind : uint8_t { kVoid, kElsewhere, kScalar, kAggregate, kArray };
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
  TypeRef target;            // an array's element type
  uint32_t first = 0;        // members or dimensions (an array's own)
  uint32_t count = 0;
  uint64_t elements = 0;     // an array's element count, all dimensions
  uint32_t element = 0;      // an array's innermost element type
  uint32_t inner_array = 0;  // an array's element type when an array: its dimensions follow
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

// The order of the candidates: by address, then listed name, then size.
struct CandidateOrder {
  const char* text;  // CandidateNames::text
  bool at_one_address(const MemberCandidate& a, const MemberCandidate& b) const {
    const int order = std::strcmp(text + a.name, text + b.name);
    return order != 0 ? order < 0 : a.size < b.size;
  }
  bool operator()(const MemberCandidate& a, const MemberCandidate& b) const {
    return a.address != b.address ? a.address < b.address : at_one_address(a, b);
  }
};

// The candidates, sorted by address and then by listed name, found by
// address: a binary search, narrowed by a table of the first candidate in
// each of about n/4 equal ranges of addresses (so that it meets a few
// candidates where addresses are spread out, and no more than the whole
// search where they crowd). Each candidate has a bit for "matched"; each
// address with more than kCrowded candidates has the count of those not
// matched yet, and its candidates are found by a binary search on their
// names, so that many entries at one address cost a search each, not a walk
// along the candidates.
class CandidateIndex {
 public:
  static constexpr uint32_t kCrowded = 8;

  void build(const std::vector<MemberCandidate>& candidates, bool ranges) {
    const size_t n = candidates.size();
    if (n == 0) return;
    if (n > UINT32_MAX - 1) throw std::bad_alloc();  // more than an index can number
    candidates_ = candidates.data();
    count_ = static_cast<uint32_t>(n);
    matched_.assign((n + 63) / 64, 0);
    for (size_t first = 0, last = 0; first < n; first = last) {
      last = first + 1;
      while (last < n && candidates[last].address == candidates[first].address) ++last;
      if (last - first > kCrowded) {
        crowded_.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last - first)});
      }
    }
    if (!ranges) return;
    lowest_ = candidates.front().address;
    const uint64_t span = uint64_t{candidates.back().address} - lowest_;
    uint64_t count = 1;
    while (count < n / 4) count <<= 1;
    while ((span >> shift_) >= count) ++shift_;
    starts_.resize(static_cast<size_t>(span >> shift_) + 2);
    size_t i = 0;
    for (size_t k = 0; k < starts_.size(); ++k) {
      while (i < n && (uint64_t{candidates[i].address - lowest_} >> shift_) < k) ++i;
      starts_[k] = static_cast<uint32_t>(i);
    }
  }

  // The candidates at |address|, [*first, *last); false when there are none.
  bool find(uint32_t address, uint32_t* first, uint32_t* last) const {
    const MemberCandidate* const c = candidates_;
    uint32_t lo = 0;
    uint32_t hi = count_;
    if (!starts_.empty()) {
      if (address < lowest_) return false;
      const uint64_t k = uint64_t{address - lowest_} >> shift_;
      if (k >= starts_.size() - 1) return false;
      lo = starts_[k];
      hi = starts_[k + 1];
    }
    while (lo < hi) {  // the first at |address| or above
      const uint32_t mid = lo + (hi - lo) / 2;
      if (c[mid].address < address) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == count_ || c[lo].address != address) return false;
    *first = lo;
    hi = lo + 1;
    if (hi != count_ && c[hi].address == address) {
      uint32_t top = count_;
      while (hi < top) {  // the first above |address|
        const uint32_t mid = hi + (top - hi) / 2;
        if (c[mid].address == address) {
          hi = mid + 1;
        } else {
          top = mid;
        }
      }
    }
    *last = hi;
    return true;
  }

  bool matched(uint32_t i) const { return (matched_[i / 64] >> (i % 64) & 1) != 0; }

  // Whether a candidate of [first, last), the candidates at one address, is
  // not matched yet.
  bool any_unmatched(uint32_t first, uint32_t last) const {
    if (last - first > kCrowded) return crowded_[crowd(first)].unmatched != 0;
    for (uint32_t i = first; i != last; ++i) {
      if (!matched(i)) return true;
    }
    return false;
  }

  // Notes that candidate |i| of [first, last) is matched.
  void set_matched(uint32_t first, uint32_t last, uint32_t i) {
    matched_[i / 64] |= uint64_t{1} << (i % 64);
    if (last - first > kCrowded) --crowded_[crowd(first)].unmatched;
  }

 private:
  struct Crowd {
    uint32_t first;      // its first candidate
    uint32_t unmatched;  // the candidates not matched yet
  };
  // The crowd that starts at candidate |first|.
  size_t crowd(uint32_t first) const {
    return static_cast<size_t>(
        std::lower_bound(crowded_.begin(), crowded_.end(), first,
                         [](const Crowd& c, uint32_t f) { return c.first < f; }) -
        crowded_.begin());
  }

  const MemberCandidate* candidates_ = nullptr;  // sorted
  uint32_t count_ = 0;
  std::vector<uint64_t> matched_;
  std::vector<Crowd> crowded_;    // by first candidate
  std::vector<uint32_t> starts_;  // by range: its first candidate; empty: no ranges
  uint32_t lowest_ = 0;
  unsigned shift_ = 0;  // an address's range is (address - lowest_) >> shift_, up to 32
};

class Reader {
 public:
  Reader(const DebugSections& sections, std::vector<MemberCandidate>* candidates,
         const CandidateNames& names, uint32_t max_elements, bool plain, MemberSink* sink)
      : s_(sections),
        info_(sections.info.data()),
        candidates_(*candidates),
        listed_(names),
        max_elements_(max_elements),
        plain_(plain),
        sink_(sink),
        swap_(sections.big_endian != host_big_endian()),
        str_ends_(ends_in_nul(sections.str)),
        line_str_ends_(ends_in_nul(sections.line_str)) {}

  bool run();

 private:
  static bool ends_in_nul(std::string_view section) {
    return !section.empty() && section.back() == '\0';
  }

  static bool host_big_endian() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return true;
#else
    return false;
#endif
  }

  // An unsigned integer of |n| bytes (1 to 8) in the sections' byte order.
  uint64_t read_uint(const char* p, unsigned n) const {
    switch (n) {
      case 1: return static_cast<uint8_t>(*p);
      case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return swap_ ? __builtin_bswap16(v) : v;
      }
      case 4: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return swap_ ? __builtin_bswap32(v) : v;
      }
      case 8: {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return swap_ ? __builtin_bswap64(v) : v;
      }
      default: break;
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
  // Builds |*table|, which starts at |offset|; false when it cannot be
  // read or shares bytes with another table without starting with it.
  bool build_table(uint32_t offset, AbbrevTable* table);
  bool read_value(uint64_t form, int64_t implicit, const Unit& unit, const char** p,
                  const char* end, Value* value) const;
  bool read_attributes(const AbbrevTable& table, const Abbrev& abbrev, const Unit& unit,
                       const char** p, const char* end, Die* die) const {
    return run_ops(table, abbrev, abbrev.first_op, abbrev.ops, abbrev.present, unit, p, end, die);
  }
  [[gnu::always_inline]] bool run_ops(const AbbrevTable& table, const Abbrev& abbrev,
                                      uint32_t first, uint32_t count, uint32_t present,
                                      const Unit& unit, const char** p, const char* end,
                                      Die* die) const;
  bool skip_attributes(const AbbrevTable& table, const Abbrev& abbrev, const Unit& unit,
                       const char** p, const char* end) const;
  bool skip_children(const Unit& unit, uint32_t entry, const char** p, const char* end);
  bool parse_die(uint32_t unit_index, uint32_t offset, Die* die);
  bool scan_unit(uint32_t unit_index);
  [[gnu::always_inline]] bool match_variable(uint32_t unit_index, const Die& die);
  bool match_names(uint32_t unit_index, const Die& die, uint32_t first, uint32_t last);
  // Candidate |i|'s listed name.
  const char* listed_name(uint32_t i) const { return listed_.text + candidates_[i].name; }
  // Whether |name| is candidate |i|'s listed or symbol name.
  bool is_named(uint32_t i, const char* name) const {
    const char* const listed = listed_name(i);
    return std::strcmp(listed, name) == 0 ||
           (listed_.underscored && name[0] == '_' && std::strcmp(listed, name + 1) == 0);
  }
  // Calls |found(i)| for each candidate i of [first, last), the many at one
  // address, whose listed name is |name|, unless they are matched already.
  template <typename Found>
  void match_crowd(uint32_t first, uint32_t last, const char* name, Found found) const;
  // Expands candidate |i| as a value of |type|, when it expands.
  bool expand(uint32_t i, TypeRef type);
  [[gnu::always_inline]] bool location_address(const Value& location, const Unit& unit,
                                               bool* single, uint64_t* address) const;
  // The text of a string |value|; |*known| false for one in a supplementary
  // file. Fails for a string outside its section, or no string.
  bool string_value(const Value& value, const Unit& unit, bool* known,
                    std::string_view* text) const {
    *known = true;
    if (value.form == kFormString) {
      *text = std::string_view(value.data, value.size);
      return true;
    }
    if (value.form == kFormStrp) return section_string(s_.str, value.number, text);
    return other_string(value, unit, known, text);
  }
  bool other_string(const Value& value, const Unit& unit, bool* known,
                    std::string_view* text) const;
  static bool section_string(std::string_view section, uint64_t offset, std::string_view* text);
  // The .debug_str offset that a string index (DW_FORM_strx*) gives through
  // the unit's string offsets; false when it is outside them.
  bool string_offset(const Value& index, const Unit& unit, uint64_t* offset) const;
  // The same as a pointer to the string, which a NUL ends: nullptr for one
  // in a supplementary file. Costs no look for the NUL in a section that
  // ends with one, as sections do.
  bool name_text(const Value& value, const Unit& unit, const char** text) const;
  static bool section_name(std::string_view section, bool ends_in_nul, uint64_t offset,
                           const char** text) {
    if (offset >= section.size()) return false;
    const char* const start = section.data() + offset;
    if (!ends_in_nul && !std::memchr(start, '\0', section.size() - static_cast<size_t>(offset))) {
      return false;
    }
    *text = start;
    return true;
  }
  // The entry that |value| refers to. Fails for a reference outside its
  // unit or section, or a value that is no reference.
  bool reference(const Value& value, uint32_t unit_index, TypeRef* ref) const {
    if (value.form == kFormRef4) {  // most references: one within the unit
      const Unit& unit = units_[unit_index];
      if (value.number >= unit.end - unit.start) return false;
      const auto offset = static_cast<uint32_t>(unit.start + value.number);
      if (offset < unit.dies) return false;
      *ref = {TypeRef::kDie, unit_index, offset};
      return true;
    }
    return other_reference(value, unit_index, ref);
  }
  bool other_reference(const Value& value, uint32_t unit_index, TypeRef* ref) const;
  // |ref| by value: these grow types_, where it may be.
  bool resolve(TypeRef ref, unsigned budget, uint32_t* id, unsigned* steps);
  bool make_type(TypeRef ref, const Unit& unit, const Abbrev& abbrev, const char* p,
                 const char* end, uint32_t* id);
  bool reach(TypeRef ref, unsigned depth, uint32_t* id, unsigned* height);
  bool analyze(uint32_t id, unsigned depth);
  bool analyze_aggregate(uint32_t id, unsigned depth);
  bool analyze_array(uint32_t id, unsigned depth);
  template <typename Read, typename Visit>
  bool for_each_child(const TypeInfo& info, Read read, Visit visit);
  uint64_t size_of(const TypeInfo& type, uint64_t place) const;
  bool emit_value(uint32_t id, uint64_t address, uint64_t place, unsigned address_size);
  bool emit_members(const TypeInfo& type, uint64_t address, uint64_t size);
  bool emit_elements(const TypeInfo& type, uint64_t address, uint64_t place);
  void line(uint64_t address, uint64_t size, unsigned address_size);
  void append_index(int64_t lower, uint64_t index);

  const DebugSections& s_;
  const char* const info_;
  std::vector<MemberCandidate>& candidates_;
  const CandidateNames listed_;
  const uint32_t max_elements_;
  const bool plain_;
  MemberSink* const sink_;
  const bool swap_;
  const bool str_ends_;  // .debug_str ends with a NUL
  const bool line_str_ends_;

  std::vector<Unit> units_;
  // Compiled tables by offset and format, and the bytes each table spans.
  std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<AbbrevTable>> tables_;
  std::map<uint32_t, uint32_t> table_spans_;

  CandidateIndex index_;
  // The names of a variable entry and of those it refers to: at most three
  // of each of kMaxTypeDepth + 1 entries.
  const char* entry_names_[3 * (kMaxTypeDepth + 1)];
  Die die_;
  Die chain_;

  std::vector<TypeInfo> types_;
  OffsetMap type_ids_;
  struct Resolved {
    uint32_t offset;  // + 1; 0: none
    uint32_t id;
    unsigned steps;
  };
  static constexpr unsigned kRecentBits = 12;
  std::vector<Resolved> recent_ = std::vector<Resolved>(size_t{1} << kRecentBits);
  std::vector<Member> members_;
  std::vector<Dimension> dimensions_;
  // Where the subtrees that skip_children() met end, by their entries'
  // offsets, and the entries it is in.
  OffsetMap subtree_ends_;
  std::vector<uint32_t> open_;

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

// The slots that the first pass reads of a variable.
constexpr uint32_t kVariableSlots = uint32_t{1} << kName | uint32_t{1} << kLinkageName |
                                    uint32_t{1} << kMipsLinkageName | uint32_t{1} << kType |
                                    uint32_t{1} << kSpecification | uint32_t{1} << kAbstractOrigin |
                                    uint32_t{1} << kLocation;

// Compiles the program that reads the values of |abbrev| in the slots of
// |keep| into the table's list: [*first, *first + *count), and the slots
// it fills.
void compile(AbbrevTable* table, const Abbrev* abbrev, uint32_t keep, uint32_t* first,
             uint32_t* count, uint32_t* present) {
  *first = static_cast<uint32_t>(table->ops.size());
  *present = 0;
  for (uint32_t i = abbrev->first; i != abbrev->first + abbrev->count; ++i) {
    const AttrDecl& decl = table->attrs[i];
    const Slot slot = decl.slot != kNoSlot && (keep >> decl.slot & 1) ? decl.slot : kNoSlot;
    if (slot != kNoSlot) *present |= uint32_t{1} << slot;
    Op op{Op::kValue, slot, 0, decl.form, 0};
    if (decl.size == 0 && slot == kNoSlot) continue;  // nothing to read or step over
    if (decl.size >= 0 && slot == kNoSlot) {
      auto& ops = table->ops;
      if (ops.size() > *first && ops.back().kind == Op::kSkip &&
          ops.back().bytes <= UINT32_MAX - 16) {
        ops.back().bytes += static_cast<uint32_t>(decl.size);
        continue;
      }
      op.kind = Op::kSkip;
      op.bytes = static_cast<uint32_t>(decl.size);
    } else if (decl.size >= 0 && decl.fixed == kReadNumber) {
      op.bytes = static_cast<uint32_t>(decl.size);
      switch (op.bytes) {
        case 1: op.kind = Op::kNumber1; break;
        case 2: op.kind = Op::kNumber2; break;
        case 4: op.kind = Op::kNumber4; break;
        case 8: op.kind = Op::kNumber8; break;
        default: op.kind = Op::kNumber; break;
      }
    } else if (decl.fixed == kOne || decl.fixed == kImplicit) {
      op.kind = Op::kConstant;
      op.constant = decl.fixed == kOne ? 1 : static_cast<uint64_t>(decl.implicit);
    } else if (decl.form == kFormString && slot != kNoSlot) {
      op.kind = Op::kString;
    } else if ((decl.form == kFormExprloc || decl.form == kFormBlock) && slot != kNoSlot) {
      op.kind = Op::kBlock;
    }
    table->ops.push_back(op);
  }
  *count = static_cast<uint32_t>(table->ops.size() - *first);
}

const Abbrev* AbbrevTable::compile_at(uint32_t* slot, size_t at) {
  const char* p = start_ + at;
  Abbrev a{};
  a.first = static_cast<uint32_t>(attrs.size());
  a.all_fixed = true;
  uint64_t fixed = 0;
  bool location = false;
  const bool read = read_abbrev(&p, end_, format_, &a.tag, &a.children, [&](const AttrDecl& decl) {
    if (decl.size == kVariableSize) {
      a.all_fixed = false;
    } else {
      fixed += static_cast<uint64_t>(decl.size);
    }
    location = location || decl.slot == kLocation;
    attrs.push_back(decl);
  });
  if (!read) return nullptr;  // build() has read it already
  a.count = static_cast<uint32_t>(attrs.size() - a.first);
  compile(this, &a, ~uint32_t{0}, &a.first_op, &a.ops, &a.present);
  if (a.tag == kTagVariable) {
    compile(this, &a, kVariableSlots, &a.first_variable_op, &a.variable_ops, &a.variable_present);
  }
  a.alias = a.tag == kTagTypedef || a.tag == kTagConst || a.tag == kTagVolatile ||
            a.tag == kTagRestrict || a.tag == kTagAtomic;
  a.type_at = kNoType;
  uint64_t offset = 0;
  bool fixed_so_far = true;
  for (uint32_t i = a.first; i != a.first + a.count; ++i) {
    const AttrDecl& decl = attrs[i];
    if (decl.slot == kType) {
      a.type_at = kTypeFurther;
      if (fixed_so_far && decl.fixed == kReadNumber && decl.size > 0 && offset <= UINT32_MAX) {
        a.type_at = static_cast<int64_t>(offset);
        a.type_size = static_cast<unsigned>(decl.size);
        a.type_form = decl.form;
      }
      break;
    }
    if (decl.size < 0) fixed_so_far = false;
    offset += decl.size > 0 ? static_cast<uint64_t>(decl.size) : 0;
  }
  if (fixed > UINT32_MAX) a.all_fixed = false;
  a.fixed = static_cast<uint32_t>(std::min<uint64_t>(fixed, UINT32_MAX));
  a.variable = a.tag == kTagVariable && location;
  compiled_.push_back(std::make_unique<Abbrev>(a));
  *slot = kCompiled + static_cast<uint32_t>(compiled_.size() - 1);
  return compiled_.back().get();
}

bool AbbrevTable::build(const char** table_end) {
  // Calls |each(code, offset of the tag)| for each abbreviation, and ends at
  // a code of 0 or at the section's end.
  const auto read_all = [this, table_end](auto each) {
    const char* p = start_;
    while (p != end_) {
      uint64_t code;
      if (!read_uleb(&p, end_, &code)) return false;
      if (code == 0) break;
      each(code, static_cast<size_t>(p - start_));
      uint64_t tag;
      bool children;
      if (!read_abbrev(&p, end_, format_, &tag, &children, [](const AttrDecl&) {})) return false;
    }
    *table_end = p;
    return true;
  };
  size_t count = 0;
  uint64_t most = 0;
  if (!read_all([&](uint64_t code, size_t) {
        ++count;
        most = std::max(most, code);
      })) {
    return false;
  }
  // The first of equal codes counts. Codes near 1 to the number of
  // abbreviations, as compilers write them, are looked up in an array.
  if (most < 2 * static_cast<uint64_t>(count) + 64) {
    dense_.assign(static_cast<size_t>(most) + 1, 0);
    read_all([this](uint64_t code, size_t at) {
      if (dense_[code] == 0) place(&dense_[code], at);
    });
  } else {
    sparse_.reserve(count);
    read_all([this](uint64_t code, size_t at) {
      sparse_.emplace_back(code, static_cast<uint32_t>(at));
    });
    std::sort(sparse_.begin(), sparse_.end());
    sparse_.erase(std::unique(sparse_.begin(), sparse_.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  sparse_.end());
    for (auto& entry : sparse_) place(&entry.second, entry.second);
  }
  return true;
}

bool Reader::build_table(uint32_t offset, AbbrevTable* table) {
  const char* end;
  if (!table->build(&end)) return false;
  const uint32_t span_end = static_cast<uint32_t>(end - s_.abbrev.data());
  // Tables that share bytes without starting together are refused: each
  // entry belongs to one table, so that compiling them is linear.
  auto next = table_spans_.upper_bound(offset);
  if (next != table_spans_.end() && next->first < std::max(span_end, offset + 1)) return false;
  if (next != table_spans_.begin() && std::prev(next)->first != offset &&
      std::prev(next)->second > offset) {
    return false;
  }
  table_spans_[offset] = span_end;
  return true;
}

bool Reader::prepare(Unit* unit) {
  if (unit->table) return true;
  const uint32_t format_key = uint32_t{unit->format.address_size} |
                              uint32_t{unit->format.offset_size} << 8 |
                              uint32_t{unit->format.ref_addr_size} << 16;
  auto& table = tables_[{unit->abbrev_offset, format_key}];
  if (!table) {
    auto built = std::make_unique<AbbrevTable>(s_.abbrev.data() + unit->abbrev_offset,
                                               s_.abbrev.data() + s_.abbrev.size(), unit->format);
    if (!build_table(unit->abbrev_offset, built.get())) return false;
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
  root.number(kStrOffsetsBase, &unit->str_offsets_base);
  root.number(kAddrBase, &unit->addr_base);
  uint64_t language;
  if (root.number(kLanguage, &language)) unit->counts_from_one = counts_from_one(language);
  return true;
}

bool Reader::read_value(uint64_t form, int64_t implicit, const Unit& unit, const char** p,
                        const char* end, Value* value) const {
  for (;;) {
    value->form = form;
    const size_t left = static_cast<size_t>(end - *p);
    unsigned n = 0;  // the bytes of a number of a fixed size
    uint64_t length = 0;
    switch (form) {
      case kFormIndirect:
        // The form is named in the entry; each step takes a byte.
        if (!read_uleb(p, end, &form)) return false;
        if (form == kFormImplicitConst) return false;  // its value would be in the table
        continue;
      case kFormFlagPresent: value->number = 1; return true;
      case kFormImplicitConst: value->number = static_cast<uint64_t>(implicit); return true;
      case kFormData1:
      case kFormRef1:
      case kFormFlag:
      case kFormStrx1:
      case kFormAddrx1: n = 1; break;
      case kFormData2:
      case kFormRef2:
      case kFormStrx2:
      case kFormAddrx2: n = 2; break;
      case kFormStrx3:
      case kFormAddrx3: n = 3; break;
      case kFormData4:
      case kFormRef4:
      case kFormStrx4:
      case kFormAddrx4:
      case kFormRefSup4: n = 4; break;
      case kFormData8:
      case kFormRef8:
      case kFormRefSig8:
      case kFormRefSup8: n = 8; break;
      case kFormAddr: n = unit.format.address_size; break;
      case kFormRefAddr: n = unit.format.ref_addr_size; break;
      case kFormStrp:
      case kFormSecOffset:
      case kFormLineStrp:
      case kFormStrpSup:
      case kFormGnuRefAlt:
      case kFormGnuStrpAlt: n = unit.format.offset_size; break;
      case kFormData16:
        if (left < 16) return false;
        value->data = *p;
        value->size = 16;
        *p += 16;
        return true;
      case kFormString: {
        const void* nul = std::memchr(*p, '\0', left);
        if (!nul) return false;
        value->data = *p;
        value->size = static_cast<size_t>(static_cast<const char*>(nul) - *p);
        *p += value->size + 1;
        return true;
      }
      case kFormSdata: return read_sleb(p, end, &value->number);
      case kFormUdata:
      case kFormRefUdata:
      case kFormStrx:
      case kFormAddrx:
      case kFormLoclistx:
      case kFormRnglistx:
      case kFormGnuAddrIndex:
      case kFormGnuStrIndex: return read_uleb(p, end, &value->number);
      case kFormBlock1:
      case kFormBlock2:
      case kFormBlock4: {
        const unsigned bytes = form == kFormBlock1 ? 1 : form == kFormBlock2 ? 2 : 4;
        if (left < bytes) return false;
        length = read_uint(*p, bytes);
        *p += bytes;
        if (length > left - bytes) return false;
        value->data = *p;
        value->size = static_cast<size_t>(length);
        *p += length;
        return true;
      }
      case kFormBlock:
      case kFormExprloc:
        if (!read_uleb(p, end, &length) || length > static_cast<size_t>(end - *p)) return false;
        value->data = *p;
        value->size = static_cast<size_t>(length);
        *p += length;
        return true;
      default: return false;
    }
    if (left < n) return false;
    value->number = read_uint(*p, n);
    *p += n;
    return true;
  }
}

inline bool Reader::run_ops(const AbbrevTable& table, const Abbrev& abbrev, uint32_t first,
                            uint32_t count, uint32_t present, const Unit& unit, const char** p,
                            const char* end, Die* die) const {
  die->tag = abbrev.tag;
  die->children = abbrev.children;
  die->present = present;
  const char* q = *p;
  const Op* op = table.ops.data() + first;
  size_t left = 0;
  // Keeps the number of |n| bytes at q that |o| reads.
  const auto number = [&](const Op& o, unsigned n) {
    if (left < n) return false;
    Value& v = die->values[o.slot];
    v.form = o.form;
    v.number = read_uint(q, n);
    q += n;
    return true;
  };
  for (const Op* last = op + count; op != last; ++op) {
    left = static_cast<size_t>(end - q);
    switch (op->kind) {
      case Op::kSkip:
        if (left < op->bytes) return false;
        q += op->bytes;
        break;
      case Op::kNumber:
        if (!number(*op, op->bytes)) return false;
        break;
      // The usual sizes, each read by code of its own.
      case Op::kNumber1:
        if (!number(*op, 1)) return false;
        break;
      case Op::kNumber2:
        if (!number(*op, 2)) return false;
        break;
      case Op::kNumber4:
        if (!number(*op, 4)) return false;
        break;
      case Op::kNumber8:
        if (!number(*op, 8)) return false;
        break;
      case Op::kConstant: {
        Value& v = die->values[op->slot];
        v.form = op->form;
        v.number = op->constant;
        break;
      }
      case Op::kString: {
        const void* nul = std::memchr(q, '\0', left);
        if (!nul) return false;
        Value& v = die->values[op->slot];
        v.form = kFormString;
        v.data = q;
        v.size = static_cast<size_t>(static_cast<const char*>(nul) - q);
        q += v.size + 1;
        break;
      }
      case Op::kBlock: {
        uint64_t length;
        if (!read_uleb(&q, end, &length) || length > static_cast<size_t>(end - q)) return false;
        Value& v = die->values[op->slot];
        v.form = op->form;
        v.data = q;
        v.size = static_cast<size_t>(length);
        q += length;
        break;
      }
      case Op::kValue: {
        Value scratch;
        if (!read_value(op->form, 0, unit, &q, end,
                        op->slot != kNoSlot ? &die->values[op->slot] : &scratch)) {
          return false;
        }
        break;
      }
    }
  }
  *p = q;
  die->end = static_cast<uint32_t>(q - info_);
  return true;
}

bool Reader::skip_attributes(const AbbrevTable& table, const Abbrev& abbrev, const Unit& unit,
                             const char** p, const char* end) const {
  if (abbrev.all_fixed) {
    if (static_cast<size_t>(end - *p) < abbrev.fixed) return false;
    *p += abbrev.fixed;
    return true;
  }
  const AttrDecl* decl = table.attrs.data() + abbrev.first;
  for (const AttrDecl* last = decl + abbrev.count; decl != last; ++decl) {
    if (decl->size >= 0) {
      if (static_cast<size_t>(end - *p) < static_cast<size_t>(decl->size)) return false;
      *p += decl->size;
    } else {
      Value v;
      if (!read_value(decl->form, decl->implicit, unit, p, end, &v)) return false;
    }
  }
  return true;
}

// Skips the children of the entry at |entry|, and theirs, up to the null
// entry that ends them (or the unit's end). Where each subtree met ends is
// kept, so that the subtrees of nested types, which each enclosing type
// skips, are walked once.
bool Reader::skip_children(const Unit& unit, uint32_t entry, const char** p, const char* end) {
  if (const uint32_t* known = subtree_ends_.find(entry)) {
    *p = info_ + *known;
    return true;
  }
  open_.assign(1, entry);
  while (!open_.empty() && *p != end) {
    const auto at = static_cast<uint32_t>(*p - info_);
    uint64_t code;
    if (!read_uleb(p, end, &code)) return false;
    if (code == 0) {
      subtree_ends_.add(open_.back(), static_cast<uint32_t>(*p - info_));
      open_.pop_back();
      continue;
    }
    const Abbrev* a = unit.table->find(code);
    if (!a || !skip_attributes(*unit.table, *a, unit, p, end)) return false;
    if (!a->children) continue;
    if (const uint32_t* known = subtree_ends_.find(at)) {
      *p = info_ + *known;
    } else {
      open_.push_back(at);
    }
  }
  return true;
}

bool Reader::parse_die(uint32_t unit_index, uint32_t offset, Die* die) {
  Unit& unit = units_[unit_index];
  if (!unit.table && !prepare(&unit)) return false;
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

// Out of line: inlined into both string readers, it made the common
// DW_FORM_strp path slower.
[[gnu::noinline]] bool Reader::string_offset(const Value& index, const Unit& unit,
                                             uint64_t* offset) const {
  const uint64_t base = unit.str_offsets_base;
  const unsigned size = unit.format.offset_size;
  if (base > s_.str_offsets.size()) return false;
  const uint64_t entries = (s_.str_offsets.size() - base) / size;
  if (index.number >= entries) return false;
  *offset = read_uint(s_.str_offsets.data() + base + index.number * size, size);
  return true;
}

bool Reader::other_string(const Value& value, const Unit& unit, bool* known,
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
      uint64_t offset;
      return string_offset(value, unit, &offset) && section_string(s_.str, offset, text);
    }
    case kFormStrpSup:
    case kFormGnuStrpAlt:
      *known = false;  // in a supplementary file
      return true;
    default: return false;
  }
}

bool Reader::name_text(const Value& value, const Unit& unit, const char** text) const {
  switch (value.form) {
    case kFormString: *text = value.data; return true;  // its NUL found as it was read
    case kFormStrp: return section_name(s_.str, str_ends_, value.number, text);
    case kFormLineStrp: return section_name(s_.line_str, line_str_ends_, value.number, text);
    case kFormStrx:
    case kFormStrx1:
    case kFormStrx2:
    case kFormStrx3:
    case kFormStrx4:
    case kFormGnuStrIndex: {
      uint64_t offset;
      return string_offset(value, unit, &offset) && section_name(s_.str, str_ends_, offset, text);
    }
    case kFormStrpSup:
    case kFormGnuStrpAlt:
      *text = nullptr;  // in a supplementary file
      return true;
    default: return false;
  }
}

bool Reader::other_reference(const Value& value, uint32_t unit_index, TypeRef* ref) const {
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

inline bool Reader::location_address(const Value& location, const Unit& unit, bool* single,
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
  AbbrevTable& table = *unit.table;
  const char* p = info_ + unit.dies;
  const char* const end = info_ + unit.end;
  while (p != end) {
    uint64_t code;
    if (!read_uleb(&p, end, &code)) return false;
    if (code == 0) continue;
    const Abbrev* a = table.find(code);
    if (!a) return false;
    if (a->variable) {
      if (!run_ops(table, *a, a->first_variable_op, a->variable_ops, a->variable_present, unit, &p,
                   end, &die_) ||
          !match_variable(unit_index, die_)) {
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

constexpr Slot kNameSlots[] = {kName, kLinkageName, kMipsLinkageName};

inline bool Reader::match_variable(uint32_t unit_index, const Die& die) {
  bool single;
  uint64_t address = 0;
  if (!location_address(die.values[kLocation], units_[unit_index], &single, &address)) {
    return false;
  }
  if (!single) return true;
  if (address > kMaxAddress) return false;
  uint32_t first;
  uint32_t last;
  return !index_.find(static_cast<uint32_t>(address), &first, &last) ||
         !index_.any_unmatched(first, last) || match_names(unit_index, die, first, last);
}

template <typename Found>
void Reader::match_crowd(uint32_t first, uint32_t last, const char* name, Found found) const {
  const MemberCandidate* const c = candidates_.data();
  uint32_t lo = first;
  uint32_t hi = last;
  while (lo < hi) {  // the first whose name is not below |name|
    const uint32_t mid = lo + (hi - lo) / 2;
    if (std::strcmp(listed_.text + c[mid].name, name) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // Those of one name are matched together, by the first entry with it.
  if (lo == last || index_.matched(lo)) return;
  for (uint32_t i = lo; i != last && std::strcmp(listed_.text + c[i].name, name) == 0; ++i) {
    found(i);
  }
}

// Matches the candidates of [first, last), those at the address of the
// variable entry |die|, by their names, and expands those it describes.
bool Reader::match_names(uint32_t unit_index, const Die& die, uint32_t first, uint32_t last) {
  // The names and the type, of the entry and those it refers to.
  size_t names = 0;
  TypeRef type;
  bool typed = false;
  const Die* d = &die;
  uint32_t u = unit_index;
  for (unsigned hops = 0;; ++hops) {
    if (d->present &
        (uint32_t{1} << kName | uint32_t{1} << kLinkageName | uint32_t{1} << kMipsLinkageName)) {
      const Unit& unit = units_[u];
      for (Slot slot : kNameSlots) {
        if (!d->has(slot)) continue;
        const char* text;
        if (!name_text(d->values[slot], unit, &text)) return false;
        if (text) entry_names_[names++] = text;
      }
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
  bool ok = true;
  const auto found = [&](uint32_t i) {
    index_.set_matched(first, last, i);
    ok = ok && expand(i, type);
  };
  if (last - first <= CandidateIndex::kCrowded) {
    for (uint32_t i = first; i != last && ok; ++i) {
      if (index_.matched(i)) continue;
      for (size_t n = 0; n < names; ++n) {
        if (is_named(i, entry_names_[n])) {
          found(i);
          break;
        }
      }
    }
    return ok;
  }
  for (size_t n = 0; n < names && ok; ++n) {
    const char* const name = entry_names_[n];
    match_crowd(first, last, name, found);
    if (listed_.underscored && name[0] == '_') match_crowd(first, last, name + 1, found);
  }
  return ok;
}

bool Reader::expand(uint32_t i, TypeRef type) {
  if (type.kind != TypeRef::kDie) return true;  // no type, or one elsewhere: listed whole
  uint32_t id;
  unsigned height;
  const Resolved& recent = recent_[(type.offset * 0x9E3779B1u) >> (32 - kRecentBits)];
  if (recent.offset == type.offset + 1 && types_[recent.id].state == TypeInfo::kDone &&
      recent.steps + types_[recent.id].height <= kMaxTypeDepth) {
    id = recent.id;  // a type met just before, int most often
  } else if (!reach(type, 0, &id, &height)) {
    return false;
  }
  const TypeInfo& t = types_[id];
  const bool expands = (t.kind == TypeInfo::kAggregate && t.inner_lines != 0) ||
                       (t.kind == TypeInfo::kArray && t.expanded);
  if (!expands || t.elsewhere || t.value_lines > kMaxMemberLines) return true;
  candidate_ = i;
  name_.assign(listed_name(i));
  return emit_value(id, candidates_[i].address, candidates_[i].size, t.address_size);
}

// Follows |ref| through typedefs and qualifiers to a type of another kind:
// |*id| (0 for none, 1 for one in a type unit or another file) and the
// |*steps| to it. Fails beyond |budget| steps, where a chain that loops
// always gets. Chains are walked again wherever they are met, so that
// typedefs, most of the types in a program, take no memory: that costs at
// most 64 entries read per reference, each of which takes bytes of its own.
bool Reader::resolve(TypeRef ref, unsigned budget, uint32_t* id, unsigned* steps) {
  // Many references lead to a few types, int and its typedefs: the last
  // results are kept by the offset referred to, a bounded number of them.
  Resolved* recent = nullptr;
  const uint32_t first_offset = ref.offset;
  if (ref.kind == TypeRef::kDie) {
    recent = &recent_[(ref.offset * 0x9E3779B1u) >> (32 - kRecentBits)];
    if (recent->offset == ref.offset + 1 && recent->steps <= budget) {
      *id = recent->id;
      *steps = recent->steps;
      return true;
    }
  }
  unsigned walked = 0;
  for (;;) {
    if (ref.kind != TypeRef::kDie) {
      *id = ref.kind == TypeRef::kNone ? 0 : 1;
      break;
    }
    Unit& unit = units_[ref.unit];
    if (!unit.table && !prepare(&unit)) return false;
    const char* p = info_ + ref.offset;
    const char* const end = info_ + unit.end;
    uint64_t code;
    if (!read_uleb(&p, end, &code) || code == 0) return false;  // no entry there
    const Abbrev* a = unit.table->find(code);
    if (!a) return false;
    if (!a->alias) {
      if (const uint32_t* known = type_ids_.find(ref.offset)) {
        *id = *known;
      } else if (!make_type(ref, unit, *a, p, end, id)) {
        return false;
      }
      break;
    }
    if (walked == budget) return false;
    ++walked;
    const uint32_t unit_index = ref.unit;
    ref = TypeRef{};
    if (a->type_at >= 0) {
      // Most typedefs: only their type is read, where the abbreviation puts it.
      if (static_cast<size_t>(end - p) < static_cast<size_t>(a->type_at) + a->type_size) {
        return false;
      }
      Value v;
      v.form = a->type_form;
      v.number = read_uint(p + a->type_at, a->type_size);
      if (!reference(v, unit_index, &ref)) return false;
    } else if (a->type_at == kTypeFurther &&
               (!read_attributes(*unit.table, *a, unit, &p, end, &chain_) ||
                !reference(chain_.values[kType], unit_index, &ref))) {
      return false;
    }
  }
  *steps = walked;
  if (recent) *recent = {first_offset + 1, *id, walked};
  return true;
}

// Adds the type of the entry |ref|, other than a typedef or qualifier,
// whose attributes start at |p|.
bool Reader::make_type(TypeRef ref, const Unit& unit, const Abbrev& abbrev, const char* p,
                       const char* end, uint32_t* id) {
  Die die;
  if (!read_attributes(*unit.table, abbrev, unit, &p, end, &die)) return false;
  *id = static_cast<uint32_t>(types_.size());
  type_ids_.add(ref.offset, *id);
  TypeInfo& t = types_.emplace_back();
  t.unit = ref.unit;
  t.address_size = unit.format.address_size;
  switch (die.tag) {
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
  t.declared = die.flag(kDeclaration);
  if (const Value* v = die.get(kByteSize)) {
    if (v->form == kFormData1 || v->form == kFormData2 || v->form == kFormData4 ||
        v->form == kFormData8 || v->form == kFormUdata ||
        ((v->form == kFormSdata || v->form == kFormImplicitConst) && v->number <= kHuge)) {
      t.has_size = true;
      t.byte_size = std::min(v->number, kHuge);
    }
  }
  if (t.kind == TypeInfo::kArray && die.has(kType) &&
      !reference(die.values[kType], ref.unit, &types_[*id].target)) {
    return false;
  }
  types_[*id].children = die.children ? die.end : 0;
  return true;
}

// The type that |ref| leads to, met |depth| steps below a variable's type:
// analysed, and its |*height| below |depth|, the typedef and qualifier
// steps to it included.
bool Reader::reach(TypeRef ref, unsigned depth, uint32_t* id, unsigned* height) {
  if (depth > kMaxTypeDepth) return false;
  unsigned steps;
  if (!resolve(ref, kMaxTypeDepth - depth, id, &steps) || !analyze(*id, depth + steps)) {
    return false;
  }
  *height = steps + types_[*id].height;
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

// Reads the child entries of type |info| in their order, their own children
// skipped, and passes each to |visit| with its tag and, when |read| takes
// the tag, its kept values (else nullptr). False when an entry cannot be
// read or |visit| returns false.
template <typename Read, typename Visit>
bool Reader::for_each_child(const TypeInfo& info, Read read, Visit visit) {
  if (info.children == 0) return true;
  const Unit& unit = units_[info.unit];
  const char* p = info_ + info.children;
  const char* const end = info_ + unit.end;
  Die die;
  while (p != end) {
    const auto at = static_cast<uint32_t>(p - info_);
    uint64_t code;
    if (!read_uleb(&p, end, &code)) return false;
    if (code == 0) break;
    const Abbrev* a = unit.table->find(code);
    if (!a) return false;
    const bool wanted = read(a->tag);
    if (!(wanted ? read_attributes(*unit.table, *a, unit, &p, end, &die)
                 : skip_attributes(*unit.table, *a, unit, &p, end)) ||
        (a->children && !skip_children(unit, at, &p, end))) {
      return false;
    }
    if (!visit(a->tag, wanted ? &die : nullptr)) return false;
  }
  return true;
}

bool Reader::analyze_aggregate(uint32_t id, unsigned depth) {
  const TypeInfo info = types_[id];
  std::vector<Member> members;
  std::vector<uint64_t> offsets;  // of every member at a constant offset
  const Unit& unit = units_[info.unit];
  const auto data = [](uint64_t tag) { return tag == kTagMember || tag == kTagInheritance; };
  const auto member = [&](uint64_t tag, const Die* entry) {
    if (!entry) return true;
    const Die& die = *entry;
    if (die.flag(kDeclaration) || die.flag(kExternal)) return true;  // static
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
    if (!constant) return true;  // a virtual base
    offsets.push_back(offset);
    if (die.has(kBitSize) || die.flag(kArtificial)) return true;
    Member m{Member::kNamed, {}, offset, kNoOffset, {}, 0};
    if (const Value* v = die.get(kName)) {
      bool known;
      if (!string_value(*v, unit, &known, &m.name)) return false;
    }
    if (tag == kTagInheritance) {
      m.kind = Member::kBase;
    } else if (m.name.empty()) {
      m.kind = Member::kUnnamed;
    }
    if (die.has(kType) && !reference(die.values[kType], info.unit, &m.type)) return false;
    members.push_back(m);
    return true;
  };
  if (!info.declared && !for_each_child(info, data, member)) return false;
  std::sort(offsets.begin(), offsets.end());
  uint64_t inner = 0;
  unsigned height = 0;
  bool elsewhere = false;
  // Unnamed members and bases that give no line are dropped, so that each
  // member that emission meets gives a line.
  size_t kept = 0;
  for (Member& m : members) {
    auto next = std::upper_bound(offsets.begin(), offsets.end(), m.offset);
    if (next != offsets.end()) m.next = *next;
    unsigned below;
    if (!reach(m.type, depth + 1, &m.type_id, &below)) return false;
    const TypeInfo& r = types_[m.type_id];
    const uint64_t lines = m.kind == Member::kNamed ? r.value_lines : r.inner_lines;
    inner = add_saturated(inner, lines);
    height = std::max(height, below + 1);
    elsewhere = elsewhere || r.elsewhere;
    if (lines != 0) members[kept++] = m;
  }
  TypeInfo& t = types_[id];
  t.first = static_cast<uint32_t>(members_.size());
  t.count = static_cast<uint32_t>(kept);
  members_.insert(members_.end(), members.begin(), members.begin() + static_cast<ptrdiff_t>(kept));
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
  const auto range = [](uint64_t tag) { return tag == kTagSubrange; };
  const auto dimension = [&](uint64_t tag, const Die* entry) {
    if (tag == kTagEnumeration) known = false;  // indexed by an enumeration
    if (!entry) return true;
    const Die& die = *entry;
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
    const bool lower_known = !die.has(kLowerBound) || constant(kLowerBound, &dim.lower);
    if (lower_known && die.has(kCount)) {
      if (!constant(kCount, &count) || count < 0) known = false;
      dim.count = static_cast<uint64_t>(count);
    } else if (lower_known && constant(kUpperBound, &upper)) {
      if (upper >= dim.lower) {
        const uint64_t span = static_cast<uint64_t>(upper) - static_cast<uint64_t>(dim.lower);
        dim.count = span >= kHuge ? kHuge : span + 1;
      }
    } else {
      known = false;  // no bound, or one computed at run time
    }
    dims.push_back(dim);
    elements = multiply_saturated(elements, dim.count);
    return true;
  };
  if (!for_each_child(info, range, dimension)) return false;
  if (dims.empty()) known = false;

  uint32_t element;
  unsigned below;
  if (!reach(info.target, depth + 1, &element, &below)) return false;
  const TypeInfo& s = types_[element];
  uint32_t final_type = element;
  // The dimensions of an element type in a type unit cannot be known.
  bool dims_elsewhere = s.kind == TypeInfo::kElsewhere;
  uint32_t inner_array = 0;
  if (s.kind == TypeInfo::kArray) {
    // An element that is an array itself adds its dimensions, which are
    // referred to rather than copied: arrays of one array may be many.
    inner_array = element;
    known = known && s.count_known;
    elements = multiply_saturated(elements, s.elements);
    final_type = s.element;
    dims_elsewhere = s.dims_elsewhere;
  }
  const TypeInfo& f = types_[final_type];
  TypeInfo& t = types_[id];
  t.height = static_cast<uint8_t>(below + 1);
  t.count_known = known;
  t.elements = elements;
  t.element = final_type;
  t.expanded = known && elements > 0 && elements <= max_elements_;
  t.value_lines = t.expanded ? multiply_saturated(elements, f.value_lines) : 1;
  t.dims_elsewhere = dims_elsewhere;
  t.inner_array = inner_array;
  t.elsewhere = dims_elsewhere || (t.expanded && f.elsewhere);
  t.first = static_cast<uint32_t>(dimensions_.size());
  t.count = static_cast<uint32_t>(dims.size());
  dimensions_.insert(dimensions_.end(), dims.begin(), dims.end());
  return true;
}

// The size of a value of |type| in a place of |place| bytes.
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

// Appends "[i]" for index |index| of a dimension that starts at |lower|:
// i fits in 64 bits either way, as the dimension's count keeps it below
// its upper bound.
void Reader::append_index(int64_t lower, uint64_t index) {
  uint64_t magnitude = static_cast<uint64_t>(lower) + index;
  bool negative = false;
  if (lower < 0) {
    const int64_t i = lower + static_cast<int64_t>(index);  // index < 2^32
    negative = i < 0;
    magnitude = negative ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  }
  char digits[24];
  char* first = digits + sizeof(digits);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--first = '-';
  name_ += '[';
  name_.append(first, static_cast<size_t>(digits + sizeof(digits) - first));
  name_ += ']';
}

void Reader::line(uint64_t address, uint64_t size, unsigned address_size) {
  const uint32_t shown =
      size == kUnknownSize ? address_size : static_cast<uint32_t>(std::min(size, kMaxAddress));
  sink_->member(candidate_, static_cast<uint32_t>(address), shown, name_);
}

bool Reader::emit_value(uint32_t id, uint64_t address, uint64_t place, unsigned address_size) {
  const TypeInfo& t = types_[id];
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
    const TypeInfo& s = types_[m.type_id];  // an aggregate with lines, as kept
    if (!emit_members(s, at, size_of(s, place))) return false;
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
  // The dimensions, the element arrays' after the array's own, each with
  // the index at it.
  std::vector<std::pair<const Dimension*, uint64_t>> dims;
  for (const TypeInfo* a = &type;; a = &types_[a->inner_array]) {
    for (uint32_t d = 0; d != a->count; ++d) dims.emplace_back(&dimensions_[a->first + d], 0);
    if (a->inner_array == 0) break;
  }
  for (uint64_t k = 0; k != type.elements; ++k) {
    if (stride != 0 && k > (kMaxAddress - address) / stride) return false;
    name_.resize(length);
    for (const auto& [dim, i] : dims) append_index(dim->lower, i);
    if (!emit_value(type.element, address + k * stride, element_size, type.address_size)) {
      return false;
    }
    for (size_t d = dims.size(); d-- > 0;) {
      if (++dims[d].second < dims[d].first->count) break;
      dims[d].second = 0;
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
  const CandidateOrder order{listed_.text};
  if (!std::is_sorted(candidates_.begin(), candidates_.end(), order)) {
    std::sort(candidates_.begin(), candidates_.end(), order);
  }
  index_.build(candidates_, !plain_);
  if (!read_units()) return false;
  types_.resize(2);
  types_[0].kind = TypeInfo::kVoid;
  types_[1].kind = TypeInfo::kElsewhere;
  types_[1].elsewhere = true;
  for (TypeInfo& t : types_) t.state = TypeInfo::kDone;
  for (uint32_t u = 0; u < units_.size(); ++u) {
    if (units_[u].scanned && !scan_unit(u)) return false;
  }
  return true;
}

}  // namespace

void sort_candidates(std::vector<MemberCandidate>* candidates, const CandidateNames& names) {
  const CandidateOrder order{names.text};
  sort_by_address(
      candidates, [](const MemberCandidate& c) { return c.address; },
      [&order](const MemberCandidate& a, const MemberCandidate& b) {
        return order.at_one_address(a, b);
      });
}

bool expand_members(const DebugSections& sections, std::vector<MemberCandidate>* candidates,
                    const CandidateNames& names, uint32_t max_elements, MemberSink* sink) {
  Reader reader(sections, candidates, names, max_elements, false, sink);
  return reader.run();
}

bool expand_members_plainly(const DebugSections& sections, std::vector<MemberCandidate>* candidates,
                            const CandidateNames& names, uint32_t max_elements, MemberSink* sink) {
  Reader reader(sections, candidates, names, max_elements, true, sink);
  return reader.run();
}

}  // namespace varloom
