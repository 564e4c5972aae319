// malloc and friends over the memory from the image's end to the end of the program's
// block: first fit from a free list kept in address order, so a freed block merges with
// free neighbours on either side.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "real_mode.h"

namespace {

// 16 bytes, so every block's data keeps the alignment operator new relies on.
struct Block {
  std::size_t size;  // of the whole block, header included
  Block* nextFree;
  std::uint32_t padding[2];
};
constexpr std::size_t kHeader = sizeof(Block);
constexpr std::size_t kAlignment = 16;
static_assert(kHeader % kAlignment == 0);

Block* freeList = nullptr;

std::size_t BlockSize(std::size_t request) {
  if (request > SIZE_MAX / 2) return 0;
  return (request + kHeader + kAlignment - 1) & ~(kAlignment - 1);
}

Block* HeaderOf(void* data) {
  return reinterpret_cast<Block*>(static_cast<char*>(data) - kHeader);
}

char* EndOf(Block* block) {
  return reinterpret_cast<char*>(block) + block->size;
}

// Takes `size` bytes off the front of the free block *link points at, or all of it when
// the rest would be too small to hold anything.
Block* Carve(Block** link, std::size_t size) {
  Block* block = *link;
  if (block->size - size >= 2 * kHeader) {
    Block* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(block) + size);
    rest->size = block->size - size;
    rest->nextFree = block->nextFree;
    *link = rest;
    block->size = size;
  } else {
    *link = block->nextFree;
  }
  block->nextFree = nullptr;
  return block;
}

}  // namespace

namespace dos {

void InitializeHeap(char* start, char* end) {
  const std::uintptr_t first =
      (reinterpret_cast<std::uintptr_t>(start) + kAlignment - 1) & ~std::uintptr_t{kAlignment - 1};
  const std::uintptr_t last =
      reinterpret_cast<std::uintptr_t>(end) & ~std::uintptr_t{kAlignment - 1};
  if (last <= first + 2 * kHeader) return;
  freeList = reinterpret_cast<Block*>(first);
  freeList->size = last - first;
  freeList->nextFree = nullptr;
}

std::size_t LargestFreeBlock() {
  std::size_t largest = 0;
  for (Block* block = freeList; block != nullptr; block = block->nextFree) {
    if (block->size > largest) largest = block->size;
  }
  return largest > kHeader ? largest - kHeader : 0;
}

}  // namespace dos

extern "C" {

void* malloc(std::size_t request) {
  const std::size_t size = BlockSize(request);
  if (size == 0) {
    errno = ENOMEM;
    return nullptr;
  }
  for (Block** link = &freeList; *link != nullptr; link = &(*link)->nextFree) {
    if ((*link)->size >= size) return reinterpret_cast<char*>(Carve(link, size)) + kHeader;
  }
  errno = ENOMEM;
  return nullptr;
}

void free(void* data) {
  if (data == nullptr) return;
  Block* block = HeaderOf(data);
  Block* before = nullptr;
  Block* after = freeList;
  while (after != nullptr && after < block) {
    before = after;
    after = after->nextFree;
  }
  block->nextFree = after;
  if (after != nullptr && EndOf(block) == reinterpret_cast<char*>(after)) {
    block->size += after->size;
    block->nextFree = after->nextFree;
  }
  if (before == nullptr) {
    freeList = block;
  } else if (EndOf(before) == reinterpret_cast<char*>(block)) {
    before->size += block->size;
    before->nextFree = block->nextFree;
  } else {
    before->nextFree = block;
  }
}

void* calloc(std::size_t count, std::size_t each) {
  if (each != 0 && count > SIZE_MAX / each) {
    errno = ENOMEM;
    return nullptr;
  }
  void* data = malloc(count * each);
  if (data != nullptr) std::memset(data, 0, count * each);
  return data;
}

void* realloc(void* data, std::size_t request) {
  if (data == nullptr) return malloc(request);
  const std::size_t size = BlockSize(request);
  if (size == 0) {
    errno = ENOMEM;
    return nullptr;
  }
  Block* block = HeaderOf(data);
  if (size <= block->size) return data;
  // Grow in place when the free block right behind is big enough.
  Block** link = &freeList;
  while (*link != nullptr && *link < block) link = &(*link)->nextFree;
  if (*link != nullptr && EndOf(block) == reinterpret_cast<char*>(*link) &&
      block->size + (*link)->size >= size) {
    block->size += Carve(link, size - block->size)->size;
    return data;
  }
  void* moved = malloc(request);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, data, block->size - kHeader);
  free(data);
  return moved;
}

}  // extern "C"
