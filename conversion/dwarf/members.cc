#include "conversion/dwarf/members.h"

#include <algorithm>

#include "conversion/address_order.h"
#include "conversion/dwarf/codes.h"

namespace varloom {

namespace {

constexpr uint64_t kMaxAddress = 0xFFFFFFFF;
constexpr uint32_t kNone = UINT32_MAX;
constexpr Slot kNameSlots[] = {kName, kLinkageName, kMipsLinkageName};
// What an entry holds beside a name and a type that a candidate alone at its
// address cannot be matched without.
constexpr uint32_t kOthers =
    1u << kLinkageName | 1u << kMipsLinkageName | 1u << kSpecification | 1u << kAbstractOrigin;

// Adds the names of |entry| of unit |unit| to names[*count...]; false for
// one that cannot be read.
bool add_names(const Entries& entries, const Unit& unit, const Entry& entry, const char** names,
               size_t* count) {
  for (Slot slot : kNameSlots) {
    if (!entry.has(slot)) continue;
    if (!entries.name(entry.values[slot], unit, &names[*count])) return false;
    if (names[*count]) ++*count;
  }
  return true;
}

class Reader {
 public:
  Reader(const DebugSections& sections, const std::vector<MemberCandidate>& candidates,
         const CandidateNames& names, Candidates* index, const MemberOptions& options, bool plain,
         MemberSink* sink)
      : candidates_(candidates),
        names_(names),
        index_(index),
        options_(options),
        sink_(sink),
        entries_(sections, plain),
        types_(&entries_, options.expand ? options.max_elements : 0, options.kinds),
        lines_(types_, sink, plain) {}

  bool run();

 private:
  // A declaration that a variable's chain of specifications and abstract
  // origins meets: its names, its type, and the next one, read once.
  struct Declaration {
    uint32_t first_name = 0;  // in names_of_
    uint32_t names = 0;
    uint32_t first_id = kNone;  // in ids_of_, once names are hashed
    uint32_t ids = 0;
    uint32_t next = kNone;   // kNone at the end
    uint32_t typed = kNone;  // the first of the chain from here with a type
    uint32_t unit = 0;
    uint32_t depth = 0;      // the declarations from here to the end
    uint32_t named = kNone;  // named() of it, once its ids are known
    Value type = {};
  };
  // A candidate to expand, once every unit is read: in the candidates'
  // order, so that their lines come mostly in the order of the list.
  struct Expansion {
    uint32_t candidate;
    uint32_t type;
  };

  bool scan_unit(uint32_t u);
  // A variable entry of |abbreviation| at r's place, after its code.
  bool variable(uint32_t u, const Abbreviation& abbreviation, SectionReader* r);
  // Matches the candidates [first, last) at the address of the variable
  // |entry| by their names, and keeps those it describes.
  bool match(uint32_t u, const Entry& entry, uint32_t first, uint32_t last);
  // The same for candidate |i| alone at its address, not matched, by an
  // entry of no other name than |name|, and no declaration, before names
  // are hashed.
  bool alone(uint32_t u, const Value* name, const Value* type, uint32_t i);
  // The declaration that |value| refers to from unit |u|: its number in
  // |*index|, kNone for one elsewhere (a type unit or another file).
  bool declaration(uint32_t u, const Value& value, uint32_t* index);
  uint32_t named(uint32_t d);
  bool describe(uint32_t i, Ref type);

