#include "app/lithophane_unit.h"
