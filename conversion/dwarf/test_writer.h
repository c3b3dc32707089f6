// A small DWARF writer for the tests of every layer of conversion/dwarf/:
// units of entries as the tests describe them, in every version, format
// and byte order, with the sections that they index; references and
// abbreviation offsets filled in once every unit is laid out.
#ifndef VARLOOM_CONVERSION_DWARF_TEST_WRITER_H_
#define VARLOOM_CONVERSION_DWARF_TEST_WRITER_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "conversion/dwarf/codes.h"
#include "conversion/dwarf/entries.h"

namespace varloom {
namespace test {

// --- DWARF codes ---------------------------------------------------------

// An attribute that no reader knows.
constexpr uint32_t kAtUser = 0x2345;

// --- A small DWARF writer ------------------------------------------------

// An attribute's value: a number in the form's encoding, a string (inline,
// or put into .debug_str, .debug_line_str or the unit's string offsets as
// the form says), the bytes of a block, bytes written as they are, a
// reference to a labelled entry, an expression of one DW_OP_addr, or a
// unit's string offsets or address base.
struct Val {
  enum Kind { kNumber, kText, kBlock, kRaw, kRef, kOpAddr, kStrBase, kAddrBase };
  Kind kind = kNumber;
  uint64_t number = 0;
  std::string text;  // kText, kBlock, kRaw; the label for kRef
};

// The bytes of a literal, NULs included.
template <size_t N>
inline std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

inline Val num(uint64_t n) { return {Val::kNumber, n, ""}; }
inline Val text(std::string s) { return {Val::kText, 0, std::move(s)}; }
inline Val block(std::string bytes) { return {Val::kBlock, 0, std::move(bytes)}; }
inline Val raw(std::string bytes) { return {Val::kRaw, 0, std::move(bytes)}; }
inline Val ref(std::string label) { return {Val::kRef, 0, std::move(label)}; }
inline Val op_addr(uint64_t address) { return {Val::kOpAddr, address, ""}; }

struct Attr {
  uint32_t name;
  uint32_t form;
  Val value;
  uint32_t indirect = 0;  // with kFormIndirect: the form written in the entry
};

struct Node {
  uint32_t tag = 0;
  std::vector<Attr> attrs;
  std::vector<Node> children;
  std::string label;
  bool children_flag = false;  // children follow even when there are none
  std::string raw;             // written instead of the entry when set
};

inline Node die(uint32_t tag, std::vector<Attr> attrs, std::vector<Node> children = {},
                std::string label = "") {
  Node e;
  e.tag = tag;
  e.attrs = std::move(attrs);
  e.children = std::move(children);
  e.label = std::move(label);
  return e;
}

struct Layout {
  int version = 4;
  bool dwarf64 = false;
  bool big_endian = false;
  uint8_t address_size = 4;
};

inline std::string describe(const Layout& l) {
  char text[64];
  std::snprintf(text, sizeof(text), "DWARF %d, %s, %s-endian", l.version,
                l.dwarf64 ? "64-bit" : "32-bit", l.big_endian ? "big" : "little");
  return text;
}

// Every version, format and byte order.
inline std::vector<Layout> every_layout() {
  std::vector<Layout> all;
  for (int version = 2; version <= 5; ++version) {
    for (bool dwarf64 : {false, true}) {
      for (bool big : {false, true}) all.push_back({version, dwarf64, big, 4});
    }
  }
  return all;
}

struct UnitOptions {
  int unit_type = 1;                // DWARF 5: DW_UT_compile
  uint64_t first_code = 1;          // of a new table's abbreviations
  int table = -1;                   // the abbreviation table of an earlier unit, or a new one
  int64_t abbrev_shift = 0;         // added to the header's abbreviation offset
  int64_t length_shift = 0;         // added to the unit length
  std::vector<uint64_t> addresses;  // the unit's .debug_addr entries
  std::string trailer;              // bytes after the entries, within the unit
};

struct Sections {
  std::string info, abbrev, str, line_str, str_offsets, addr;
  bool big_endian = false;
  DebugSections view() const {
    DebugSections s;
    s.info = info;
    s.abbrev = abbrev;
    s.str = str;
    s.line_str = line_str;
    s.str_offsets = str_offsets;
    s.addr = addr;
    s.big_endian = big_endian;
    return s;
  }
};

class Out {
 public:
  explicit Out(bool big) : big_(big) {}
  void u8(uint64_t v) { s.push_back(static_cast<char>(v)); }
  void uint(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) u8(v >> 8 * (big_ ? n - 1 - i : i));
  }
  void put(size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s[at + i] = static_cast<char>(v >> 8 * (big_ ? n - 1 - i : i));
  }
  // |bytes| 0: as short as it goes; more: padded with continuation bytes.
  void uleb(uint64_t v, int bytes = 0) {
    for (int i = 0;; ++i) {
      const uint64_t low = v & 0x7f;
      v >>= 7;
      if (v == 0 && i + 1 >= bytes) {
        u8(low);
        return;
      }
      u8(low | 0x80);
    }
  }
  void sleb(int64_t v) {
    for (;;) {
      const auto low = static_cast<uint8_t>(v & 0x7f);
      v >>= 7;
      if ((v == 0 && (low & 0x40) == 0) || (v == -1 && (low & 0x40) != 0)) {
        u8(low);
        return;
      }
      u8(low | 0x80);
    }
  }
  std::string s;

