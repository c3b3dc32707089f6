// Fuzzes the DWARF member reader on its own: the debug sections are cut
// from the input, each into an allocation of exactly its size, so that a
// read past one is a sanitizer report. The input:
//
//   byte 0       flags: bit 0 big-endian; bit 1 each symbol name is the
//                listed name with "_" before it; bit 2 each candidate also
//                at each address that a DW_OP_addr in .debug_info names;
//                bits 3-4 each candidate 1, 2, 9 or 17 times, every other
//                copy one byte larger (more than 8 at one address are
//                looked up by name, more than 256 by hash); bit 5 the sink
//                lists only the lines of a window and none named by the
//                first candidate's name and "[1]" or below it, and tells
//                the reader both: the window starts bits 8-15 of the first
//                candidate's st_size past its address and takes 64 bytes
//                for each of bits 16-31 and one more; bit 6
//                the kinds of the values asked for; bit 7 no members, every
//                candidate whole (kinds alone)
//   bytes 1-2    the M: count, little-endian
//   bytes 3-26   the sizes of .debug_info, .debug_abbrev, .debug_str,
//                .debug_line_str, .debug_str_offsets and .debug_addr, 4
//                bytes each, little-endian
//   then         those sections' bytes in that order, each cut short where
//                the input ends
//   then         candidates to the end: address (4 bytes, little-endian),
//                st_size (4), name length (1), name
//
// fuzz/make_dwarf_seeds.py cuts such inputs from linked ELF files. Besides
// crashes, the checks are what the reader promises: the candidates come
// back sorted; each candidate's lines come one after the other; each line's
// name is the listed name and at least one part, at or above its address;
// no candidate gets more than kMaxMemberLines lines; a kind told for a
// candidate listed whole only when kinds are asked for, once, and never for
// one that gave lines; the plain reading gives the same calls (the same
// lines listed, where the sink leaves some out, and the same kinds);
// and the reader allocates no more than a fixed multiple of its sections
// and candidates.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/dwarf/members.h"

namespace {

// Ends the run at a broken promise, saying which.
void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "dwarf_fuzzer.cc:%d: a promise broken\n", line);
  std::abort();
}

// Bytes that the allocator holds, and the most held since the last reset,
// from the sanitizer's hooks on every allocation.
std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};

void on_malloc(const volatile void* /*p*/, size_t size) {
  const size_t now = held += size;
  size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void on_free(const volatile void* p) {
  held -= __sanitizer_get_allocated_size(const_cast<const void*>(p));
}

const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);

constexpr size_t kHeaderSize = 27;
constexpr size_t kMaxCandidates = 1024;
constexpr size_t kMaxDerivedAddresses = 32;
// The reader may keep a few dozen bytes per byte of an abbreviation table
// or a small entry, and per candidate; this is far above that and far below
// anything that grows faster than the input.
constexpr size_t kMemoryFactor = 128;
constexpr size_t kMemorySlack = size_t{1} << 20;

