#include "toolpath/program_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "base/errors.h"

namespace litho {

uint64_t DefaultProgramMemoryLimit() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return uint64_t(4) << 30;
  return uint64_t(pages) * uint64_t(pageSize) / 4 * 3;
}

ProgramBuffer::ProgramBuffer(uint64_t memoryLimit)
    : limit_(memoryLimit ? memoryLimit : DefaultProgramMemoryLimit()) {}

void ProgramBlockMemory::operator()(char* p) const {
  if (p) ::munmap(p, size);
}

void ProgramBuffer::NewBlock(size_t minBytes) {
  if (!blocks_.empty()) blocks_.back().used = static_cast<size_t>(cursor_ - blocks_.back().data.get());
  // Small limits (tests) get small blocks, so the limit is felt early.
  size_t size = kBlockBytes;
  if (limit_ < uint64_t(kBlockBytes) * 4) size = static_cast<size_t>(std::max<uint64_t>(limit_ / 4, kMaxLineBytes * 4));
  size = std::max(size, minBytes);
  if (held_ > 0 && held_ + size > limit_) throw RunError(kProgramTooLarge);
  held_ += size;
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw RunError(kProgramTooLarge);
  ::madvise(memory, size, MADV_HUGEPAGE);
  Block block;
  block.data = std::unique_ptr<char, ProgramBlockMemory>(static_cast<char*>(memory), ProgramBlockMemory{size});
  cursor_ = block.data.get();
  end_ = cursor_ + size;
  blocks_.push_back(std::move(block));
}

void ProgramBuffer::AppendLine(std::string_view text) {
  if (text.size() + 2 > kMaxLineBytes) {
    // Long literal lines only come from the header's copies of field texts.
    if (static_cast<size_t>(end_ - cursor_) < text.size() + 2) NewBlock(text.size() + kMaxLineBytes);
    std::memcpy(cursor_, text.data(), text.size());
    EndLine(cursor_ + text.size());
    return;
  }
  char* p = BeginLine();
  std::memcpy(p, text.data(), text.size());
  EndLine(p + text.size());
}

uint64_t ProgramBuffer::Bytes() const {
  uint64_t total = 0;
  for (const std::string_view& b : Blocks()) total += b.size();
  return total;
}

std::vector<std::string_view> ProgramBuffer::Blocks() const {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const char* data = blocks_[i].data.get();
    size_t used = (i + 1 == blocks_.size()) ? static_cast<size_t>(cursor_ - data) : blocks_[i].used;
    out.emplace_back(data, used);
  }
  return out;
}

void ProgramBuffer::Release() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  cursor_ = end_ = nullptr;
  lines_ = 0;
  held_ = 0;
}

}  // namespace litho
