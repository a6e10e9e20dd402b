#include "base/large_array.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace litho {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t RoundUp(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// Arrays given back are kept for the next ones: a preview takes the same
// few hundred megabytes again at every change of an option, and memory
// taken afresh costs a page fault per huge page and, on a virtual machine,
// often the host's work of backing it again. Kept pages are marked as free
// to the kernel (MADV_FREE), which takes them back only when memory runs
// short; until then they are reused without a fault.
struct KeptMapping {
  void* start;
  std::size_t length;
};

class KeptArrays {
 public:
  // A kept mapping of at least `length` bytes and at most twice that, cut
  // to `length`; null when there is none.
  void* Take(std::size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t best = kept_.size();
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      const std::size_t l = kept_[i].length;
      if (l >= length && l / 2 <= length && (best == kept_.size() || l < kept_[best].length)) best = i;
    }
    if (best == kept_.size()) return nullptr;
    const KeptMapping k = kept_[best];
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(best));
    total_ -= k.length;
    if (k.length > length) munmap(static_cast<char*>(k.start) + length, k.length - length);
    return k.start;
  }

  // Keeps a mapping while the kept ones stay within the limits; false when
  // it must be given back.
  bool Keep(void* start, std::size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.size() >= kMostArrays || total_ + length > kMostBytes) return false;
    madvise(start, length, MADV_FREE);
    kept_.push_back({start, length});
    total_ += length;
    return true;
  }

  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const KeptMapping& k : kept_) munmap(k.start, k.length);
    kept_.clear();
    total_ = 0;
  }

 private:
  static constexpr std::size_t kMostArrays = 16;
  static constexpr std::size_t kMostBytes = std::size_t(1) << 30;

  std::mutex mutex_;
  std::vector<KeptMapping> kept_;
  std::size_t total_ = 0;
};

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> peak{0};

void CountTaken(std::size_t length) {
  const std::size_t now = inUse.fetch_add(length, std::memory_order_relaxed) + length;
  std::size_t high = peak.load(std::memory_order_relaxed);
  while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
  }
}

KeptArrays& Kept() {
  static KeptArrays* kept = new KeptArrays;  // never destroyed: arrays may be given back during exit
  return *kept;
}

}  // namespace

// The mapping is a huge page longer than needed, and its ends are given back
// so that what is left starts on a huge page's boundary: only aligned pieces
// can be huge pages.
void* AllocateLarge(std::size_t bytes) {
  const std::size_t length = RoundUp(bytes);
  if (length < bytes || length + kHugePage < length) throw std::bad_alloc();
  if (void* kept = Kept().Take(length)) {
    CountTaken(length);
    return kept;
  }
  void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    // Kept arrays may be what is missing.
    Kept().Release();
    mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
  }
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::size_t after = start + length + kHugePage - (aligned + length);
  if (after > 0) munmap(reinterpret_cast<void*>(aligned + length), after);
  // Only advice: without huge pages the memory works the same.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  CountTaken(length);
  return reinterpret_cast<void*>(aligned);
}

void FreeLarge(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  const std::size_t length = RoundUp(bytes);
  inUse.fetch_sub(length, std::memory_order_relaxed);
  if (!Kept().Keep(p, length)) munmap(p, length);
}

void ReleaseKeptArrays() { Kept().Release(); }

std::size_t LargeArrayBytesInUse() { return inUse.load(std::memory_order_relaxed); }
std::size_t LargeArrayPeakBytes() { return peak.load(std::memory_order_relaxed); }
void ResetLargeArrayPeak() { peak.store(inUse.load(std::memory_order_relaxed), std::memory_order_relaxed); }

}  // namespace litho
