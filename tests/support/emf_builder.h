#pragma once

// Two generated metafiles: a legitimate drawing of many labels and a hostile
// one that would keep a renderer busy for minutes; and the processor time
// that the drawing of one takes in a child process.

#include <sys/resource.h>

#include <string>

#include "pictures.h"

namespace litho::testing {

// 10,000 labels of ten characters on a 1000 x 700 pixel frame: some 1.4 MB,
// the kind of file a drawing program exports.
inline Bytes ManyLabels() {
  EmfBuilder emf;
  emf.Device(1000, 1000, 10, 10).Frame({0, 0, 1000, 700}).Font(1, -9, "Arial");
  for (int i = 0; i < 10000; ++i) {
    const std::string text = "Label " + std::to_string(1000 + i % 9000);
    emf.Label(10 + (i % 20) * 49, 8 + (i / 20) % 100 * 7, text, 5);
  }
  return emf.Build();
}

// Thousands of ellipses on a declared 16384 x 16384 picture: a file of some
// hundred kilobytes whose drawing would take minutes.
inline Bytes HostileEllipses() {
  EmfBuilder emf;
  emf.Device(1000, 1000, 10, 10).Frame({0, 0, 16384, 16384}).SolidBrush(1, 0x00808080);
  for (int32_t i = 0; i < 6000; ++i) {
    const int32_t inset = (i * 7) % 4096;
    emf.Record(kEmrEllipse, {static_cast<uint32_t>(inset), static_cast<uint32_t>(inset / 2),
                             static_cast<uint32_t>(16384 - inset / 3), static_cast<uint32_t>(16384 - inset)});
  }
  return emf.Build();
}

// Processor time of the finished child processes of this one, in seconds.
inline double ChildrenProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace litho::testing