uint32_t u32_at(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A candidate's listed name.
std::string_view listed_name(const varloom::MemberCandidate& c, const char* text) {
  return text + c.name;
}

// Checks the calls and keeps a digest of them. A candidate is mixed in by
// its address, size and name, not its index: the reader may pick either of
// two equal candidates.
class CheckingSink : public varloom::MemberSink {
 public:
  CheckingSink(const std::vector<varloom::MemberCandidate>& candidates, const char* text)
      : candidates_(candidates),
        text_(text),
        started_(candidates.size(), false),
        told_(candidates.size(), false) {}

  // Lists only the lines at [first, last] and not named |excluded| or below
  // it.
  void select(uint32_t first, uint32_t last, std::string excluded) {
    selecting_ = true;
    first_ = first;
    last_ = last;
    excluded_ = std::move(excluded);
  }

  bool may_list(uint32_t first, uint32_t last, std::string_view prefix) override {
    return !selecting_ || (first <= last_ && last >= first_ && prefix != excluded_);
  }

  void window(uint32_t* first, uint32_t* last) const override {
    *first = selecting_ ? first_ : 0;
    *last = selecting_ ? last_ : 0xFFFFFFFF;
  }

  void member(size_t index, uint32_t address, uint32_t size, std::string_view name,
              varloom::ValueKind kind) override {
    check(index < candidates_.size());
    check(expanding_);
    check(!told_[index]);
    const varloom::MemberCandidate& c = candidates_[index];
    if (!open_ || open_index_ != index) {
      // A candidate's lines come one after the other.
      check(!started_[index]);
      started_[index] = true;
      open_ = true;
      open_index_ = index;
      lines_ = 0;
    }
    ++lines_;
    check(lines_ <= varloom::kMaxMemberLines);
    check(address >= c.address);
    const std::string_view listed = listed_name(c, text_);
    check(name.size() > listed.size() && name.substr(0, listed.size()) == listed);
    check(name[listed.size()] == '.' || name[listed.size()] == '[');
    if (!listed_line(address, name)) return;
    if (mixed_ != index + 1) {
      mixed_ = index + 1;
      mix(c.address);
      mix(c.size);
      mix_text(listed);
    }
    mix(address);
    mix(size);
    mix_text(name);
    mix(static_cast<uint64_t>(kind));
  }

  void expands(size_t index) override {
    check(index < candidates_.size());
    check(expanding_ && !told_[index] && !started_[index]);
    mix(0xFFFFFFFF00u + index);
  }

  void whole(size_t index, varloom::ValueKind kind) override {
    check(index < candidates_.size());
    check(kinds_ && kind != varloom::ValueKind::kOther);
    check(!told_[index] && !started_[index]);
    told_[index] = true;
    mix(0xFFFFFFFFFFu + index);
    mix(static_cast<uint64_t>(kind));
  }

  // What the reader is asked for.
  void ask(bool expanding, bool kinds) {
    expanding_ = expanding;
    kinds_ = kinds;
  }

  uint64_t digest() const { return digest_; }

 private:
  bool listed_line(uint32_t address, std::string_view name) const {
    if (!selecting_) return true;
    if (address < first_ || address > last_) return false;
    const std::string_view e = excluded_;
    return !(name.substr(0, e.size()) == e &&
             (name.size() == e.size() || name[e.size()] == '.' || name[e.size()] == '['));
  }

  void mix(uint64_t v) { digest_ = (digest_ ^ v) * 0x100000001B3u + 0x9E3779B97F4A7C15u; }
  void mix_text(std::string_view text) {
    mix(text.size());
    for (char ch : text) mix(static_cast<uint8_t>(ch));
  }

  const std::vector<varloom::MemberCandidate>& candidates_;
  const char* text_;
  std::vector<bool> started_;
  std::vector<bool> told_;
  bool expanding_ = true;
  bool kinds_ = false;
  bool open_ = false;
  size_t open_index_ = 0;
  uint64_t lines_ = 0;
  uint64_t digest_ = 0;
  size_t mixed_ = 0;  // the candidate whose lines were mixed in last, + 1
  bool selecting_ = false;
  uint32_t first_ = 0;
  uint32_t last_ = 0;
  std::string excluded_;
};

// A section in an allocation of its own size, or nothing for an empty one.
struct Section {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  std::string_view view() const { return {bytes.get(), size}; }
};

Section cut(const uint8_t** p, const uint8_t* end, uint32_t wanted) {
  Section s;
  s.size = std::min<size_t>(wanted, static_cast<size_t>(end - *p));
  if (s.size != 0) {
    s.bytes.reset(new char[s.size]);
    std::memcpy(s.bytes.get(), *p, s.size);
  }
  *p += s.size;
  return s;
}

// The addresses that 4-byte DW_OP_addr expressions name: a length of 5 and
// the operation's code, as gcc and Clang write them.
std::vector<uint32_t> named_addresses(std::string_view info) {
  std::vector<uint32_t> addresses;
  for (size_t i = 0; i + 6 <= info.size() && addresses.size() < kMaxDerivedAddresses; ++i) {
    if (info[i] == 5 && info[i + 1] == 3) {
      addresses.push_back(u32_at(reinterpret_cast<const uint8_t*>(info.data()) + i + 2));
    }
  }
  return addresses;
}

// Whether |a| comes before |b| in the order that the reader sorts them in.
bool sorted_before(const varloom::MemberCandidate& a, const varloom::MemberCandidate& b,
                   const char* text) {
  if (a.address != b.address) return a.address < b.address;
  const std::string_view x = listed_name(a, text);
  const std::string_view y = listed_name(b, text);
  if (x != y) return x < y;
  return a.size < b.size;
}

using Expand = bool (*)(const varloom::DebugSections&, std::vector<varloom::MemberCandidate>*,
                        const varloom::CandidateNames&, const varloom::MemberOptions&,
                        varloom::MemberSink*);

// Runs |expand| on a copy of |candidates| and checks that it sorted them.
uint64_t run(Expand expand, const varloom::DebugSections& sections,
             const std::vector<varloom::MemberCandidate>& candidates,
             const varloom::CandidateNames& names, const varloom::MemberOptions& options,
             bool selecting, bool* ok) {
  std::vector<varloom::MemberCandidate> sorted = candidates;
  CheckingSink sink(sorted, names.text);
  sink.ask(options.expand, options.kinds);
  if (selecting && !candidates.empty()) {
    const varloom::MemberCandidate& c = candidates.front();
    const uint64_t first =
        std::min<uint64_t>(UINT32_MAX, uint64_t{c.address} + (c.size >> 8 & 0xFF));
    const uint64_t last = std::min<uint64_t>(UINT32_MAX, first + 64 * (uint64_t{c.size >> 16} + 1));
    sink.select(static_cast<uint32_t>(first), static_cast<uint32_t>(last),
                std::string(listed_name(c, names.text)) + "[1]");
  }
  *ok = expand(sections, &sorted, names, options, &sink);
  check(sorted.size() == candidates.size());
  for (size_t i = 1; i < sorted.size(); ++i) {
    check(!sorted_before(sorted[i], sorted[i - 1], names.text));
  }
  return sink.digest();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) return 0;
  const uint8_t flags = data[0];
  const uint32_t max_elements = uint32_t{data[1]} | uint32_t{data[2]} << 8;
  const uint8_t* p = data + kHeaderSize;
  const uint8_t* const end = data + size;
  Section parts[6];
  for (size_t i = 0; i < 6; ++i) parts[i] = cut(&p, end, u32_at(data + 3 + 4 * i));
  varloom::DebugSections sections;
  sections.info = parts[0].view();
  sections.abbrev = parts[1].view();
  sections.str = parts[2].view();
  sections.line_str = parts[3].view();
  sections.str_offsets = parts[4].view();
  sections.addr = parts[5].view();
  sections.big_endian = (flags & 1) != 0;

  // The candidates as the ELF reader gives them: each listed name in one
  // text, ended by a NUL (a name stops at its first NUL), with "_" before it
  // when the symbol names have one.
  struct Named {
    uint32_t address;
    uint32_t size;
    uint32_t name;
  };
  const bool underscored = (flags & 2) != 0;
  const bool selecting = (flags & 0x20) != 0;
  varloom::MemberOptions options(max_elements);
  options.kinds = (flags & 0x40) != 0;
  options.expand = (flags & 0x80) == 0;
  std::string text;
  std::vector<Named> named;
  while (end - p >= 9 && named.size() < kMaxCandidates) {
    const size_t length = std::min<size_t>(p[8], static_cast<size_t>(end - p - 9));
    const std::string_view listed(reinterpret_cast<const char*>(p + 9), length);
    if (underscored) text += '_';
    named.push_back({u32_at(p), u32_at(p + 4), static_cast<uint32_t>(text.size())});
    text.append(listed.substr(0, listed.find('\0')));
    text += '\0';
    p += 9 + length;
  }
  if ((flags & 4) != 0) {
    const size_t given = named.size();
    for (uint32_t address : named_addresses(sections.info)) {
      for (size_t i = 0; i < given && named.size() < kMaxCandidates; ++i) {
        Named n = named[i];
        n.address = address;
        named.push_back(n);
      }
    }
  }
  static constexpr size_t kCopies[] = {1, 2, 9, 17};
  const size_t copies = kCopies[flags >> 3 & 3];
  std::vector<varloom::MemberCandidate> candidates;
  for (const Named& n : named) {
    for (size_t k = 0; k < copies && candidates.size() < kMaxCandidates; ++k) {
      candidates.push_back({n.address, n.size + static_cast<uint32_t>(k % 2), n.name});
    }
  }
  varloom::CandidateNames names;
  names.text = text.c_str();
  names.underscored = underscored;

  size_t section_bytes = 0;
  for (const Section& s : parts) section_bytes += s.size;
  const size_t before = held.load();
  peak = before;
  bool ok = false;
  const uint64_t first =
      run(varloom::expand_members, sections, candidates, names, options, selecting, &ok);
  const size_t used = peak.load() - before;
  check(used <= kMemoryFactor * (section_bytes + text.size() + candidates.size()) + kMemorySlack);
  // The plain reading gives the same calls in the same order.
  bool again = false;
  check(run(varloom::expand_members_plainly, sections, candidates, names, options, selecting,
            &again) == first &&
        again == ok);
  return 0;
}
