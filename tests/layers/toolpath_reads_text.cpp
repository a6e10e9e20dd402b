// A probe: an engine source that reads a field's text itself. The check
// of the engine's sources must refuse it.
#include "parameters/run_job.h"

double ProbeDimension(const litho::JobSettings& job) {
  return litho::TextToFloatOrDefault(job.dimension, 100, job.decimalSeparator);
}
