#include "conversion/dwarf/types.h"

#include <algorithm>

#include "conversion/dwarf/codes.h"

namespace varloom {

namespace {

bool is_alias(uint64_t tag) {
  return tag == kTagTypedef || tag == kTagConst || tag == kTagVolatile || tag == kTagRestrict ||
         tag == kTagAtomic;
}

// A number that a constant form holds, as a signed value: an unsigned
// form's bits read the same.
bool constant(const Entry& entry, Slot slot, int64_t* n) {
  const Value* v = entry.get(slot);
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
}

// A size or stride: an unsigned constant, or a signed one that is not
// negative.
bool size_value(const Value& v, uint64_t* size) {
  switch (v.form) {
    case kFormData1:
    case kFormData2:
    case kFormData4:
    case kFormData8:
    case kFormUdata: *size = std::min(v.number, kHuge); return true;
    case kFormSdata:
    case kFormImplicitConst: *size = v.number; return v.number <= kHuge;
    default: return false;
  }
}

// A member's offset: a constant, or a block of one DW_OP_plus_uconst.
// DWARF 2 and 3 read DW_FORM_data4 and data8 there as location lists.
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
      if (v.size == 0 || static_cast<uint8_t>(v.data[0]) != kOpPlusUconst) return false;
      SectionReader r(std::string_view(v.data, v.size), false, 1);
      *offset = r.uleb();
      return !r.failed() && r.at_end();
    }
    default: return false;
  }
}

// The kind of a base type of |entry|'s encoding and |size| bytes; kOther
// for any other, and for one without an encoding.
ValueKind base_kind(const Entry& entry, bool has_size, uint64_t size) {
  uint64_t encoding = 0;
  if (!has_size || !entry.number(kEncoding, &encoding)) return ValueKind::kOther;
  if (encoding == kEncodingFloat) {
    if (size == 4) return ValueKind::kFloat4;
    if (size == 8) return ValueKind::kFloat8;
  } else if (encoding == kEncodingSigned || encoding == kEncodingSignedChar) {
    if (size == 1) return ValueKind::kSigned1;
    if (size == 2) return ValueKind::kSigned2;
    if (size == 4) return ValueKind::kSigned4;
  }
  return ValueKind::kOther;
}

// Reads the child entries of |type| in their order, their own children
// skipped (but for those of variant parts and variants, when |flatten|),
// and passes each to |visit| with its tag and its kept values.
template <typename Visit>
bool for_each_child(Entries* entries, const Type& type, bool flatten, Visit visit) {
  if (type.children == 0) return true;
  const uint32_t u = type.unit;
  SectionReader r = entries->reader(u, type.children);
  unsigned open = 0;  // variant parts and variants entered
  Entry child;
  while (!r.at_end()) {
    const auto at = static_cast<uint32_t>(r.offset());
    const uint64_t code = r.uleb();
    if (r.failed()) return false;
    if (code == 0) {
      if (open-- == 0) break;
      continue;
    }
    const Abbreviation* a = entries->find(u, code);
    if (!a) return false;
    const uint64_t tag = a->tag;
    const bool wanted = tag == kTagMember || tag == kTagInheritance || tag == kTagSubrange ||
                        tag == kTagEnumeration;
    if (!(wanted ? entries->read_values(u, *a, &r, &child) : entries->skip_values(u, *a, &r))) {
      return false;
    }
    if (flatten && a->children && (tag == kTagVariantPart || tag == kTagVariant)) {
      if (++open > kMaxTypeDepth) return false;
      continue;
    }
    if (a->children && !entries->skip_children(u, at, &r)) return false;
    if (wanted && !visit(child)) return false;
  }
  return true;
}

// Sets the size and span of array |*t| of innermost element |f|, whose
// elements are |known|: by its elements, the innermost one's size or
// stride and each dimension's stride or count.
void size_array(const Types& types, Type* array, const Type& f, bool known) {
  Type& t = *array;
  const uint64_t elements = t.elements;
  bool strided = t.has_stride;
  for (const Type* a = &t; a->inner_array != 0;) {
    a = &types[a->inner_array];
    strided = strided || a->has_stride;
  }
  std::vector<DimensionStep> dims;
  if (t.packed) {
    t.fixed = t.has_size || known;
    t.size = t.has_size ? t.byte_size : (multiply_saturated(elements, t.stride) + 7) / 8;
  } else if (known && !strided && f.has_size) {
    t.fixed = true;
    t.size = multiply_saturated(elements, f.byte_size);
  } else if (known && f.has_size) {
    t.fixed = true;
    lay_out(types, t, f.byte_size, &dims, &t.size);
  } else {
    t.fixed = t.has_size;
    t.size = t.byte_size;
  }
  // The lines' offsets, where the element's step is the same in every
  // place.
  t.span = 0;
  t.span_known = true;
  if (t.expanded) {
    const Type* innermost = &t;
    while (innermost->inner_array != 0) innermost = &types[innermost->inner_array];
    uint64_t step = kUnknownSize;
    if (innermost->has_stride) {
      step = innermost->stride;
    } else if (f.fixed) {
      step = f.size;
    } else if (t.fixed) {
      step = t.size / elements;
    }
    t.span_known = step != kUnknownSize && f.span_known;
    if (t.span_known) t.span = add_saturated(lay_out(types, t, step, &dims), f.span);
  }
}

}  // namespace