 private:
  bool big_;
};

class DwarfWriter {
 public:
  explicit DwarfWriter(bool big_endian)
      : info_(big_endian), str_offsets_(big_endian), addr_(big_endian), big_(big_endian) {}

  // A unit of |entries| (usually one compile unit).
  void unit(const Layout& layout, const std::vector<Node>& entries,
            const UnitOptions& options = {}) {
    Unit u;
    u.layout = layout;
    u.start = info_.s.size();
    u.table = options.table >= 0 ? units_[options.table].table : static_cast<int>(tables_.size());
    if (options.table < 0) {
      tables_.emplace_back();
      tables_.back().first_code = options.first_code;
    }
    u.abbrev_shift = options.abbrev_shift;
    const int offset_size = layout.dwarf64 ? 8 : 4;
    if (layout.dwarf64) info_.uint(0xFFFFFFFF, 4);
    info_.uint(0, offset_size);
    info_.uint(layout.version, 2);
    if (layout.version >= 5) {
      info_.u8(options.unit_type);
      info_.u8(layout.address_size);
      u.abbrev_field = info_.s.size();
      info_.uint(0, offset_size);
      if (options.unit_type == 2 || options.unit_type == 6) {
        info_.uint(0x1122334455667788, 8);
        info_.uint(0, offset_size);
      } else if (options.unit_type == 4 || options.unit_type == 5) {
        info_.uint(0x99, 8);
      }
    } else {
      u.abbrev_field = info_.s.size();
      info_.uint(0, offset_size);
      info_.u8(layout.address_size);
    }
    // String offsets and addresses of this unit, after a DWARF 5 header.
    if (layout.version >= 5) {
      if (layout.dwarf64) str_offsets_.uint(0xFFFFFFFF, 4);
      u.str_offsets_header = str_offsets_.s.size();
      str_offsets_.uint(0, offset_size);
      str_offsets_.uint(5, 2);
      str_offsets_.uint(0, 2);
      if (layout.dwarf64) addr_.uint(0xFFFFFFFF, 4);
      const size_t length_at = addr_.s.size();
      addr_.uint(0, offset_size);
      addr_.uint(5, 2);
      addr_.u8(layout.address_size);
      addr_.u8(0);
      addr_.put(
          length_at,
          addr_.s.size() - length_at - offset_size + options.addresses.size() * layout.address_size,
          offset_size);
    }
    u.str_offsets_base = str_offsets_.s.size();
    u.addr_base = addr_.s.size();
    for (uint64_t a : options.addresses) addr_.uint(a, layout.address_size);
    units_.push_back(u);
    for (const Node& e : entries) write_entry(e);
    info_.s += options.trailer;
    Unit& done = units_.back();
    const size_t after_length = done.start + (layout.dwarf64 ? 12 : 4);
    info_.put(layout.dwarf64 ? done.start + 4 : done.start,
              static_cast<uint64_t>(static_cast<int64_t>(info_.s.size() - after_length) +
                                    options.length_shift),
              offset_size);
    if (layout.version >= 5) {
      str_offsets_.put(done.str_offsets_header,
                       str_offsets_.s.size() - done.str_offsets_header - offset_size, offset_size);
    }
  }

  // Where each label's first entry is in .debug_info.
  std::map<std::string, uint32_t> offsets() const {
    std::map<std::string, uint32_t> at;
    for (const auto& [place, offset] : labels_)
      at.emplace(place.second, static_cast<uint32_t>(offset));
    return at;
  }

