// Writes remove.def keys of 16 bytes crafted to meet in a hash table, for
// bench/make_workdir.py:
//
//   craft_keys KIND COUNT [SEED] > remove.def
//
// Each key is a line ending in CR LF; no key holds LF, CR or 1A. KIND is one
// of
//   inverted     one full value of the word-by-word multiply-rotate hash that
//                the exclusion index used before its seeded one: each key's
//                second word is chosen from its first by inverting the word
//                step, so that the state after both words is the same;
//   brute-force  keys found by trying second words until the hash's top
//                bits, which picked the slot of that index, are those of one
//                slot of a table sized for COUNT keys (at most kMaxSearch
//                trials in all; beyond that, the top bits of a run of slots,
//                which linear probing makes one chain all the same);
//   top-bits     keys that differ only in the top 16 bits of their first
//                word and in bits 16 to 31 of their second: in a plain
//                multiply-rotate, such as the earlier hash, a change of a
//                factor's top bits stays in the product's top bits, which
//                the rotation brings down to bits 16 to 31, where the
//                second word's change cancels it;
//   seed-zero    one full value of the current hash (text/hash.h) keyed by
//                seed 0: the two words, keyed, are factor pairs of one
//                128-bit product, which the folded multiply cannot tell
//                apart.
// The output is the same for a given seed, whatever the number of threads.
// Prints to standard error how the keys fall under the hash they are aimed
// at and under the current hash with a random seed, so that a run shows
// whether the attack still holds. The hashes are those of 64-bit targets.
// Exits 1 when it finds too few keys or cannot write them, 2 on a usage
// error.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text/hash.h"

