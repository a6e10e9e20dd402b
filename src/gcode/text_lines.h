#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace litho {

// Cuts a text that arrives in pieces (a program's blocks, a file read in
// chunks) into lines, each handed on without its '\n'. A line that runs on
// into the next piece is held until its end comes.
class TextLines {
 public:
  template <typename EachLine>
  void Add(std::string_view text, EachLine&& each) {
    while (!text.empty()) {
      const auto* end = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
      if (!end) {
        carry_.append(text);
        return;
      }
      const size_t length = size_t(end - text.data());
      if (carry_.empty()) {
        each(text.substr(0, length));
      } else {
        carry_.append(text.substr(0, length));
        each(std::string_view(carry_));
        carry_.clear();
      }
      text.remove_prefix(length + 1);
    }
  }

  // The last line, when the text did not end with a line end.
  template <typename EachLine>
  void Finish(EachLine&& each) {
    if (carry_.empty()) return;
    const std::string last = std::move(carry_);
    carry_.clear();
    each(std::string_view(last));
  }

 private:
  std::string carry_;
};

}  // namespace litho
