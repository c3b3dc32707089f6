#include "io/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>

namespace varloom {
namespace {

TEST(PageBlockTest, EmptyBlockHoldsNothing) {
  PageBlock block(0);
  EXPECT_EQ(nullptr, block.data());
  EXPECT_EQ(0u, block.size());
}

// The system's pages come zeroed and writable, and a move hands them over.
TEST(PageBlockTest, PagesAreZeroAndMove) {
  PageBlock block(3 * 4096 + 1);
  ASSERT_NE(nullptr, block.data());
  for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(0, block.data()[i]) << i;
  block.data()[block.size() - 1] = 'x';
  PageBlock moved(std::move(block));
  EXPECT_EQ('x', moved.data()[moved.size() - 1]);
}

// More than any address space holds: the system says no, and so does the
// block, instead of handing out its failure value as memory.
TEST(PageBlockTest, SizeNoSystemHasThrows) {
  const size_t size = SIZE_MAX & ~size_t{0xFFFF};
  EXPECT_THROW(PageBlock block(size), std::bad_alloc);
}

}  // namespace
}  // namespace varloom
