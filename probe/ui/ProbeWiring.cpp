#include "probe/ui/ProbeWiring.h"

namespace qvol::ui {
void StartProbe() {}
void LookupPublicIp(TForm1 *) {}
void CopyIpToClipboard() {}
} // namespace qvol::ui
