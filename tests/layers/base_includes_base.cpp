// Compiled as a source of the base library by the layer probe: it must
// compile (the base library's own headers, the generated one too).
#include "base/atomic_file.h"
#include "base/version.h"
