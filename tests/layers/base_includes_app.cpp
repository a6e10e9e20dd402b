// Compiled as a source of the base library by the layer probe: it must NOT
// compile, since the base library sees no header above it.
#include "app/main_window.h"