Types::Types(Entries* entries, uint32_t max_elements, bool kinds)
    : entries_(entries), max_elements_(max_elements), kinds_(kinds), types_(2) {
  types_[0].kind = Type::kVoid;
  types_[1].kind = Type::kElsewhere;
  types_[1].elsewhere = true;
  for (Type& t : types_) {
    t.state = Type::kDone;
    t.span_known = true;
  }
}

bool Types::reach_new(Ref ref, unsigned depth, uint32_t* id, unsigned* height) {
  if (depth > kMaxTypeDepth) return false;
  unsigned steps;
  if (!resolve(ref, kMaxTypeDepth - depth, id, &steps) || !analyze(*id, depth + steps)) {
    return false;
  }
  *height = steps + types_[*id].height;
  return true;
}

// Follows |ref| through typedefs and qualifiers to a type of another kind:
// |*id| (0 for none, 1 for one in a type unit or another file) and the
// |*steps| to it, no more than |budget|, which a chain that loops always
// passes. Each typedef and qualifier is read once, and keeps where it
// leads.
bool Types::resolve(Ref ref, unsigned budget, uint32_t* id, unsigned* steps) {
  uint32_t chain[kMaxTypeDepth + 1];
  unsigned walked = 0;
  uint64_t below = 0;
  for (;;) {
    if (ref.kind != Ref::kEntry) {
      *id = ref.kind == Ref::kNone ? 0 : 1;
      break;
    }
    if (const uint64_t* known = ids_.find(ref.offset)) {
      *id = static_cast<uint32_t>(*known >> 8);
      below = *known & 0xff;
      break;
    }
    if (!entries_->read(ref.unit, ref.offset, &entry_)) return false;
    if (!is_alias(entry_.tag)) {
      if (!make_type(ref, entry_, id)) return false;
      break;
    }
    if (walked == budget) return false;
    chain[walked++] = ref.offset;
    const uint32_t unit = ref.unit;
    ref = Ref{};
    if (entry_.has(kType) && !entries_->reference(entry_.values[kType], unit, &ref)) return false;
  }
  if (walked + below > budget) return false;
  for (unsigned i = 0; i < walked; ++i)
    ids_.add(chain[i], uint64_t{*id} << 8 | (walked - i + below));
  *steps = static_cast<unsigned>(walked + below);
  return true;
}

// Adds the type of |entry| at |ref|, other than a typedef or qualifier.
bool Types::make_type(Ref ref, const Entry& entry, uint32_t* id) {
  *id = static_cast<uint32_t>(types_.size());
  ids_.add(ref.offset, uint64_t{*id} << 8);
  Type t;
  const Unit& unit = entries_->units()[ref.unit];
  t.unit = ref.unit;
  t.address_size = unit.format.address_size;
  switch (entry.tag) {
    case kTagStructure:
    case kTagUnion:
    case kTagClass:
    case kTagInterface:
      // A declaration that names its definition in a type unit.
      t.kind = entry.has(kSignature) ? Type::kElsewhere : Type::kAggregate;
      t.elsewhere = entry.has(kSignature);
      break;
    case kTagArray: t.kind = Type::kArray; break;
    default: t.kind = Type::kScalar; break;
  }
  t.declared = entry.flag(kDeclaration);
  if (const Value* v = entry.get(kByteSize)) t.has_size = size_value(*v, &t.byte_size);
  if (entry.tag == kTagBase) t.value_kind = base_kind(entry, t.has_size, t.byte_size);
  if (entry.tag == kTagEnumeration && kinds_ && entry.has(kType) &&
      !entries_->reference(entry.values[kType], ref.unit, &t.target)) {
    return false;
  }
  if (t.kind == Type::kArray) {
    if (entry.has(kType) && !entries_->reference(entry.values[kType], ref.unit, &t.target)) {
      return false;
    }
    int64_t order = unit.column_major ? kOrderColumnMajor : kOrderRowMajor;
    if (entry.has(kOrdering) && !constant(entry, kOrdering, &order)) t.odd = true;
    t.odd = t.odd || (order != kOrderRowMajor && order != kOrderColumnMajor);
    t.column_major = order == kOrderColumnMajor;
    uint64_t stride = 0;
    if (const Value* v = entry.get(kBitStride)) {
      t.odd = t.odd || !size_value(*v, &stride);
      t.packed = stride % 8 != 0;
      t.has_stride = !t.packed;
      t.stride = t.packed ? stride : stride / 8;
    }
    if (const Value* v = entry.get(kByteStride)) {
      t.odd = t.odd || t.packed || !size_value(*v, &t.stride);
      t.has_stride = true;
    }
  }
  t.children = entry.children ? entry.end : 0;
  types_.push_back(t);
  return true;
}

