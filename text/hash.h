// Hashing and comparing short byte strings, such as symbol names, for hash
// tables whose keys come from a file that anybody may have written.
#ifndef VARLOOM_TEXT_HASH_H_
#define VARLOOM_TEXT_HASH_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/bits.h"
#include "text/simd.h"

namespace varloom {

namespace hash_internal {

template <typename W>
W load(const char* p) {
  W w;
  std::memcpy(&w, p, sizeof(W));
  return w;
}

// The low and high halves of a full product, folded together. Unlike a
// plain multiply, whose top bit of a factor only ever reaches the top bit of
// the product, every bit of both factors reaches nearly every bit here, in a
// way that depends on the other factor: with the seed in both, a difference
// between two keys cannot be made to cancel without knowing the seed.
#if SIZE_MAX > 0xFFFFFFFFu
using State = uint64_t;
inline uint64_t fold(uint64_t a, uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}
#else
// 32-bit targets: one 32 x 32 -> 64 multiply, a single instruction there.
using State = uint32_t;
inline uint32_t fold(uint32_t a, uint32_t b) {
  const uint64_t product = static_cast<uint64_t>(a) * b;
  return static_cast<uint32_t>(product) ^ static_cast<uint32_t>(product >> 32);
}
#endif

}  // namespace hash_internal

// A hash of byte strings, keyed by a seed that the run chooses at random,
// as wide as size_t. Without the seed nobody can tell which keys meet in a
// table, so a file cannot be written to make its look-ups slow; the same
// seed gives the same hash.
//
// A text of more than two words is taken in blocks of two words, all but
// the last block folded into a state in order, and the text's last two
// words (which may overlap the blocks before) folded with that state and
// the length at the end: the blocks folded for one text serve each longer
// text that starts with it (Prefixes).
class TextHash {
 public:
  explicit TextHash(uint64_t seed) {
    // The two keys from the seed by a splitmix sequence, so that related
    // seeds give unrelated keys.
    for (hash_internal::State& key : key_) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      key = static_cast<hash_internal::State>(z ^ (z >> 31));
    }
  }

  [[gnu::always_inline]] size_t operator()(std::string_view text) const {
    const char* const p = text.data();
    const size_t n = text.size();
    if (n <= kBlock) return short_text(p, n);
    // Most longer names have at most three blocks before their last two
    // words: those without a loop.
    hash_internal::State state = fold_blocks(p, 0, 1, key_[0]);
    if (n > 2 * kBlock) {
      state = fold_blocks(p, 1, 2, state);
      if (n > 3 * kBlock) {
        state = fold_blocks(p, 2, 3, state);
        if (n > 4 * kBlock) state = fold_blocks(p, 3, blocks_before_last(n), state);
      }
    }
    return finish(p, n, state);
  }

  // The hashes of the prefixes of one text, each the value that TextHash
  // gives for it, asked for in order of growing length: each block of the
  // text is folded once for all of them, so that together they cost time
  // linear in the text's length.
  class Prefixes {
   public:
    Prefixes(const TextHash& hash, std::string_view text)
        : hash_(hash), text_(text.data()), state_(hash.key_[0]) {}

    // The hash of the text's first |length| bytes; |length| is at least that
    // of the call before.
    size_t operator()(size_t length) {
      if (length <= kBlock) return hash_.short_text(text_, length);
      const size_t blocks = blocks_before_last(length);
      state_ = hash_.fold_blocks(text_, folded_, blocks, state_);
      folded_ = blocks;
      return hash_.finish(text_, length, state_);
    }

   private:
    const TextHash& hash_;
    const char* text_;
    size_t folded_ = 0;  // the blocks folded into state_
    hash_internal::State state_;
  };

 private:
  static constexpr size_t kWord = sizeof(hash_internal::State);
  static constexpr size_t kBlock = 2 * kWord;

  // The blocks folded before the last two words of a text of |n| bytes,
  // more than a block: the text's bytes after them are 1 to kBlock.
  static size_t blocks_before_last(size_t n) { return (n - 1) / kBlock; }

  // A text of at most two words: two words from its first and last bytes,
  // which overlap for short texts, so that every byte is in one of them.
  size_t short_text(const char* p, size_t n) const {
    using namespace hash_internal;
    State a = 0;
    State b = 0;
    if (n >= kWord) {
      a = load<State>(p);
      b = load<State>(p + n - kWord);
    } else if (kWord == 8 && n >= 4) {
      a = load<uint32_t>(p);
      b = load<uint32_t>(p + n - 4);
    } else if (n > 0) {
      a = static_cast<State>(static_cast<unsigned char>(p[0])) << 16 |
          static_cast<State>(static_cast<unsigned char>(p[n / 2])) << 8 |
          static_cast<unsigned char>(p[n - 1]);
    }
    return static_cast<size_t>(fold(a ^ key_[1], b ^ key_[0] ^ static_cast<State>(n)));
  }

  // |state| with the blocks from |from| up to |to| of the text at |p|
  // folded in.
  hash_internal::State fold_blocks(const char* p, size_t from, size_t to,
                                   hash_internal::State state) const {
    using namespace hash_internal;
    for (const char* q = p + from * kBlock; from < to; ++from, q += kBlock) {
      state = fold(load<State>(q) ^ key_[1], load<State>(q + kWord) ^ state);
    }
    return state;
  }

  // A text of |n| bytes, more than a block, whose blocks before its last
  // two words gave |state|.
  size_t finish(const char* p, size_t n, hash_internal::State state) const {
    using namespace hash_internal;
    return static_cast<size_t>(fold(load<State>(p + n - kBlock) ^ key_[1],
                                    load<State>(p + n - kWord) ^ state ^ static_cast<State>(n)));
  }

  hash_internal::State key_[2];
};

// a == b, comparing a word at a time; for the short texts of a hash table
// this beats a call to memcmp.
inline bool equal_text(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
#if VARLOOM_SSE2
  // Sixteen bytes at a time, the last sixteen overlapping those before.
  if (n >= 16) {
    const auto same = [&](size_t i) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + i));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
    };
    for (size_t i = 0; i + 16 < n; i += 16) {
      if (!same(i)) return false;
    }
    return same(n - 16);
  }
#endif
  if (n < kWordBytes) {
    // No call, which would cost more than these texts' bytes.
    if (n >= 4) {
      using hash_internal::load;
      return load<uint32_t>(a.data()) == load<uint32_t>(b.data()) &&
             load<uint32_t>(a.data() + n - 4) == load<uint32_t>(b.data() + n - 4);
    }
    // Three bytes, which overlap for shorter texts, hold every byte.
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
  }
  const size_t last = n - kWordBytes;
  for (size_t i = 0; i < last; i += kWordBytes) {
    if (load_word(a.data() + i) != load_word(b.data() + i)) return false;
  }
  return load_word(a.data() + last) == load_word(b.data() + last);
}

}  // namespace varloom

#endif  // VARLOOM_TEXT_HASH_H_
