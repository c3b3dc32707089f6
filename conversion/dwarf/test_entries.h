// The entries that most tests of conversion/dwarf/ describe: base types,
// variables, members, structures, arrays, typedefs and a compile unit, for
// the tests' DWARF writer.
#ifndef VARLOOM_CONVERSION_DWARF_TEST_ENTRIES_H_
#define VARLOOM_CONVERSION_DWARF_TEST_ENTRIES_H_

#include <string>
#include <utility>
#include <vector>

#include "conversion/dwarf/codes.h"
#include "conversion/dwarf/test_writer.h"

namespace varloom {
namespace test {

inline Attr name(const std::string& s) { return {kAtName, kFormString, text(s)}; }
inline Attr type(const std::string& label) { return {kAtType, kFormRef4, ref(label)}; }
inline Attr size(uint64_t n) { return {kAtByteSize, kFormUdata, num(n)}; }
inline Attr offset(uint64_t n) { return {kAtDataMemberLocation, kFormUdata, num(n)}; }
inline Attr flag(uint32_t attribute) { return {attribute, kFormFlagPresent, num(1)}; }
inline Attr location(uint64_t address) { return {kAtLocation, kFormExprloc, op_addr(address)}; }

inline Node base(const std::string& label, const std::string& n, uint64_t bytes) {
  return die(kTagBase, {name(n), size(bytes), {kAtEncoding, kFormData1, num(5)}}, {}, label);
}

// The base types that most cases use: char, short, int, long long.
inline std::vector<Node> bases() {
  return {base("char", "char", 1), base("short", "short", 2), base("int", "int", 4),
          base("llong", "long long", 8)};
}

inline Node variable(const std::string& n, const std::string& type_label, uint64_t address) {
  return die(kTagVariable, {name(n), type(type_label), flag(kAtExternal), location(address)});
}

inline Node member(const std::string& n, const std::string& type_label, uint64_t at) {
  return die(kTagMember, {name(n), type(type_label), offset(at)});
}

inline Node unnamed(const std::string& type_label, uint64_t at) {
  return die(kTagMember, {type(type_label), offset(at)});
}

inline Node structure(const std::string& label, const std::string& n, uint64_t bytes,
                      std::vector<Node> members, uint32_t tag = kTagStructure) {
  std::vector<Attr> attrs = {size(bytes)};
  if (!n.empty()) attrs.insert(attrs.begin(), name(n));
  return die(tag, attrs, std::move(members), label);
}

inline Node subrange(uint64_t upper) {
  return die(kTagSubrange, {{kAtUpperBound, kFormUdata, num(upper)}});
}

// An array of |element| with the given element counts, one per dimension.
inline Node array(const std::string& label, const std::string& element,
                  const std::vector<uint64_t>& counts) {
  std::vector<Node> dims;
  dims.reserve(counts.size());
  for (uint64_t c : counts) dims.push_back(die(kTagSubrange, {{kAtCount, kFormUdata, num(c)}}));
  return die(kTagArray, {type(element)}, std::move(dims), label);
}

inline Node alias(uint32_t tag, const std::string& label, const std::string& target) {
  std::vector<Attr> attrs = {type(target)};
  if (tag == kTagTypedef) attrs.insert(attrs.begin(), name(label));
  return die(tag, attrs, {}, label);
}

inline Node pointer(const std::string& label, const std::string& target) {
  return die(kTagPointer, {size(4), type(target)}, {}, label);
}

inline Node compile_unit(std::vector<Node> children, std::vector<Attr> extra = {}) {
  std::vector<Attr> attrs = {{kAtProducer, kFormStrp, text("a test")},
                             {kAtLanguage, kFormData1, num(0x0c)},
                             name("test.c")};
  attrs.insert(attrs.end(), extra.begin(), extra.end());
  return die(kTagCompileUnit, attrs, std::move(children));
}

inline std::vector<Node> with_bases(std::vector<Node> entries) {
  std::vector<Node> all = bases();
  all.insert(all.end(), entries.begin(), entries.end());
  return all;
}

}  // namespace test
}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_TEST_ENTRIES_H_
