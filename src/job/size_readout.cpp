#include "job/size_readout.h"
