/*
 * Checks that a heap enforces its size: 64000 of 100000 leaves 36000, so a second 64000 throws,
 * naming the place passed in.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace {

TEST(Memory, HeapExhaustionIsRuntimeError203WithThePlace) {
  platform::Heap heap(100000);
  EXPECT_NE(heap.Allocate(64000, "first"), nullptr);
  try {
    heap.Allocate(64000, "AllocatePages (page 2)");
    FAIL() << "no error";
  } catch (const platform::RuntimeError& e) {
    EXPECT_EQ(e.code(), 203);
    EXPECT_STREQ(e.what(), "Runtime error 203 at AllocatePages (page 2).");
  }
}

}  // namespace
