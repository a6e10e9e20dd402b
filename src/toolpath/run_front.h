#pragma once

#include <cstdint>
#include <string>

namespace litho {

// How a generation run talks to whoever started it: the window shows status
// texts on its status line and boxes as message boxes; the command line
// prints them.
class RunFront {
 public:
  virtual ~RunFront() = default;

  // A new phase of the run: shown at once (the window repaints).
  virtual void ShowStatus(const std::string& text) = 0;

  // A modal box with one OK button and the error icon; returns when closed.
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;

  // Now and then while the passes are built: `done` of `total` pixel visits.
  virtual void ReportProgress(uint64_t done, uint64_t total) { (void)done; (void)total; }
};

}  // namespace litho