  // The sections, with every reference and abbreviation offset filled in.
  Sections finish() {
    Out abbrev(big_);
    std::vector<size_t> table_offsets;
    for (const Table& t : tables_) {
      table_offsets.push_back(abbrev.s.size());
      for (const std::string& a : t.entries) abbrev.s += a;
      abbrev.u8(0);
    }
    for (const Unit& u : units_) {
      info_.put(u.abbrev_field, static_cast<uint64_t>(table_offsets[u.table] + u.abbrev_shift),
                u.layout.dwarf64 ? 8 : 4);
    }
    for (const Fixup& f : fixups_) {
      // A reference within a unit means the entry of that label in its
      // unit; one across units the first of that label.
      auto it = labels_.find({f.global ? 0 : f.unit_start, f.label});
      if (f.global) {
        it = labels_.begin();
        while (it != labels_.end() && it->first.second != f.label) ++it;
      }
      EXPECT_NE(it, labels_.end()) << "no entry labelled " << f.label;
      if (it == labels_.end()) continue;
      const uint64_t target = f.global ? it->second : it->second - f.unit_start;
      if (f.size == 0) {
        Out padded(big_);
        padded.uleb(target, 5);
        info_.s.replace(f.at, 5, padded.s);
      } else {
        info_.put(f.at, target, f.size);
      }
    }
    Sections s;
    s.info = info_.s;
    s.abbrev = abbrev.s;
    s.str = str_;
    s.line_str = line_str_;
    s.str_offsets = str_offsets_.s;
    s.addr = addr_.s;
    s.big_endian = big_;
    return s;
  }

 private:
  struct Unit {
    Layout layout;
    size_t start = 0;
    size_t abbrev_field = 0;
    int table = 0;
    int64_t abbrev_shift = 0;
    size_t str_offsets_header = 0;
    size_t str_offsets_base = 0;
    size_t addr_base = 0;
  };
  struct Table {
    std::map<std::string, uint64_t> codes;  // abbreviation bytes after the code -> code
    std::vector<std::string> entries;
    uint64_t first_code = 1;
  };
  struct Fixup {
    size_t at;
    int size;  // 0: a ULEB128 of 5 bytes
    std::string label;
    bool global;
    size_t unit_start;
  };

  // The form that |form| stands for in the unit's version: older versions
  // lack exprloc, flag_present, sec_offset, string indices and implicit
  // constants.
  static uint32_t effective(uint32_t form, const Layout& l) {
    if (l.version < 4) {
      if (form == kFormExprloc) return kFormBlock1;
      if (form == kFormFlagPresent) return kFormFlag;
      if (form == kFormSecOffset) return l.dwarf64 ? kFormData8 : kFormData4;
    }
    if (l.version < 5) {
      if (form == kFormStrx || form == kFormStrx1 || form == kFormStrx2 || form == kFormStrx3 ||
          form == kFormStrx4 || form == kFormLineStrp) {
        return kFormStrp;
      }
      if (form == kFormImplicitConst) return kFormSdata;
    }
    return form;
  }

  void write_entry(const Node& e) {
    Unit& u = units_.back();
    const Layout& l = u.layout;
    if (!e.label.empty()) labels_[{u.start, e.label}] = info_.s.size();
    if (!e.raw.empty()) {
      info_.s += e.raw;
      return;
    }
    Out abbrev_bytes(big_);
    abbrev_bytes.uleb(e.tag);
    abbrev_bytes.u8(e.children.empty() && !e.children_flag ? 0 : 1);
    for (const Attr& a : e.attrs) {
      const uint32_t form = effective(a.form, l);
      abbrev_bytes.uleb(a.name);
      abbrev_bytes.uleb(form);
      if (form == kFormImplicitConst) abbrev_bytes.sleb(static_cast<int64_t>(a.value.number));
    }
    abbrev_bytes.u8(0);
    abbrev_bytes.u8(0);
    Table& t = tables_[u.table];
    auto found = t.codes.find(abbrev_bytes.s);
    uint64_t code;
    if (found != t.codes.end()) {
      code = found->second;
    } else {
      code = t.first_code + t.entries.size();
      t.codes[abbrev_bytes.s] = code;
      Out entry(big_);
      entry.uleb(code);
      t.entries.push_back(entry.s + abbrev_bytes.s);
    }
    info_.uleb(code);
    for (const Attr& a : e.attrs) {
      uint32_t form = effective(a.form, l);
      if (form == kFormIndirect) {
        // As written: an implicit constant here is the malformation tested.
        form = a.indirect == kFormImplicitConst ? a.indirect : effective(a.indirect, l);
        info_.uleb(form);
      }
      write_value(form, a.value);
    }
    if (e.children.empty() && !e.children_flag) return;
    for (const Node& c : e.children) write_entry(c);
    info_.u8(0);
  }

