#pragma once
// The lithophane size readout comes here.
