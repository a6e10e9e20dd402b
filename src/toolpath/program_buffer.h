#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace litho {

// Frees a block of the program: memory mapped straight from the system (and
// given back at once on release), in huge pages where the system allows.
struct ProgramBlockMemory {
  size_t size = 0;
  void operator()(char* p) const;
};

// The G-code program while it is built: bytes in large blocks, each line
// ending in CR LF, counted as it is appended. Never copied as it grows, so
// the memory it takes is about the size of the file it becomes.
class ProgramBuffer {
 public:
  // The most bytes one line may take (words of at most ~25 characters each).
  static constexpr size_t kMaxLineBytes = 256;
  static constexpr size_t kBlockBytes = size_t(16) << 20;

  // `memoryLimit`: the most bytes the program may hold; 0 picks a limit from
  // the machine's memory. Going beyond it raises RunError.
  explicit ProgramBuffer(uint64_t memoryLimit = 0);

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

  uint64_t Lines() const { return lines_; }
  uint64_t Bytes() const;

  // The filled part of each block, in order.
  std::vector<std::string_view> Blocks() const;

  // Frees the memory; the buffer is empty afterwards.
  void Release();

 private:
  void NewBlock(size_t minBytes = kMaxLineBytes);

  struct Block {
    std::unique_ptr<char, ProgramBlockMemory> data;
    size_t used = 0;
  };
  std::vector<Block> blocks_;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  uint64_t lines_ = 0;
  uint64_t limit_ = 0;
  uint64_t held_ = 0;  // bytes allocated
};

// The limit picked when none is given: three quarters of the machine's memory.
uint64_t DefaultProgramMemoryLimit();

inline constexpr const char* kProgramTooLarge = "Not enough memory to build the G-code program";

}  // namespace litho