// Finds the type's line counts, steps and span once.
bool Types::analyze(uint32_t id, unsigned depth) {
  if (depth > kMaxTypeDepth) return false;
  Type* t = &types_[id];
  if (t->state == Type::kDone) return depth + t->height <= kMaxTypeDepth;
  if (t->state == Type::kBusy) return false;
  t->state = Type::kBusy;
  const Type::Kind kind = t->kind;
  if (kind == Type::kAggregate && !analyze_aggregate(id, depth)) return false;
  if (kind == Type::kArray && !analyze_array(id, depth)) return false;
  if (kind == Type::kScalar && t->target.kind != Ref::kNone) {
    // An enumeration: the kind of its underlying type, one step below.
    uint32_t underlying;
    unsigned below;
    if (!reach(t->target, depth + 1, &underlying, &below)) return false;
    types_[id].value_kind = types_[underlying].value_kind;
    types_[id].height = static_cast<uint8_t>(below + 1);
  }
  t = &types_[id];
  if (t->kind != Type::kArray) {
    t->fixed = t->has_size;
    t->size = t->byte_size;
  }
  if (t->kind != Type::kAggregate && t->kind != Type::kArray) t->span_known = true;
  t->state = Type::kDone;
  return true;
}

bool Types::analyze_aggregate(uint32_t id, unsigned depth) {
  const Type info = types_[id];
  struct Found {
    Member member;
    Ref type;
  };
  std::vector<Found> found;
  std::vector<uint64_t> offsets;  // of every member at a constant offset
  const Unit& unit = entries_->units()[info.unit];
  const auto member = [&](const Entry& e) {
    if (e.tag != kTagMember && e.tag != kTagInheritance) return true;
    if (e.flag(kDeclaration) || e.flag(kExternal)) return true;  // static
    uint64_t offset = 0;
    bool known = true;
    if (const Value* v = e.get(kDataMemberLocation)) {
      known = member_offset(*v, unit.version, &offset);
    } else if (const Value* bits = e.get(kDataBitOffset)) {
      uint64_t bit = 0;
      known = member_offset(*bits, 5, &bit);
      offset = bit / 8;
      if (bit % 8 != 0 && !e.has(kBitSize)) known = false;
    }
    if (!known) return true;  // a virtual base
    offsets.push_back(offset);
    if (e.has(kBitSize) || e.flag(kArtificial)) return true;
    Found f{{Member::kNamed, {}, offset, kUnknownSize, 0}, {}};
    const char* name = nullptr;
    if (e.has(kName) && !entries_->name(e.values[kName], unit, &name)) return false;
    if (name) f.member.name = name;
    if (e.tag == kTagInheritance) {
      f.member.kind = Member::kBase;
    } else if (f.member.name.empty()) {
      f.member.kind = Member::kUnnamed;
    }
    if (e.has(kType) && !entries_->reference(e.values[kType], info.unit, &f.type)) return false;
    found.push_back(f);
    return true;
  };
  if (!info.declared && !for_each_child(entries_, info, true, member)) return false;
  std::sort(offsets.begin(), offsets.end());
  uint64_t inner = 0;
  uint64_t span = 0;
  bool span_known = true;
  unsigned height = 0;
  bool elsewhere = false;
  // Unnamed members and bases that give no line are dropped, so that each
  // member that the lines meet gives one.
  std::vector<Member> kept;
  for (Found& f : found) {
    Member& m = f.member;
    auto next = std::upper_bound(offsets.begin(), offsets.end(), m.offset);
    if (next != offsets.end()) m.next = *next;
    unsigned below;
    if (!reach(f.type, depth + 1, &m.type, &below)) return false;
    const Type& r = types_[m.type];
    const uint64_t lines = m.kind == Member::kNamed ? r.value_lines : r.inner_lines;
    inner = add_saturated(inner, lines);
    height = std::max(height, below + 1);
    elsewhere = elsewhere || r.elsewhere;
    if (lines == 0) continue;
    span_known = span_known && r.span_known;
    span = std::max(span, add_saturated(m.offset, r.span));
    kept.push_back(m);
  }
  Type& t = types_[id];
  t.first = static_cast<uint32_t>(members_.size());
  t.count = static_cast<uint32_t>(kept.size());
  members_.insert(members_.end(), kept.begin(), kept.end());
  t.inner_lines = inner;
  t.value_lines = inner != 0 ? inner : 1;
  t.height = static_cast<uint8_t>(height);
  t.elsewhere = elsewhere;
  t.span_known = inner == 0 || span_known;
  t.span = inner != 0 ? span : 0;
  t.in_order = std::is_sorted(kept.begin(), kept.end(),
                              [](const Member& a, const Member& b) { return a.offset < b.offset; });
  return true;
}

