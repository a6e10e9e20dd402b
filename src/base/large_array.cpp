#include "base/large_array.h"

#include <sys/mman.h>

#include <cstdint>

namespace litho {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t RoundUp(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

// The mapping is a huge page longer than needed, and its ends are given back
// so that what is left starts on a huge page's boundary: only aligned pieces
// can be huge pages.
void* AllocateLarge(std::size_t bytes) {
  const std::size_t length = RoundUp(bytes);
  if (length < bytes || length + kHugePage < length) throw std::bad_alloc();
  void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::size_t after = start + length + kHugePage - (aligned + length);
  if (after > 0) munmap(reinterpret_cast<void*>(aligned + length), after);
  // Only advice: without huge pages the memory works the same.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeLarge(void* p, std::size_t bytes) noexcept {
  if (p) munmap(p, RoundUp(bytes));
}

}  // namespace litho