namespace {

constexpr size_t kKeyBytes = 16;
// The most trials of the brute-force search, a few seconds on two cores.
constexpr uint64_t kMaxSearch = uint64_t{4} << 30;

using Key = std::string;

bool line_byte(unsigned char c) { return c != '\n' && c != '\r' && c != 0x1A; }

bool line_word(uint64_t w) {
  for (int i = 0; i < 8; ++i) {
    if (!line_byte(static_cast<unsigned char>(w >> (8 * i)))) return false;
  }
  return true;
}

// Keys as little-endian words, the order in which both hashes load them on
// x86.
Key key_of(uint64_t w0, uint64_t w1) {
  Key key(kKeyBytes, '\0');
  for (int i = 0; i < 8; ++i) {
    key[i] = static_cast<char>(w0 >> (8 * i));
    key[8 + i] = static_cast<char>(w1 >> (8 * i));
  }
  return key;
}

// A first word of eight letters and digits, distinct for each |n| below 36^8.
uint64_t name_word(uint64_t n) {
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t w = 0;
  for (int i = 0; i < 8; ++i, n /= 36) w |= static_cast<uint64_t>(kDigits[n % 36]) << (8 * i);
  return w;
}

// The earlier hash of the exclusion index, for texts of 16 bytes: the
// length as the state, then per word (h ^ w) * K with the halves swapped,
// then a finish; its table took a key's slot from the top bits.
namespace old_hash {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

uint64_t rotate(uint64_t h) { return h << 32 | h >> 32; }
uint64_t mix(uint64_t h, uint64_t w) { return rotate((h ^ w) * kMultiplier); }
uint64_t finish(uint64_t h) {
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}
uint64_t of(uint64_t w0, uint64_t w1) { return finish(mix(mix(kKeyBytes, w0), w1)); }

// The inverse of an odd number modulo 2^64, by Newton's iteration.
uint64_t inverse(uint64_t a) {
  uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

// That table's size for |count| keys: the least power of two from 16 up that
// holds them at most three quarters full.
unsigned table_bits(size_t count) {
  unsigned bits = 4;
  while ((size_t{1} << bits) - (size_t{1} << bits) / 4 < count) ++bits;
  return bits;
}

}  // namespace old_hash

std::vector<Key> inverted(std::mt19937_64& random, size_t count) {
  const uint64_t wanted = random();  // the state after both words
  const uint64_t undo = old_hash::inverse(old_hash::kMultiplier);
  const uint64_t start = random() % 1000000000;
  std::vector<Key> keys;
  keys.reserve(count);
  for (uint64_t n = start; keys.size() < count; ++n) {
    const uint64_t w0 = name_word(n);
    // rotate(h1 ^ w1) * K == wanted, solved for w1.
    const uint64_t w1 = old_hash::mix(kKeyBytes, w0) ^ old_hash::rotate(wanted) * undo;
    if (line_word(w1)) keys.push_back(key_of(w0, w1));
  }
  return keys;
}

std::vector<Key> brute_force(std::mt19937_64& random, size_t count, unsigned* bits_out) {
  unsigned bits = old_hash::table_bits(count);
  while (bits > 1 && (static_cast<uint64_t>(count) << bits) > kMaxSearch) --bits;
  *bits_out = bits;
  const unsigned shift = 64 - bits;
  const uint64_t wanted = random() >> shift;
  // Work in units of a first word each, so that the keys do not depend on
  // which thread finds them: a unit's second words are a fixed upper half
  // and a counter.
  constexpr size_t kPerUnit = 500;
  const size_t units = (count + kPerUnit - 1) / kPerUnit;
  const uint64_t first = random() % 1000000000;
  const uint64_t upper = name_word(random() % 1000000000) & 0xFFFFFFFF00000000ull;
  std::vector<std::vector<Key>> found(units);
  std::atomic<size_t> next{0};
  auto search = [&] {
    for (size_t unit; (unit = next.fetch_add(1)) < units;) {
      const size_t quota = unit + 1 < units ? kPerUnit : count - unit * kPerUnit;
      const uint64_t w0 = name_word(first + unit);
      const uint64_t h1 = old_hash::mix(kKeyBytes, w0);
      std::vector<Key>& keys = found[unit];
      // Eight trials a step, which the processor overlaps.
      constexpr uint64_t kStep = 8;
      for (uint64_t c = 0; keys.size() < quota && c <= 0xFFFFFFFFull - kStep; c += kStep) {
        uint64_t top[kStep];
        bool any = false;
        for (uint64_t i = 0; i < kStep; ++i) {
          top[i] = old_hash::finish(old_hash::mix(h1, upper | (c + i))) >> shift;
          any |= top[i] == wanted;
        }
        if (!any) continue;
        for (uint64_t i = 0; i < kStep && keys.size() < quota; ++i) {
          const uint64_t w1 = upper | (c + i);
          if (top[i] == wanted && line_word(w1)) keys.push_back(key_of(w0, w1));
        }
      }
    }
  };
  std::vector<std::thread> threads;
  const unsigned cores = std::thread::hardware_concurrency();
  for (unsigned i = 1; i < (cores == 0 ? 1 : cores); ++i) threads.emplace_back(search);
  search();
  for (std::thread& thread : threads) thread.join();
  std::vector<Key> keys;
  keys.reserve(count);
  for (const std::vector<Key>& unit : found) keys.insert(keys.end(), unit.begin(), unit.end());
  return keys;
}

std::vector<Key> top_bits(std::mt19937_64& random, size_t count) {
  std::vector<Key> keys;
  keys.reserve(count);
  for (uint64_t group = random() % 1000000000; keys.size() < count; ++group) {
    const uint64_t w0 = name_word(group);
    const uint64_t w1 = name_word(random() % 1000000000);
    const uint64_t h1 = old_hash::mix(kKeyBytes, w0);
    for (uint64_t top = 0; top < 0x10000 && keys.size() < count; ++top) {
      const uint64_t v0 = (w0 & 0x0000FFFFFFFFFFFFull) | top << 48;
      // The product's top 16 bits changed, which the rotation brings to
      // bits 16 to 31: the same change of the second word undoes it.
      const uint64_t v1 = w1 ^ ((old_hash::mix(kKeyBytes, v0) ^ h1) & 0xFFFF0000ull);
      if (line_word(v0) && line_word(v1)) keys.push_back(key_of(v0, v1));
    }
  }
  return keys;
}

// The current hash's keys for seed 0, as its constructor derives them.
void seed_zero_keys(uint64_t key[3]) {
  uint64_t seed = 0;
  for (int i = 0; i < 3; ++i) {
    seed += 0x9E3779B97F4A7C15ull;
    uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    key[i] = z ^ (z >> 31);
  }
}

std::vector<Key> seed_zero(std::mt19937_64& random, size_t count) {
  // For 16 bytes the hash is fold(k2 ^ 16, fold(w0 ^ k1, w1 ^ k0 ^ 16)),
  // and fold(x, y) depends only on the product x * y. The product of the
  // first 25 primes has millions of factor pairs below 2^64 each.
  static const unsigned kPrimes[] = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41,
                                     43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97};
  constexpr int kCount = sizeof(kPrimes) / sizeof(kPrimes[0]);
  __extension__ using Wide = unsigned __int128;
  uint64_t key[3];
  seed_zero_keys(key);
  const uint64_t state = key[0] ^ kKeyBytes;
  // The primes that go into x are a subset, the others go into y: walk the
  // subsets from a random start.
  const uint32_t start = static_cast<uint32_t>(random());
  std::vector<Key> keys;
  keys.reserve(count);
  for (uint32_t i = 0; i < (uint32_t{1} << kCount) && keys.size() < count; ++i) {
    const uint32_t subset = (start + i) & ((uint32_t{1} << kCount) - 1);
    Wide x = 1;
    Wide y = 1;
    for (int p = 0; p < kCount; ++p) (subset >> p & 1 ? x : y) *= kPrimes[p];
    if (x >> 64 != 0 || y >> 64 != 0) continue;
    const uint64_t w0 = static_cast<uint64_t>(x) ^ key[1];
    const uint64_t w1 = static_cast<uint64_t>(y) ^ state;
    if (line_word(w0) && line_word(w1)) keys.push_back(key_of(w0, w1));
  }
  return keys;
}

uint64_t word(const Key& key, size_t at) {
  uint64_t w;
  std::memcpy(&w, key.data() + at, sizeof(w));
  return w;
}

// The number of distinct values of |hash| over |keys| and the most keys
// that share one.
template <typename Hash>
void report_values(const char* what, const std::vector<Key>& keys, Hash hash) {
  std::vector<uint64_t> values;
  values.reserve(keys.size());
  for (const Key& key : keys) values.push_back(hash(key));
  std::sort(values.begin(), values.end());
  size_t distinct = 0;
  size_t most = 0;
  for (size_t i = 0, run = 0; i < values.size(); ++i) {
    run = i > 0 && values[i] == values[i - 1] ? run + 1 : 1;
    if (run == 1) ++distinct;
    if (run > most) most = run;
  }
  std::fprintf(stderr, "  %s: %zu distinct values, at most %zu keys on one\n", what, distinct,
               most);
}

void report(const char* kind, const std::vector<Key>& keys, unsigned search_bits) {
  const size_t count = keys.size();
  std::fprintf(stderr, "%s: %zu keys of %zu bytes\n", kind, count, kKeyBytes);
  const unsigned bits = old_hash::table_bits(count);
  report_values("earlier hash", keys,
                [](const Key& k) { return old_hash::of(word(k, 0), word(k, 8)); });
  report_values("earlier index, home slot", keys, [bits](const Key& k) {
    return old_hash::of(word(k, 0), word(k, 8)) >> (64 - bits);
  });
  if (search_bits != 0 && search_bits < bits) {
    std::fprintf(stderr, "  (searched for the top %u of its %u slot bits: one run of %zu slots)\n",
                 search_bits, bits, size_t{1} << (bits - search_bits));
  }
  const varloom::TextHash fixed(0);
  report_values("current hash, seed 0", keys, [&fixed](const Key& k) { return fixed(k); });
  // The current index's slots: a power of two from 16 up, at least two an
  // entry.
  size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  const varloom::TextHash seeded(std::random_device{}());
  report_values("current index, random seed, home slot", keys,
                [&seeded, slots](const Key& k) { return seeded(k) & (slots - 1); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr,
                 "usage: craft_keys inverted|brute-force|top-bits|seed-zero COUNT "
                 "[SEED]\n");
    return 2;
  }
  const std::string_view kind = argv[1];
  const auto count = static_cast<size_t>(std::strtoull(argv[2], nullptr, 10));
  std::mt19937_64 random(argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1);
  std::vector<Key> keys;
  unsigned search_bits = 0;
  if (kind == "inverted") {
    keys = inverted(random, count);
  } else if (kind == "brute-force") {
    keys = brute_force(random, count, &search_bits);
  } else if (kind == "top-bits") {
    keys = top_bits(random, count);
  } else if (kind == "seed-zero") {
    keys = seed_zero(random, count);
  } else {
    std::fprintf(stderr, "craft_keys: unknown kind %s\n", argv[1]);
    return 2;
  }
  if (keys.size() < count) {
    std::fprintf(stderr, "craft_keys: only %zu %s keys\n", keys.size(), argv[1]);
    return 1;
  }
  std::string out;
  out.reserve(keys.size() * (kKeyBytes + 2));
  for (const Key& key : keys) out.append(key).append("\r\n");
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::perror("craft_keys");
    return 1;
  }
  report(argv[1], keys, search_bits);
  return 0;
}
