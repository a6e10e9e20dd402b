#pragma once

#include <cstdint>
#include <string>

namespace litho {

// The most memory this program can have before the system steps in: the
// machine's physical memory, or the limit of the control group the program
// runs in when that is smaller (a container's limit, where the kernel ends
// a program that goes beyond it without a word).
uint64_t MemoryCeiling();

// The smallest memory limit of the control groups named in `procSelfCgroup`
// (the text of /proc/self/cgroup) and of every group above them, read under
// `cgroupRoot` (/sys/fs/cgroup): memory.max of the unified hierarchy,
// memory.limit_in_bytes of the version 1 memory hierarchy. 0 when no limit
// is set.
uint64_t ControlGroupMemoryLimit(const std::string& procSelfCgroup, const std::string& cgroupRoot);

}  // namespace litho
