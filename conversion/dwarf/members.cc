#include "conversion/dwarf/members.h"

#include <algorithm>
#include <cstring>

#include "conversion/dwarf/codes.h"

namespace varloom {

namespace {

constexpr uint64_t kMaxAddress = 0xFFFFFFFF;
constexpr uint32_t kNone = UINT32_MAX;
constexpr Slot kNameSlots[] = {kName, kLinkageName, kMipsLinkageName};

// The order of the candidates: by address, then listed name, then size.
struct CandidateOrder {
  const char* text;  // CandidateNames::text
  bool operator()(const MemberCandidate& a, const MemberCandidate& b) const {
    if (a.address != b.address) return a.address < b.address;
    const int order = std::strcmp(text + a.name, text + b.name);
    return order != 0 ? order < 0 : a.size < b.size;
  }
};

// Adds the names of |entry| of unit |u| to |*names|; false for one that
// cannot be read.
bool add_names(const Entries& entries, uint32_t u, const Entry& entry,
               std::vector<const char*>* names) {
  for (Slot slot : kNameSlots) {
    if (!entry.has(slot)) continue;
    const char* text;
    if (!entries.name(entry.values[slot], entries.units()[u], &text)) return false;
    if (text) names->push_back(text);
  }
  return true;
}

class Reader {
 public:
  Reader(const DebugSections& sections, std::vector<MemberCandidate>* candidates,
         const CandidateNames& names, const MemberOptions& options, bool plain, MemberSink* sink)
      : sections_(sections),
        candidates_(*candidates),
        names_(names),
        options_(options),
        plain_(plain),
        sink_(sink),
        entries_(sections, plain),
        types_(&entries_, options.expand ? options.max_elements : 0, options.kinds),
        lines_(types_, sink, plain) {}

  bool run();

 private:
  // A declaration that a variable's chain of specifications and abstract
  // origins meets: its names, its type, and the next one, read once.
  struct Declaration {
    uint32_t first_name;  // in names_of_
    uint32_t names;
    uint32_t first_id;  // in ids_of_, once names are hashed; kNone before
    uint32_t ids;
    uint32_t next;   // kNone at the end
    uint32_t typed;  // the first of the chain from here with a type; kNone for none
    uint32_t unit;
    uint32_t depth;  // the declarations from here to the end
    uint32_t named;  // named() of it, once its ids are known
    Value type;
  };

  bool scan_unit(uint32_t u);
  // A variable entry of |a| at r's place, after its code.
  bool variable(uint32_t u, const Abbreviation& a, SectionReader* r);
  bool match(uint32_t u, const Entry& entry, uint32_t first, uint32_t last);
  // The declaration that |value| refers to from unit |u|: its number in
  // |*index|, kNone for one elsewhere (a type unit or another file).
  bool declaration(uint32_t u, const Value& value, uint32_t* index);
  uint32_t named(uint32_t d);
  bool expand(uint32_t i, Ref type);

