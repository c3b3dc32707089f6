// The tests of the members layer share these: candidates as the ELF reader
// gives them, sinks that record or count lines, and running the reader and
// its plain twin on the tests' DWARF writer's sections.
#ifndef VARLOOM_CONVERSION_DWARF_TEST_MEMBERS_H_
#define VARLOOM_CONVERSION_DWARF_TEST_MEMBERS_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conversion/dwarf/codes.h"
#include "conversion/dwarf/members.h"
#include "conversion/dwarf/test_entries.h"
#include "conversion/dwarf/test_writer.h"

namespace varloom {
namespace test {

// --- Running the reader ------------------------------------------------------

struct Candidate {
  uint32_t address;
  uint32_t size;
  std::string name;
};

// Candidates as expand_members() takes them: each listed name and a NUL in
// one text, after a "_" where the symbol names have one more.
class CandidateList {
 public:
  CandidateList(const std::vector<Candidate>& candidates, bool underscored)
      : underscored_(underscored) {
    for (const Candidate& c : candidates) add(c.address, c.size, c.name);
  }
  void add(uint32_t address, uint32_t size, const std::string& name) {
    if (underscored_) text_ += '_';
    list.push_back({address, size, static_cast<uint32_t>(text_.size())});
    text_ += name;
    text_ += '\0';
  }
  CandidateNames names() const { return {text_.data(), underscored_}; }
  std::string_view name(const MemberCandidate& c) const { return text_.data() + c.name; }

  std::vector<MemberCandidate> list;

 private:
  bool underscored_;
  std::string text_;
};

// Records what the reader hands out: "name address size" per member line,
// "name whole" per candidate listed whole, the candidates in the order of
// |candidates| as they were before the reader sorted them; and any breach
// of the sink's contract (lines of a candidate apart, a name without its
// candidate's).
class RecordingSink : public MemberSink {
 public:
  explicit RecordingSink(const CandidateList& candidates)
      : candidates_(candidates), original_(candidates.list), lines_(candidates.list.size()) {}
  void member(size_t index, uint32_t address, uint32_t size, std::string_view name,
              ValueKind /*kind*/) override {
    const std::string_view listed = candidates_.name(candidates_.list[index]);
    if (name.substr(0, listed.size()) != listed) {
      faults += "a name without its candidate's: " + std::string(name) + "\n";
    }
    if (index != last_ && !lines_[index].empty()) {
      faults += "the lines of candidate " + std::string(listed) + " apart\n";
    }
    last_ = index;
    char line[64];
    std::snprintf(line, sizeof(line), " %x %u\n", address, size);
    lines_[index] += std::string(name) + line;
  }
  // The lines, each candidate's where it was.
  std::string text() const {
    const std::vector<MemberCandidate>& sorted = candidates_.list;
    std::string text;
    for (const MemberCandidate& c : original_) {
      size_t i = 0;
      while (i < sorted.size() && sorted[i].name != c.name) ++i;
      if (i == sorted.size()) return "a candidate lost: " + std::string(candidates_.name(c));
      text += lines_[i].empty() ? std::string(candidates_.name(c)) + " whole\n" : lines_[i];
    }
    return text;
  }

  std::string faults;

 private:
  const CandidateList& candidates_;
  const std::vector<MemberCandidate> original_;
  std::vector<std::string> lines_;  // by candidate, as the reader sorted them
  size_t last_ = SIZE_MAX;
};

struct Outcome {
  bool ok;
  std::string text;
};

// Each section in an allocation of exactly its size, so that the
// sanitizers see a read past its end.
class ExactCopies {
 public:
  explicit ExactCopies(const Sections& s) {
    view.info = copy(s.info);
    view.abbrev = copy(s.abbrev);
    view.str = copy(s.str);
    view.line_str = copy(s.line_str);
    view.str_offsets = copy(s.str_offsets);
    view.addr = copy(s.addr);
    view.big_endian = s.big_endian;
  }
  DebugSections view;

