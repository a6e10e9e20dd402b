// Compiled as a source of the cutter library by the layer probe: it must NOT
// compile, since the cutter library does not link the G-code library beside
// it and so sees none of its headers.
#include "gcode/gcode_writer.h"
