#include "traffic/ui/SamplerWiring.h"

namespace qvol::ui {
void StartSampler() {}
} // namespace qvol::ui