  void write_value(uint32_t form, const Val& v) {
    Unit& u = units_.back();
    const Layout& l = u.layout;
    const int offset_size = l.dwarf64 ? 8 : 4;
    const auto fixed = [&](int size) {
      if (v.kind == Val::kRef) {
        fixups_.push_back({info_.s.size(), size, v.text, form == kFormRefAddr, u.start});
        info_.uint(0, size);
      } else if (v.kind == Val::kStrBase) {
        info_.uint(u.str_offsets_base, size);
      } else if (v.kind == Val::kAddrBase) {
        info_.uint(u.addr_base, size);
      } else if (v.kind == Val::kRaw) {
        info_.s += v.text;
      } else {
        info_.uint(v.number, size);
      }
    };
    // A string index, for text put into .debug_str.
    const auto index = [&]() -> uint64_t {
      if (v.kind != Val::kText) return v.number;
      const uint64_t i =
          (str_offsets_.s.size() - u.str_offsets_base) / static_cast<uint64_t>(offset_size);
      str_offsets_.uint(str_.size(), offset_size);
      str_ += v.text;
      str_ += '\0';
      return i;
    };
    switch (form) {
      case kFormAddr: fixed(l.address_size); break;
      case kFormData1:
      case kFormRef1:
      case kFormFlag: fixed(1); break;
      case kFormData2:
      case kFormRef2: fixed(2); break;
      case kFormData4:
      case kFormRef4:
      case kFormRefSup4: fixed(4); break;
      case kFormData8:
      case kFormRef8:
      case kFormRefSig8:
      case kFormRefSup8: fixed(8); break;
      case kFormData16:
        info_.uint(v.number, 8);
        info_.uint(0, 8);
        break;
      case kFormStrx1: info_.uint(index(), 1); break;
      case kFormStrx2: info_.uint(index(), 2); break;
      case kFormStrx3: info_.uint(index(), 3); break;
      case kFormStrx4: info_.uint(index(), 4); break;
      case kFormStrx:
      case kFormGnuStrIndex: info_.uleb(index()); break;
      case kFormAddrx1: fixed(1); break;
      case kFormAddrx2: fixed(2); break;
      case kFormAddrx3: fixed(3); break;
      case kFormAddrx4: fixed(4); break;
      case kFormString:
        info_.s += v.text;
        if (v.kind == Val::kText) info_.u8(0);
        break;
      case kFormStrp:
        if (v.kind == Val::kText) {
          info_.uint(str_.size(), offset_size);
          str_ += v.text;
          str_ += '\0';
        } else {
          fixed(offset_size);
        }
        break;
      case kFormLineStrp:
        if (v.kind == Val::kText) {
          info_.uint(line_str_.size(), offset_size);
          line_str_ += v.text;
          line_str_ += '\0';
        } else {
          fixed(offset_size);
        }
        break;
      case kFormSecOffset:
      case kFormStrpSup:
      case kFormGnuRefAlt:
      case kFormGnuStrpAlt: fixed(offset_size); break;
      case kFormRefAddr: fixed(l.version == 2 ? l.address_size : offset_size); break;
      case kFormUdata:
      case kFormAddrx:
      case kFormLoclistx:
      case kFormRnglistx:
      case kFormGnuAddrIndex:
        if (v.kind == Val::kAddrBase) {
          info_.uleb(u.addr_base);
        } else if (v.kind == Val::kRaw) {
          info_.s += v.text;
        } else {
          info_.uleb(v.number);
        }
        break;
      case kFormRefUdata:
        if (v.kind == Val::kRef) {
          fixups_.push_back({info_.s.size(), 0, v.text, false, u.start});
          info_.uleb(0, 5);
        } else {
          info_.uleb(v.number);
        }
        break;
      case kFormSdata:
        if (v.kind == Val::kRaw) {
          info_.s += v.text;
        } else {
          info_.sleb(static_cast<int64_t>(v.number));
        }
        break;
      case kFormFlagPresent:
      case kFormImplicitConst: break;
      case kFormBlock1:
      case kFormBlock2:
      case kFormBlock4:
      case kFormBlock:
      case kFormExprloc: {
        std::string bytes = v.text;
        if (v.kind == Val::kOpAddr) {
          Out op(big_);
          op.u8(0x03);
          op.uint(v.number, l.address_size);
          bytes = op.s;
        }
        if (v.kind == Val::kRaw) {
          info_.s += bytes;
          break;
        }
        if (form == kFormBlock1) info_.uint(bytes.size(), 1);
        if (form == kFormBlock2) info_.uint(bytes.size(), 2);
        if (form == kFormBlock4) info_.uint(bytes.size(), 4);
        if (form == kFormBlock || form == kFormExprloc) info_.uleb(bytes.size());
        info_.s += bytes;
        break;
      }
      default:
        info_.s += v.text;  // a form that no reader knows: its bytes as given
        break;
    }
  }

  Out info_;
  Out str_offsets_;
  Out addr_;
  std::string str_;
  std::string line_str_;
  bool big_;
  std::vector<Unit> units_;
  std::vector<Table> tables_;
  std::vector<Fixup> fixups_;
  std::map<std::pair<size_t, std::string>, size_t> labels_;  // (unit, label) -> offset
};

}  // namespace test
}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_TEST_WRITER_H_
