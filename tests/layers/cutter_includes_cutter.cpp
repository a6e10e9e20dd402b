// Compiled as a source of the cutter library by the layer probe: it must
// compile (its own headers and those of the job and base libraries it links).
#include "base/large_array.h"
#include "cutter/cutter.h"
#include "job/toolpath_options.h"