  const DebugSections& sections_;
  std::vector<MemberCandidate>& candidates_;
  const CandidateNames names_;
  const MemberOptions options_;
  const bool plain_;
  MemberSink* const sink_;
  Entries entries_;
  Types types_;
  Lines lines_;
  std::vector<Candidates> index_;  // one, made once the candidates are sorted
  Entry entry_;
  std::vector<Declaration> declarations_;
  OffsetMap declaration_at_;  // entry -> its declaration
  std::vector<const char*> names_of_;
  std::vector<uint32_t> ids_of_;
  std::vector<uint32_t> ids_;
  Entry declared_;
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
    if (a->tag == kTagVariable && (a->present >> kLocation & 1) != 0) {
      if (!variable(u, *a, &r)) return false;
    } else if (!entries_.skip_values(u, *a, &r)) {
      return false;
    }
  }
  return true;
}

bool Reader::variable(uint32_t u, const Abbreviation& a, SectionReader* r) {
  const Unit& unit = entries_.units()[u];
  Candidates& index = index_.front();
  uint32_t first;
  uint32_t last;
  const VariableLayout* v = plain_ ? nullptr : entries_.layout(a);
  if (v && r->left() > v->location_at + 4) {
    // Most variables: their location is read where the abbreviation puts
    // it, and the few other values that matter only when a candidate waits
    // at its address.
    const char* const p = r->position();
    const char* op = p + v->location_at;
    uint64_t length = static_cast<uint8_t>(*op++);
    if (v->location_form == kFormBlock2 || v->location_form == kFormBlock4 || length >= 0x80) {
      SectionReader peek = *r;
      peek.skip(v->location_at);
      length = v->location_form == kFormBlock1   ? peek.u8()
               : v->location_form == kFormBlock2 ? peek.u16()
               : v->location_form == kFormBlock4 ? peek.u32()
                                                 : peek.uleb();
      op = peek.failed() ? nullptr : peek.position();
    }
    const size_t size = unit.format.address_size;
    const uint8_t code = length != 0 && op ? static_cast<uint8_t>(*op) : 0;
    const size_t end = op ? static_cast<size_t>(op - p) + length : SIZE_MAX;
    if (op && length <= r->left() && end <= r->left() && code != kOpAddrx &&
        code != kOpGnuAddrIndex) {
      const auto skip = [&] {
        if (v->after_location < 0) return entries_.skip_values(u, a, r);
        r->skip(end + static_cast<size_t>(v->after_location));
        return !r->failed();
      };
      if (length != 1 + size || code != kOpAddr) return skip();
      const uint64_t address =
          read_number(op + 1, static_cast<unsigned>(size), sections_.big_endian);
      if (address > kMaxAddress) return false;
      if (!index.find(static_cast<uint32_t>(address), &first, &last)) return skip();
      if (v->places == 2 && v->place[0].slot == kName && v->place[1].slot == kType &&
          last - first == 1 && !index.hashed()) {
        // Most of all: a name and a type, and one candidate there.
        const Value name{read_number(p + v->place[0].at, v->place[0].size, sections_.big_endian),
                         nullptr, 0, v->place[0].form};
        const Value type{read_number(p + v->place[1].at, v->place[1].size, sections_.big_endian),
                         nullptr, 0, v->place[1].form};
        const char* text;
        Ref to;
        if (!skip() || !entries_.name(name, unit, &text) || !entries_.reference(type, u, &to)) {
          return false;
        }
        return !(text && index.match_alone(first, &text, 1)) || expand(first, to);
      }
      entry_.present = 0;
      for (uint32_t k = 0; k < v->places; ++k) {
        const VariableLayout::Place& place = v->place[k];
        Value& value = entry_.values[place.slot];
        value.form = place.form;
        value.number = read_number(p + place.at, place.size, sections_.big_endian);
        entry_.present |= uint32_t{1} << place.slot;
      }
      if (!skip()) return false;
      if (last - first != 1 || index.hashed() || entry_.has(kSpecification) ||
          entry_.has(kAbstractOrigin)) {
        return match(u, entry_, first, last);
      }
      // Most: one candidate there, and the entry's own names.
      const char* names[3];
      size_t count = 0;
      for (Slot slot : kNameSlots) {
        if (!entry_.has(slot)) continue;
        if (!entries_.name(entry_.values[slot], unit, &names[count])) return false;
        if (names[count]) ++count;
      }
      Ref type;
      if (entry_.has(kType) && !entries_.reference(entry_.values[kType], u, &type)) return false;
      return !index.match_alone(first, names, count) || expand(first, type);
    }
  }
  if (!entries_.read_values(u, a, r, &entry_)) return false;
  bool single;
  uint64_t address = 0;
  if (!entries_.address(entry_.values[kLocation], unit, &single, &address)) return false;
  if (!single) return true;
  if (address > kMaxAddress) return false;
  if (!index.find(static_cast<uint32_t>(address), &first, &last)) return true;
  return match(u, entry_, first, last);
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
    Declaration d{static_cast<uint32_t>(names_of_.size()),
                  0,
                  kNone,
                  0,
                  kNone,
                  kNone,
                  ref.unit,
                  0,
                  kNone,
                  declared_.values[kType]};
    if (!add_names(entries_, ref.unit, declared_, &names_of_)) return false;
    d.names = static_cast<uint32_t>(names_of_.size() - d.first_name);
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

// Matches the candidates of [first, last), those at the address of the
// variable |entry|, by their names, and expands those it describes.
bool Reader::match(uint32_t u, const Entry& entry, uint32_t first, uint32_t last) {
  Candidates& index = index_.front();
  const char* names[3 * (kMaxTypeDepth + 1)];
  size_t count = 0;
  for (Slot slot : kNameSlots) {
    if (!entry.has(slot)) continue;
    if (!entries_.name(entry.values[slot], entries_.units()[u], &names[count])) return false;
    if (names[count]) ++count;
  }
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
  const auto found = [&](uint32_t i) { ok = ok && expand(i, type); };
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

// The first declaration of the chain from |d| with a name that a
// candidate has, once names are hashed: their numbers found once, and the
// declarations without one passed over from then on.
uint32_t Reader::named(uint32_t d) {
  if (d == kNone) return kNone;
  Declaration& decl = declarations_[d];
  if (decl.first_id == kNone) {
    decl.first_id = static_cast<uint32_t>(ids_of_.size());
    for (uint32_t n = 0; n < decl.names; ++n) {
      index_.front().ids(names_of_[decl.first_name + n], &ids_of_);
    }
    decl.ids = static_cast<uint32_t>(ids_of_.size() - decl.first_id);
    decl.named = decl.ids != 0 ? d : named(decl.next);  // at most kMaxTypeDepth deep
  }
  return decl.named;
}

bool Reader::expand(uint32_t i, Ref type) {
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
  const MemberCandidate& c = candidates_[i];
  return lines_.expand(i, names_.text + c.name, id, c.address, c.size, t.address_size);
}

bool Reader::run() {
  uint64_t budget = 16 * uint64_t{candidates_.size()};
  for (std::string_view section : {sections_.info, sections_.abbrev, sections_.str,
                                   sections_.line_str, sections_.str_offsets, sections_.addr}) {
    if (section.size() >= UINT32_MAX) return false;  // more than ELF32 can hold
    budget += section.size();
  }
  const CandidateOrder order{names_.text};
  if (!std::is_sorted(candidates_.begin(), candidates_.end(), order)) {
    sort_candidates(&candidates_, names_);
  }
  index_.emplace_back(candidates_, names_, budget, plain_);
  if (!entries_.read_units()) return false;
  for (uint32_t u = 0; u < entries_.units().size(); ++u) {
    if (entries_.units()[u].describes && !scan_unit(u)) return false;
  }
  return entries_.tables_apart();
}

}  // namespace

bool expand_members(const DebugSections& sections, std::vector<MemberCandidate>* candidates,
                    const CandidateNames& names, const MemberOptions& options, MemberSink* sink) {
  Reader reader(sections, candidates, names, options, false, sink);
  return reader.run();
}

bool expand_members_plainly(const DebugSections& sections, std::vector<MemberCandidate>* candidates,
                            const CandidateNames& names, const MemberOptions& options,
                            MemberSink* sink) {
  Reader reader(sections, candidates, names, options, true, sink);
  return reader.run();
}

}  // namespace varloom
