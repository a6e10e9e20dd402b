#include "gcode/program_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace litho {

// The writer thread: takes filled blocks in order, hands them to the sink
// and gives them back for filling. After a failure it writes nothing more
// but still gives blocks back, and the builder sees the failure at its next
// hand-over.
class ProgramBuffer::Stream {
 public:
  Stream(ProgramSink& sink, std::vector<Block>& blocks) : sink_(sink), blocks_(blocks) {
    for (size_t i = 1; i < blocks_.size(); ++i) free_.push_back(i);
    thread_ = std::thread([this] { Run(); });
  }
  ~Stream() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Queues block `full` with `used` bytes; returns a free block to fill next.
  size_t Swap(size_t full, size_t used) {
    std::unique_lock<std::mutex> lock(mutex_);
    Queue(full, used);
    changed_.wait(lock, [&] { return !free_.empty() || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    const size_t next = free_.front();
    free_.pop_front();
    return next;
  }

  // Queues the last block and waits until everything is written.
  void Finish(size_t last, size_t used) {
    std::unique_lock<std::mutex> lock(mutex_);
    Queue(last, used);
    changed_.wait(lock, [&] { return (queue_.empty() && !busy_) || failure_; });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void Queue(size_t block, size_t used) {
    if (failure_) std::rethrow_exception(failure_);
    blocks_[block].used = used;
    queue_.push_back(block);
    changed_.notify_all();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      const size_t block = queue_.front();
      queue_.pop_front();
      busy_ = true;
      if (!failure_) {
        lock.unlock();
        std::exception_ptr failure;
        try {
          sink_.Write(std::string_view(blocks_[block].data.get(), blocks_[block].used));
        } catch (...) {
          failure = std::current_exception();
        }
        lock.lock();
        if (failure) failure_ = failure;
      }
      busy_ = false;
      free_.push_back(block);
      changed_.notify_all();
    }
  }

  ProgramSink& sink_;
  std::vector<Block>& blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<size_t> queue_;  // filled, in order
  std::deque<size_t> free_;
  bool busy_ = false;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

void ProgramBuffer::Unmap::operator()(char* p) const {
  if (p) ::munmap(p, size);
}

// Large blocks lie on huge-page boundaries and ask for huge pages: filling
// them then takes a handful of page faults instead of a thousand.
ProgramBuffer::Block ProgramBuffer::MakeBlock(size_t size) {
  constexpr size_t kHugePage = size_t(2) << 20;
  const size_t slack = size >= kHugePage ? kHugePage : 0;
  void* mapped = ::mmap(nullptr, size + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(mapped);
  if (slack) {
    char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) / kHugePage * kHugePage);
    if (aligned > start) ::munmap(start, size_t(aligned - start));
    const size_t tail = size_t(start + size + slack - (aligned + size));
    if (tail) ::munmap(aligned + size, tail);
    start = aligned;
    ::madvise(start, size, MADV_HUGEPAGE);
  }
  return Block{std::unique_ptr<char, Unmap>(start, Unmap{size}), 0};
}

ProgramBuffer::ProgramBuffer(size_t blockBytes) : blockBytes_(std::max(blockBytes, kMaxLineBytes * 2)) {
  blocks_.push_back(MakeBlock(blockBytes_));
  StartBlock(0);
}

ProgramBuffer::ProgramBuffer(ProgramSink& sink, size_t blockBytes)
    : blockBytes_(std::max(blockBytes, kMaxLineBytes * 2)) {
  for (int i = 0; i < kStreamBlocks; ++i) {
    blocks_.push_back(MakeBlock(blockBytes_));
  }
  StartBlock(0);
  stream_ = std::make_unique<Stream>(sink, blocks_);
}

ProgramBuffer::~ProgramBuffer() = default;

void ProgramBuffer::StartBlock(size_t index) {
  current_ = index;
  blockStart_ = cursor_ = blocks_[index].data.get();
  end_ = cursor_ + blockBytes_;
}

void ProgramBuffer::NewBlock() {
  const size_t used = static_cast<size_t>(cursor_ - blockStart_);
  handedOn_ += used;
  if (stream_) {
    StartBlock(stream_->Swap(current_, used));
    return;
  }
  blocks_[current_].used = used;
  blocks_.push_back(MakeBlock(blockBytes_));
  StartBlock(blocks_.size() - 1);
}

void ProgramBuffer::AppendLine(std::string_view text) {
  if (text.size() + 2 <= kMaxLineBytes) {
    char* p = BeginLine();
    std::memcpy(p, text.data(), text.size());
    EndLine(p + text.size());
    return;
  }
  // Long literal lines only come from the header's copies of field texts.
  while (text.size() + 2 > static_cast<size_t>(end_ - cursor_)) {
    const size_t n = std::min(text.size(), static_cast<size_t>(end_ - cursor_));
    std::memcpy(cursor_, text.data(), n);
    cursor_ += n;
    text.remove_prefix(n);
    NewBlock();
  }
  std::memcpy(cursor_, text.data(), text.size());
  EndLine(cursor_ + text.size());
}

void ProgramBuffer::Finish() {
  if (!stream_) return;
  const size_t used = static_cast<size_t>(cursor_ - blockStart_);
  handedOn_ += used;
  cursor_ = end_ = blockStart_;
  stream_->Finish(current_, used);
}

std::vector<std::string_view> ProgramBuffer::Blocks() const {
  std::vector<std::string_view> out;
  if (stream_) return out;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const char* data = blocks_[i].data.get();
    out.emplace_back(data, i == current_ ? static_cast<size_t>(cursor_ - blockStart_) : blocks_[i].used);
  }
  return out;
}

void ProgramBuffer::Release() {
  stream_.reset();
  blocks_.clear();
  blocks_.shrink_to_fit();
  blockStart_ = cursor_ = end_ = nullptr;
  lines_ = 0;
  handedOn_ = 0;
}

}  // namespace litho