 private:
  std::string_view copy(const std::string& bytes) {
    if (bytes.empty()) return {};
    buffers_.emplace_back(new char[bytes.size()]);
    std::memcpy(buffers_.back().get(), bytes.data(), bytes.size());
    return std::string_view(buffers_.back().get(), bytes.size());
  }
  std::vector<std::unique_ptr<char[]>> buffers_;
};

// Runs the reader, and the reader without its shortcuts, which must give
// the same.
inline Outcome run(const Sections& sections, const std::vector<Candidate>& candidates,
                   uint32_t max_elements = 16, bool underscored = false) {
  const ExactCopies copies(sections);
  Outcome outcomes[2];
  for (bool plain : {false, true}) {
    CandidateList list(candidates, underscored);
    RecordingSink sink(list);
    const bool ok = plain ? expand_members_plainly(copies.view, &list.list, list.names(),
                                                   MemberOptions(max_elements), &sink)
                          : expand_members(copies.view, &list.list, list.names(),
                                           MemberOptions(max_elements), &sink);
    EXPECT_EQ("", sink.faults);
    outcomes[plain] = {ok, ok ? sink.text() : ""};
  }
  EXPECT_EQ(outcomes[0].ok, outcomes[1].ok) << "the reader and the plain reader";
  EXPECT_EQ(outcomes[0].text, outcomes[1].text) << "the reader and the plain reader";
  return outcomes[0];
}

// One compile unit of |entries| in |layout|.
inline Sections one_unit(const Layout& layout, const std::vector<Node>& entries,
                         const UnitOptions& options = {}, std::vector<Attr> unit_attrs = {}) {
  DwarfWriter w(layout.big_endian);
  w.unit(layout, {compile_unit(entries, std::move(unit_attrs))}, options);
  return w.finish();
}

// Counts lines, and the candidates that gave them, without keeping them.
class CountingSink : public MemberSink {
 public:
  void member(size_t index, uint32_t, uint32_t, std::string_view, ValueKind) override {
    ++lines;
    if (index != last_) ++expanded;
    last_ = index;
  }
  uint64_t lines = 0;
  uint64_t expanded = 0;

 private:
  size_t last_ = SIZE_MAX;
};

inline Sections cut_end(Sections s, const Layout& layout, size_t n) {
  s.info.resize(s.info.size() - n);
  Out length(layout.big_endian);
  length.uint(s.info.size() - (layout.dwarf64 ? 12 : 4), layout.dwarf64 ? 8 : 4);
  s.info.replace(layout.dwarf64 ? 4 : 0, length.s.size(), length.s);
  return s;
}

// Entries that end where their unit does, without the null entries that
// would close their parents: the unit's end closes them.

// A file with the variable "v" at 100 of a two-member structure, changed
// by |change| before it is written.
inline Sections good_file(
    const Layout& layout,
    const std::function<void(std::vector<Node>*, UnitOptions*)>& change = nullptr) {
  std::vector<Node> entries =
      with_bases({structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
                  variable("v", "s", 0x100)});
  UnitOptions options;
  if (change) change(&entries, &options);
  return one_unit(layout, entries, options);
}

// The same, and a second unit of one entry with |attrs| and no children,
// which ends where the entry does.
inline Sections patched(Sections s, const std::function<void(Sections*)>& change) {
  change(&s);
  return s;
}

// The bytes of an abbreviation without children: |code|, |tag|, an
// attribute of each of |forms| (an implicit constant of 5), then 0 0.
inline std::string abbreviation(uint64_t code, uint32_t tag, const std::vector<uint32_t>& forms) {
  Out out(false);
  out.uleb(code);
  out.uleb(tag);
  out.u8(0);
  for (uint32_t form : forms) {
    out.uleb(kAtUser);
    out.uleb(form);
    if (form == kFormImplicitConst) out.sleb(5);
  }
  out.u8(0);
  out.u8(0);
  return out.s;
}

// Every form that DWARF 2 to 5 and GNU define.
inline const std::vector<uint32_t> kEveryForm = {
    kFormAddr,      kFormBlock2,        kFormBlock4,   kFormData2,        kFormData4,
    kFormData8,     kFormString,        kFormBlock,    kFormBlock1,       kFormData1,
    kFormFlag,      kFormSdata,         kFormStrp,     kFormUdata,        kFormRefAddr,
    kFormRef1,      kFormRef2,          kFormRef4,     kFormRef8,         kFormRefUdata,
    kFormIndirect,  kFormSecOffset,     kFormExprloc,  kFormFlagPresent,  kFormStrx,
    kFormAddrx,     kFormRefSup4,       kFormStrpSup,  kFormData16,       kFormLineStrp,
    kFormRefSig8,   kFormImplicitConst, kFormLoclistx, kFormRnglistx,     kFormRefSup8,
    kFormStrx1,     kFormStrx2,         kFormStrx3,    kFormStrx4,        kFormAddrx1,
    kFormAddrx2,    kFormAddrx3,        kFormAddrx4,   kFormGnuAddrIndex, kFormGnuStrIndex,
    kFormGnuRefAlt, kFormGnuStrpAlt};

// |s| of one table with |extra| before the 0 that ends it, so that no
// entry uses them.
inline Sections with_abbreviations(Sections s, const std::string& extra) {
  s.abbrev.insert(s.abbrev.size() - 1, extra);
  return s;
}

// The same with the table's end cut off and |extra| in its place: the
// table ends where the section does, within |extra|.
inline Sections ending_with(Sections s, const std::string& extra) {
  s.abbrev.back() = extra[0];
  s.abbrev += extra.substr(1);
  return s;
}

// A unit of good_file() and a second unit without entries whose table
// starts at an abbreviation of the first table that no entry uses.
}  // namespace test
}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_TEST_MEMBERS_H_
