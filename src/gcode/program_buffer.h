#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace litho {

// Where a streamed program goes: its bytes in order, in pieces of at most
// one block, handed over on the buffer's writer thread. A failure thrown
// here ends the build at its next block (or at Finish) with that exception.
class ProgramSink {
 public:
  virtual ~ProgramSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// The G-code program while it is built: bytes in fixed-size blocks, each
// line ending in CR LF, counted as it is appended. Either kept in memory
// (for tests and tools that look at the text) or streamed: each block that
// fills goes to a writer thread, which hands it to the sink while the next
// block fills, so building and writing overlap and the memory taken stays
// at kStreamBlocks blocks whatever the size of the program.
class ProgramBuffer {
 public:
  // The most bytes one line built through BeginLine or a Cursor may take
  // (words of at most ~25 characters each).
  static constexpr size_t kMaxLineBytes = 256;
  static constexpr size_t kBlockBytes = size_t(4) << 20;
  // One block filling, one being written, one waiting: the writer can fall
  // a block behind without stopping the build.
  static constexpr int kStreamBlocks = 3;

  // Kept in memory; Blocks() gives the text.
  explicit ProgramBuffer(size_t blockBytes = kBlockBytes);
  // Streamed to `sink`, which must outlive the buffer.
  explicit ProgramBuffer(ProgramSink& sink, size_t blockBytes = kBlockBytes);
  ~ProgramBuffer();
  ProgramBuffer(const ProgramBuffer&) = delete;
  ProgramBuffer& operator=(const ProgramBuffer&) = delete;

  // The memory a streamed program takes, whatever its length.
  static uint64_t StreamMemory(size_t blockBytes = kBlockBytes) { return uint64_t(blockBytes) * kStreamBlocks; }

  // Room for one line of at most kMaxLineBytes; write it and call EndLine
  // with the position after its last character.
  char* BeginLine() {
    if (static_cast<size_t>(end_ - cursor_) < kMaxLineBytes) NewBlock();
    return cursor_;
  }
  void EndLine(char* afterText) {
    afterText[0] = '\r';
    afterText[1] = '\n';
    cursor_ = afterText + 2;
    ++lines_;
  }
  // Any length: a line longer than the room left goes on in the next block.
  void AppendLine(std::string_view text);

  // For writing many lines in a tight loop: a local copy of the write
  // position that the compiler can keep in registers. Each line needs
  // kMaxLineBytes of room (Refill makes it); hand the cursor back before any
  // other call.
  struct Cursor {
    char* p;
    char* end;
    uint64_t lines;
    bool HasRoom() const { return static_cast<size_t>(end - p) >= kMaxLineBytes; }
  };
  Cursor TakeCursor() { return Cursor{cursor_, end_, 0}; }
  void ReturnCursor(const Cursor& c) {
    cursor_ = c.p;
    lines_ += c.lines;
  }
  void Refill(Cursor& c) {
    ReturnCursor(c);
    NewBlock();
    c = TakeCursor();
  }

  // Streamed: hands the last block to the sink and waits until the sink has
  // taken everything; rethrows the sink's failure. Nothing may be appended
  // afterwards.
  void Finish();

  uint64_t Lines() const { return lines_; }
  uint64_t Bytes() const { return handedOn_ + static_cast<uint64_t>(cursor_ - blockStart_); }

  // In memory: the filled part of each block, in order.
  std::vector<std::string_view> Blocks() const;

  // Frees the memory (and stops the writer); the buffer is empty afterwards.
  void Release();

 private:
  class Stream;
  void NewBlock();
  void StartBlock(size_t index);

  // Memory mapped straight from the system, given back at once when freed.
  struct Unmap {
    size_t size = 0;
    void operator()(char* p) const;
  };
  struct Block {
    std::unique_ptr<char, Unmap> data;
    size_t used = 0;
  };
  static Block MakeBlock(size_t size);
  size_t blockBytes_;
  std::vector<Block> blocks_;
  size_t current_ = 0;  // the block being filled
  char* blockStart_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  uint64_t lines_ = 0;
  uint64_t handedOn_ = 0;  // bytes in the blocks before the current one
  std::unique_ptr<Stream> stream_;  // last: stopped before the blocks go
};

}  // namespace litho
