#include "conversion/elf/member_lines.h"

#include <algorithm>
#include <cstring>

#include "conversion/address_order.h"

namespace varloom {

void MemberLines::member(size_t /*index*/, uint32_t address, uint32_t size, std::string_view name,
                         ValueKind kind) {
  const int type_code = selection_.select_member(address, size, name, kind);
  if (type_code == kNotListed) return;
  lines_.push_back({address, names_.add(name), type_code});
}

void MemberLines::write(std::vector<MemberCandidate>* candidates, const char* text,
                        VariableList* list) {
  // The candidates without members become the lines of those listed whole,
  // in place, their type codes where their sizes were; without members
  // they were selected before.
  size_t kept = 0;
  for (size_t i = 0; i < candidates->size(); ++i) {
    if (expanded(i)) continue;
    const MemberCandidate& c = (*candidates)[i];
    const int type_code = members_ ? whole_symbol_code(selection_, c, text + c.name, kind(i))
                                   : selection_.code_of(c.size, kind(i));
    if (type_code != kNotListed) {
      (*candidates)[kept++] = {c.address, static_cast<uint32_t>(type_code), c.name};
    }
  }
  candidates->resize(kept);
  // Lines come mostly in address order already; those at one address in
  // name order, then by type code.
  const auto at_one_address = [this](const Line& a, const Line& b) {
    const int order = std::strcmp(names_.at(a.name), names_.at(b.name));
    return order != 0 ? order < 0 : a.type_code < b.type_code;
  };
  const auto before = [&](const Line& a, const Line& b) {
    return a.address != b.address ? a.address < b.address : at_one_address(a, b);
  };
  if (!std::is_sorted(lines_.begin(), lines_.end(), before)) {
    sort_by_address(
        &lines_, [](const Line& l) { return l.address; }, at_one_address);
  }
  auto member = lines_.begin();
  for (const MemberCandidate& w : *candidates) {
    const char* const name = text + w.name;
    for (; member != lines_.end() && member->address <= w.address; ++member) {
      const char* const member_name = names_.at(member->name);
      if (member->address == w.address && std::strcmp(member_name, name) >= 0) break;
      list->add(member->address, member_name, member->type_code);
    }
    list->add(w.address, name, static_cast<int>(w.size));
  }
  for (; member != lines_.end(); ++member) {
    list->add(member->address, names_.at(member->name), member->type_code);
  }
}

}  // namespace varloom
