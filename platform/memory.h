// The run-time library's heap and DOS memory blocks, each with a budget.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/zeroed_array.h"

namespace platform {

// Blocks handed out by an allocator with a byte budget. Memory is zeroed.
class BlockPool {
 public:
  explicit BlockPool(size_t budget) : budget_(budget) {}
  // nullptr when the budget cannot hold `size` more bytes.
  uint8_t* TryAllocate(size_t size);
  // Releasing a block that was not handed out does nothing.
  void Release(const void* block);
  size_t InUse() const { return in_use_; }
  size_t Budget() const { return budget_; }
  void SetBudget(size_t budget) { budget_ = budget; }
  size_t BlockCount() const { return blocks_.size(); }
  // Whether `block` is a block handed out and not released, of at least
  // `size` bytes.
  bool Holds(const void* block, size_t size) const {
    auto it = sizes_.find(block);
    return it != sizes_.end() && it->second >= size;
  }

 private:
  size_t budget_;
  size_t in_use_ = 0;
  // Zeroed by calloc: the pages of a large block are touched only where
  // it is used.
  std::map<const void*, ZeroedArray<uint8_t>> blocks_;
  std::map<const void*, size_t> sizes_;
};

// The heap of pages and part buffers. Running out is the run-time library's
// error 203: Allocate throws RuntimeError(203, place).
class Heap {
 public:
  static constexpr size_t kDefaultBudget = 4u << 20;
  explicit Heap(size_t budget = kDefaultBudget) : pool_(budget) {}
  uint8_t* Allocate(size_t size, const std::string& place);
  void Free(const void* block) { pool_.Release(block); }
  BlockPool& Pool() { return pool_; }
  const BlockPool& Pool() const { return pool_; }

 private:
  BlockPool pool_;
};

// DOS memory blocks (function 48h): failure is a result, not an error.
class DosMemory {
 public:
  static constexpr size_t kDefaultBudget = 2u << 20;
  explicit DosMemory(size_t budget = kDefaultBudget) : pool_(budget) {}
  uint8_t* Allocate(size_t size) { return pool_.TryAllocate(size); }
  void Free(const void* block) { pool_.Release(block); }
  BlockPool& Pool() { return pool_; }
  const BlockPool& Pool() const { return pool_; }

 private:
  BlockPool pool_;
};

}  // namespace platform
