// Compiled as a source of the picture library by the layer probe: it must
// compile (its own headers and those of the base library it links).
#include "base/atomic_file.h"
#include "picture/picture_loader.h"
