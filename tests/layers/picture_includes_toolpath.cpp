// Compiled as a source of the picture library by the layer probe: it must NOT
// compile, since the picture library sees no header of the toolpath above it.
#include "toolpath/generation_run.h"
