#include "job/units.h"