  const std::vector<MemberCandidate>& candidates_;
  const CandidateNames names_;
  Candidates* const index_;
  const MemberOptions options_;
  MemberSink* const sink_;
  Entries entries_;
  Types types_;
  Lines lines_;
  Entry entry_;
  Entry declared_;
  std::vector<Declaration> declarations_;
  OffsetMap declaration_at_;  // entry -> its declaration
  std::vector<const char*> names_of_;
  std::vector<uint32_t> ids_of_;
  std::vector<uint32_t> ids_;
  std::vector<Expansion> expansions_;
};

bool Reader::scan_unit(uint32_t u) {
  if (!entries_.open(u)) return false;
  SectionReader r = entries_.reader(u, entries_.units()[u].after_root);
  while (!r.at_end()) {
    const uint64_t code = r.uleb();
    if (r.failed()) return false;
    if (code == 0) continue;
    const Abbreviation* a = entries_.find(u, code);
    if (!a) return false;
    if (a->tag != kTagVariable || (a->present >> kLocation & 1) == 0) {
      if (!entries_.skip_values(u, *a, &r)) return false;
    } else if (!variable(u, *a, &r)) {
      return false;
    }
  }
  return true;
}

bool Reader::variable(uint32_t u, const Abbreviation& a, SectionReader* r) {
  const Unit& unit = entries_.units()[u];
  const char* const p = r->position();
  const size_t at = a.fixed_bytes;  // where the location is, when it follows those
  const size_t length = r->left() > at ? static_cast<uint8_t>(p[at]) : 0x80;
  const uint8_t op = length != 0 && r->left() > at + 1 ? static_cast<uint8_t>(p[at + 1]) : 0;
  const bool placed = a.after_location != kNoAfter && length < 0x80 &&
                      at + 1 + length + a.after_location <= r->left() && op != kOpAddrx &&
                      op != kOpGnuAddrIndex;
  uint64_t address = 0;
  if (placed) {
    // Most variables: the location read where it is, the other values only
    // when a candidate waits at its address.
    r->skip(at + 1 + length + a.after_location);
    if (op != kOpAddr || length != 1u + unit.format.address_size) return true;
    address = read_number(p + at + 2, unit.format.address_size, entries_.sections().big_endian);
  } else {
    bool single;
    if (!entries_.read_values(u, a, r, &entry_) ||
        !entries_.address(entry_.values[kLocation], unit, &single, &address)) {
      return false;
    }
    if (!single) return true;
  }
  uint32_t first;
  uint32_t last;
  if (address > kMaxAddress) return false;
  if (!index_->find(static_cast<uint32_t>(address), &first, &last)) return true;
  if (!placed) return match(u, entry_, first, last);
  if (last - first == 1 && (a.present & kOthers) == 0 && !index_->hashed()) {
    // Most of all: one candidate there, and the entry's name and type, the
    // first of the values at places by slot.
    const Attribute* s = entries_.attributes(a);
    const Attribute* const end = s + a.fixed;
    const auto place = [&](Slot slot, Value* value) {
      if (s == end || s->slot != slot) return false;
      *value = {
          read_number(p + s->at, static_cast<unsigned>(s->size), entries_.sections().big_endian),
          nullptr, 0, s->form};
      ++s;
      return true;
    };
    Value name;
    Value type;
    const bool named = place(kName, &name);
    return alone(u, named ? &name : nullptr, place(kType, &type) ? &type : nullptr, first);
  }
  entries_.read_fixed(a, p, &entry_);
  return match(u, entry_, first, last);
}

bool Reader::alone(uint32_t u, const Value* name, const Value* type, uint32_t i) {
  const char* text = nullptr;
  Ref to;
  if ((name && !entries_.name(*name, entries_.units()[u], &text)) ||
      (type && !entries_.reference(*type, u, &to))) {
    return false;
  }
  return !(text && index_->match_alone(i, &text, 1)) || describe(i, to);
}

bool Reader::match(uint32_t u, const Entry& entry, uint32_t first, uint32_t last) {
  const Unit& unit = entries_.units()[u];
  Candidates& index = *index_;
  const char* names[3 * (kMaxTypeDepth + 1)];
  size_t count = 0;
  if (!add_names(entries_, unit, entry, names, &count)) return false;
  uint32_t head = kNone;
  const Value* on = entry.get(kSpecification);
  if (!on) on = entry.get(kAbstractOrigin);
  if (on && !declaration(u, *on, &head)) return false;
  // The type: the entry's own, or the first of the chain's.
  Ref type;
  if (entry.has(kType)) {
    if (!entries_.reference(entry.values[kType], u, &type)) return false;
  } else if (head != kNone && declarations_[head].typed != kNone) {
    const Declaration& d = declarations_[declarations_[head].typed];
    if (!entries_.reference(d.type, d.unit, &type)) return false;
  }
  bool ok = true;
  const auto found = [&](uint32_t i) { ok = ok && describe(i, type); };
  if (!index.hashed()) {
    for (uint32_t d = head; d != kNone; d = declarations_[d].next) {
      for (uint32_t n = 0; n < declarations_[d].names; ++n) {
        names[count++] = names_of_[declarations_[d].first_name + n];
      }
    }
    index.match_names(first, last, names, count, found);
    return ok;
  }
  ids_.clear();
  for (size_t n = 0; n < count; ++n) index.ids(names[n], &ids_);
  for (uint32_t d = named(head); d != kNone; d = named(declarations_[d].next)) {
    const Declaration& decl = declarations_[d];
    ids_.insert(ids_.end(), ids_of_.begin() + decl.first_id,
                ids_of_.begin() + decl.first_id + decl.ids);
  }
  index.match_ids(first, last, ids_.data(), ids_.size(), found);
  return ok;
}

bool Reader::declaration(uint32_t u, const Value& value, uint32_t* index) {
  // The chain from |value| up to a declaration already read, or its end:
  // read, then made from its end back.
  uint32_t chain[kMaxTypeDepth + 1];
  uint32_t made[kMaxTypeDepth + 1];
  bool typed[kMaxTypeDepth + 1];
  size_t walked = 0;
  uint32_t next = kNone;
  Ref ref;
  if (!entries_.reference(value, u, &ref)) return false;
  while (ref.kind == Ref::kEntry) {
    if (const uint64_t* known = declaration_at_.find(ref.offset)) {
      next = static_cast<uint32_t>(*known);
      break;
    }
    if (walked == kMaxTypeDepth) return false;
    if (!entries_.read(ref.unit, ref.offset, &declared_)) return false;
    Declaration d;
    const char* names[3];
    size_t count = 0;
    if (!add_names(entries_, entries_.units()[ref.unit], declared_, names, &count)) return false;
    d.first_name = static_cast<uint32_t>(names_of_.size());
    d.names = static_cast<uint32_t>(count);
    d.unit = ref.unit;
    d.type = declared_.values[kType];
    names_of_.insert(names_of_.end(), names, names + count);
    chain[walked] = ref.offset;
    typed[walked] = declared_.has(kType);
    made[walked++] = static_cast<uint32_t>(declarations_.size());
    declarations_.push_back(d);
    const Value* on = declared_.get(kSpecification);
    if (!on) on = declared_.get(kAbstractOrigin);
    const uint32_t unit = ref.unit;
    ref = Ref{};
    if (on && !entries_.reference(*on, unit, &ref)) return false;
  }
  const uint32_t below = next == kNone ? 0 : declarations_[next].depth;
  if (walked + below > kMaxTypeDepth) return false;
  for (size_t k = walked; k-- > 0;) {
    Declaration& d = declarations_[made[k]];
    d.next = next;
    d.depth = static_cast<uint32_t>(walked - k + below);
    d.typed = typed[k] ? made[k] : next == kNone ? kNone : declarations_[next].typed;
    declaration_at_.add(chain[k], made[k]);
    next = made[k];
  }
  *index = next;
  return true;
}

// The first declaration of the chain from |d| with a name that a
// candidate has, once names are hashed: their numbers found once, and the
// declarations without one passed over from then on.
uint32_t Reader::named(uint32_t d) {
  if (d == kNone) return kNone;
  Declaration& decl = declarations_[d];
  if (decl.first_id == kNone) {
    decl.first_id = static_cast<uint32_t>(ids_of_.size());
    for (uint32_t n = 0; n < decl.names; ++n) {
      index_->ids(names_of_[decl.first_name + n], &ids_of_);
    }
    decl.ids = static_cast<uint32_t>(ids_of_.size() - decl.first_id);
    decl.named = decl.ids != 0 ? d : named(decl.next);  // at most kMaxTypeDepth deep
  }
  return decl.named;
}

// Keeps candidate |i| to expand when its type gives lines.
inline bool Reader::describe(uint32_t i, Ref type) {
  if (type.kind != Ref::kEntry) return true;  // no type, or one elsewhere: listed whole
  uint32_t id;
  unsigned height;
  if (!options_.expand) {
    // Only the kind: the members of a type listed whole are not read.
    if (!options_.kinds) return true;
    if (!types_.reach_kind(type, &id)) return false;
    if (types_[id].value_kind != ValueKind::kOther) sink_->whole(i, types_[id].value_kind);
    return true;
  }
  if (!types_.reach(type, 0, &id, &height)) return false;
  const Type& t = types_[id];
  const bool expands =
      (t.kind == Type::kAggregate && t.inner_lines != 0) || (t.kind == Type::kArray && t.expanded);
  if (!expands || t.elsewhere || t.value_lines > kMaxMemberLines) {
    if (options_.kinds && t.value_kind != ValueKind::kOther) sink_->whole(i, t.value_kind);
    return true;
  }
  expansions_.push_back({i, id});
  return true;
}

bool Reader::run() {
  if (!entries_.read_units()) return false;
  for (uint32_t u = 0; u < entries_.units().size(); ++u) {
    if (entries_.units()[u].describes && !scan_unit(u)) return false;
  }
  const auto candidate = [](const Expansion& e) { return e.candidate; };
  const auto before = [&](const Expansion& a, const Expansion& b) {
    return candidate(a) < candidate(b);
  };
  if (!std::is_sorted(expansions_.begin(), expansions_.end(), before)) {
    sort_by_address(&expansions_, candidate,
                    [](const Expansion&, const Expansion&) { return false; });
  }
  for (const Expansion& e : expansions_) {
    const MemberCandidate& c = candidates_[e.candidate];
    if (!lines_.expand(e.candidate, names_.text + c.name, e.type, c.address, c.size,
                       types_[e.type].address_size)) {
      return false;
    }
  }
  return true;
}

bool expand(const DebugSections& sections, std::vector<MemberCandidate>* candidates,
            const CandidateNames& names, const MemberOptions& options, bool plain,
            MemberSink* sink) {
  uint64_t budget = 16 * uint64_t{candidates->size()};
  for (std::string_view section : {sections.info, sections.abbrev, sections.str, sections.line_str,
                                   sections.str_offsets, sections.addr}) {
    if (section.size() >= UINT32_MAX) return false;  // more than ELF32 can hold
    budget += section.size();
  }
  sort_candidates(candidates, names);
  Candidates index(*candidates, names, budget, plain);
  Reader reader(sections, *candidates, names, &index, options, plain, sink);
  return reader.run();
}

}  // namespace

bool expand_members(const DebugSections& sections, std::vector<MemberCandidate>* candidates,
                    const CandidateNames& names, const MemberOptions& options, MemberSink* sink) {
  return expand(sections, candidates, names, options, false, sink);
}

bool expand_members_plainly(const DebugSections& sections, std::vector<MemberCandidate>* candidates,
                            const CandidateNames& names, const MemberOptions& options,
                            MemberSink* sink) {
  return expand(sections, candidates, names, options, true, sink);
}

}  // namespace varloom
