#pragma once

#include <atomic>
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

  // A flag that stops the run when it becomes true, polled in long work
  // between two reports of progress (a pass's compensation, which is then
  // left incomplete: the next ReportProgress must end the run). Null: the
  // run is not stopped early.
  virtual const std::atomic<bool>* StopFlag() const { return nullptr; }
};

}  // namespace litho
