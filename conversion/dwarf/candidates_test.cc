#include "conversion/dwarf/candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varloom {
namespace {

struct Named {
  uint32_t address;
  const char* name;
};

// Candidates of |named| (sorted), their names in one text, each after a
// "_".
class List {
 public:
  explicit List(const std::vector<Named>& named) {
    for (const Named& n : named) {
      text_ += '_';
      list.push_back({n.address, 4, static_cast<uint32_t>(text_.size())});
      text_ += n.name;
      text_ += '\0';
    }
    sort_candidates(&list, names(false));
  }
  CandidateNames names(bool underscored) const { return {text_.data(), underscored, 1}; }
  std::string name(uint32_t i) const { return text_.data() + list[i].name; }
  std::vector<MemberCandidate> list;

 private:
  std::string text_;
};

// Names at one address that share their first 8 bytes, end within them,
// are empty, equal but for their sizes, or hold bytes above 0x7F: sorted as
// the one comparison sort of them all sorts them.
TEST(CandidatesTest, SortedAsPlainly) {
  const struct {
    const char* name;
    uint32_t address;
    uint32_t size;
  } rows[] = {
      {"motor_speed_b", 0x10, 4},
      {"motor_speed_a", 0x10, 4},
      {"motor_sp", 0x10, 4},
      {"motor_s", 0x10, 4},
      {"", 0x10, 4},
      {"motor_speed_a", 0x10, 2},
      {"motor_spee", 0x10, 1},
      {"\xe9t\xe9", 0x10, 4},
      {"motor_sp", 0x10, 8},
      {"z", 0x08, 4},
      {"a", 0x08, 4},
      {"abcdefgh", 0x20, 4},
      {"abcdefg", 0x20, 4},
      {"abcdefghi", 0x20, 4},
      {"Motor", 0x10, 4},
  };
  std::string text;
  std::vector<MemberCandidate> list;
  for (const auto& row : rows) {
    list.push_back({row.address, row.size, static_cast<uint32_t>(text.size())});
    text += row.name;
    text += '\0';
  }
  // Many at one address as well, in an order that is not theirs.
  for (int k = 0; k < 600; ++k) {
    list.push_back({0x30, static_cast<uint32_t>(k % 3), static_cast<uint32_t>(text.size())});
    text += "v" + std::to_string(k * 7919 % 600) + (k % 5 == 0 ? "_long_name_tail" : "");
    text += '\0';
  }
  const CandidateNames names{text.data(), false, 1};
  std::vector<MemberCandidate> fast = list;
  std::vector<MemberCandidate> plain = list;
  sort_candidates(&fast, names);
  sort_candidates_plainly(&plain, names);
  ASSERT_EQ(plain.size(), fast.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].address, fast[i].address) << i;
    EXPECT_STREQ(text.data() + plain[i].name, text.data() + fast[i].name) << i;
    EXPECT_EQ(plain[i].size, fast[i].size) << i;
  }
  EXPECT_STREQ("", text.data() + fast[2].name);  // after the two at 0x08
}

// What a variable entry at |address| with |names| matches: the names of
// the candidates matched, in the order met.
std::string match(Candidates* c, const List& list, uint32_t address,
                  const std::vector<const char*>& names) {
  uint32_t first;
  uint32_t last;
  if (!c->find(address, &first, &last)) return "-";
  std::string got;
  const auto found = [&](uint32_t i) { got += list.name(i) + " "; };
  if (c->hashed()) {
    std::vector<uint32_t> ids;
    for (const char* n : names) c->ids(n, &ids);
    c->match_ids(first, last, ids.data(), ids.size(), found);
  } else {
    c->match_names(first, last, names.data(), names.size(), found);
  }
  return got;
}

// The same entries against the candidates found by ranges and names
// compared directly, by a plain search and hashes, and by ranges with a
// budget that runs out on the way: the same matches, the first entry
// counting.
TEST(CandidatesTest, DirectlyPlainlyAndPastTheBudget) {
  std::vector<Named> named = {{0x100, "a"}, {0x100, "b"}, {0x200, "c"},       {0x300, "d"},
                              {0x300, "d"}, {0x400, "e"}, {0xFFFFFFFF, "top"}};
  for (int i = 0; i < 20; ++i) {  // a crowd, two of each name
    static const char* const kNames[] = {"k0", "k1", "k2", "k3", "k4",
                                         "k5", "k6", "k7", "k8", "k9"};
    named.push_back({0x500, kNames[i % 10]});
  }
  std::vector<std::string> many;  // a crowd of hundreds, whose names are hashed once met
  many.reserve(300);
  for (int i = 0; i < 300; ++i) many.push_back("m" + std::to_string(i));
  for (const std::string& m : many) named.push_back({0x600, m.c_str()});
  named.push_back({0x700, "late"});
  const List list(named);
  const struct {
    uint32_t address;
    std::vector<const char*> names;
  } entries[] = {
      {0x100, {"b"}},
      {0x100, {"b", "a"}},
      {0x200, {"x"}},
      {0x200, {"_c"}},
      {0x200, {"c"}},
      {0x300, {"d"}},
      {0x300, {"d"}},
      {0x350, {"d"}},
      {0x500, {"k3", "q", "_k7"}},
      {0x500, {"k3"}},
      {0x500, {"k9", "k0"}},
      {0xFFFFFFFF, {"top"}},
      {0x400, {"e_", "_e"}},
      {0, {"a"}},
      {0x600, {"m7"}},
      {0x600, {"m299", "_m0"}},
      {0x700, {"late"}},
  };
  std::string expected[2];
  for (int way = 0; way < 4; ++way) {
    for (bool underscored : {false, true}) {
      // 0: ranges, direct; 1: plain; 2: direct until 40 bytes; 3: hashed at once
      const uint64_t budget = way == 2 ? 40 : way == 3 ? 0 : UINT64_MAX;
      Candidates c(list.list, list.names(underscored), budget, way == 1);
      std::string got;
      for (const auto& e : entries) got += match(&c, list, e.address, e.names) + "| ";
      if (way == 0 && !underscored) {
        EXPECT_EQ(
            "b | a | | | c | d d | -| -| k3 k3 | | k9 k9 k0 k0 | top | | -| m7 | m299 | late | ",
            got);
      }
      if (way == 0 && underscored) {
        EXPECT_EQ(
            "b | a | | c | -| d d | -| -| k3 k3 k7 k7 | | k9 k9 k0 k0 | top | e | -| m7 | m299 m0 "
            "| "
            "late | ",
            got);
      }
      if (way == 0) expected[underscored] = got;
      EXPECT_EQ(expected[underscored], got) << "way " << way << ", underscored " << underscored;
    }
  }
}

}  // namespace
}  // namespace varloom
