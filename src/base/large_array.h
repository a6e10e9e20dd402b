#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace litho {

// Memory for arrays of many megabytes (rasters, the simulated piece): taken
// straight from the kernel in whole 2 MiB pieces and marked for transparent
// huge pages, so that filling it costs a page fault per 2 MiB rather than per
// 4 KiB. On a virtual machine a fault can cost tens of microseconds, which
// made first touching a few hundred megabytes cost more than the work done
// in them. Smaller arrays come from the ordinary heap.
//
// Arrays given back are kept (up to 16 of them and 1 GiB, marked as free
// to the kernel, which takes them back when memory runs short) and handed
// out again for arrays of between half their size and their size: a
// preview recomputed at every change of an option takes no fresh memory.
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* p, std::size_t bytes) noexcept;

// Gives every kept array back to the system at once.
void ReleaseKeptArrays();

// From this size on an array is given its own pages.
inline constexpr std::size_t kLargeArrayBytes = std::size_t(1) << 21;

// The memory an array of `bytes` takes from the system: a large one takes
// whole huge pages. For estimates made before the arrays are taken.
inline std::size_t LargeArrayFootprint(std::size_t bytes) {
  return bytes < kLargeArrayBytes ? bytes : (bytes + kLargeArrayBytes - 1) / kLargeArrayBytes * kLargeArrayBytes;
}

// The large arrays handed out and not yet given back, in bytes as
// LargeArrayFootprint counts them, and the most there were at once since
// ResetLargeArrayPeak: what memory estimates are checked against.
std::size_t LargeArrayBytesInUse();
std::size_t LargeArrayPeakBytes();
void ResetLargeArrayPeak();

template <typename T>
struct LargeArrayAllocator {
  using value_type = T;

  LargeArrayAllocator() = default;
  template <typename U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeArrayBytes) return std::allocator<T>().allocate(n);
    return static_cast<T*>(AllocateLarge(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeArrayBytes) {
      std::allocator<T>().deallocate(p, n);
    } else {
      FreeLarge(p, bytes);
    }
  }

  template <typename U>
  bool operator==(const LargeArrayAllocator<U>&) const noexcept {
    return true;
  }
};

template <typename T>
using LargeVector = std::vector<T, LargeArrayAllocator<T>>;

}  // namespace litho
