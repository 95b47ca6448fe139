/*
 * Hands out blocks against a byte budget, keeping the storage and charged size of each in two maps
 * under its address.
 */
#include "platform/memory.h"

#include "platform/errors.h"

namespace platform {

uint8_t* BlockPool::TryAllocate(size_t size) {
  // Testing size first keeps the subtraction from wrapping below zero.
  if (size > budget_ || in_use_ > budget_ - size) return nullptr;
  // An empty request still takes one byte, charged as 0.
  ZeroedArray<uint8_t> block(size == 0 ? 1 : size);
  uint8_t* p = block.data();
  blocks_.emplace(p, std::move(block));
  sizes_.emplace(p, size);
  in_use_ += size;
  return p;
}

void BlockPool::Release(const void* block) {
  auto it = sizes_.find(block);
  if (it == sizes_.end()) return;
  in_use_ -= it->second;
  sizes_.erase(it);
  blocks_.erase(block);
}

uint8_t* Heap::Allocate(size_t size, const std::string& place) {
  uint8_t* p = pool_.TryAllocate(size);
  if (!p) throw RuntimeError(203, place);
  return p;
}

}  // namespace platform
