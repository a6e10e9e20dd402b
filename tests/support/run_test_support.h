#pragma once

// For the tests of a generation run: a front that records what the run
// shows, and program lines as the file holds them.

#include <string>
#include <utility>
#include <vector>

#include "pictures.h"
#include "temp_folder.h"
#include "toolpath/run_front.h"

namespace litho::testing {

// Records what a run shows, in order.
class RecordingFront : public RunFront {
 public:
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.emplace_back(caption, text);
  }
  std::vector<std::string> statuses;
  std::vector<std::pair<std::string, std::string>> messages;  // caption, text
};

// Joins lines with CR LF after each, as the program file holds them.
inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace litho::testing