bool Types::analyze_array(uint32_t id, unsigned depth) {
  const Type info = types_[id];
  const Unit& unit = entries_->units()[info.unit];
  const auto first = static_cast<uint32_t>(dimensions_.size());
  bool known = !info.odd;
  uint64_t elements = 1;
  const auto dimension = [&](const Entry& e) {
    if (e.tag == kTagEnumeration) known = false;  // indexed by an enumeration
    if (e.tag != kTagSubrange) return true;
    // A stride of its own: a layout not read.
    if (e.has(kByteStride) || e.has(kBitStride)) known = false;
    Dimension dim{unit.counts_from_one ? 1 : 0, 0};
    int64_t upper = 0;
    int64_t count = 0;
    const bool lower_known = !e.has(kLowerBound) || constant(e, kLowerBound, &dim.lower);
    if (lower_known && e.has(kCount)) {
      if (!constant(e, kCount, &count) || count < 0) known = false;
      dim.count = static_cast<uint64_t>(count);
    } else if (lower_known && constant(e, kUpperBound, &upper)) {
      if (upper >= dim.lower) {
        const uint64_t span = static_cast<uint64_t>(upper) - static_cast<uint64_t>(dim.lower);
        dim.count = span >= kHuge ? kHuge : span + 1;
      }
    } else {
      known = false;  // no bound, or one computed at run time
    }
    dimensions_.push_back(dim);
    elements = multiply_saturated(elements, dim.count);
    return true;
  };
  if (!for_each_child(entries_, info, false, dimension)) return false;
  const auto count = static_cast<uint32_t>(dimensions_.size() - first);
  if (count == 0) known = false;

  uint32_t element;
  unsigned below;
  if (!reach(info.target, depth + 1, &element, &below)) return false;
  const Type& s = types_[element];
  uint32_t final_type = element;
  // The dimensions of an element type in a type unit cannot be known.
  bool dims_elsewhere = s.kind == Type::kElsewhere;
  uint32_t inner_array = 0;
  if (s.kind == Type::kArray) {
    // An element that is an array itself adds its dimensions, which are
    // referred to rather than copied: arrays of one array may be many.
    inner_array = element;
    known = known && s.count_known && !s.packed;
    elements = multiply_saturated(elements, s.elements);
    final_type = s.element;
    dims_elsewhere = s.dims_elsewhere;
  }
  const Type& f = types_[final_type];
  Type& t = types_[id];
  t.height = static_cast<uint8_t>(below + 1);
  t.count_known = known;
  t.elements = elements;
  t.element = final_type;
  t.first = first;
  t.count = count;
  t.inner_array = inner_array;
  t.expanded = known && !t.packed && elements > 0 && elements <= max_elements_;
  t.value_lines = t.expanded ? multiply_saturated(elements, f.value_lines) : 1;
  t.dims_elsewhere = dims_elsewhere;
  t.elsewhere = dims_elsewhere || (t.expanded && f.elsewhere);
  size_array(*this, &t, f, known);
  return true;
}

uint64_t lay_out(const Types& types, const Type& array, uint64_t element_step,
                 std::vector<DimensionStep>* dims, uint64_t* total) {
  dims->clear();
  const Type* levels[kMaxTypeDepth + 1];
  size_t count = 0;
  uint32_t positions[kMaxTypeDepth + 1];
  uint32_t position = 0;
  for (const Type* a = &array;; a = &types[a->inner_array]) {
    positions[count] = position;
    position += a->count;
    levels[count++] = a;
    if (a->inner_array == 0 || count > kMaxTypeDepth) break;
  }
  uint64_t next = element_step;
  uint64_t furthest = 0;
  for (size_t l = count; l-- > 0;) {
    const Type& level = *levels[l];
    uint64_t step = level.has_stride ? level.stride : next;
    for (uint32_t j = 0; j < level.count; ++j) {
      const uint32_t d = level.column_major ? j : level.count - 1 - j;
      const Dimension& dim = types.dimension(level.first + d);
      dims->push_back({level.first + d, positions[l] + d, step});
      furthest = add_saturated(furthest, multiply_saturated(dim.count - 1, step));
      step = multiply_saturated(step, dim.count);
    }
    next = step;
  }
  if (total) *total = next;
  return furthest;
}

}  // namespace varloom
