// diagram.h — diagram elements and data-acquisition plots.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void DIA_SampleChannels();
void DIAG_ResetChannels();   // the 12 diagram channel memories empty, their time base restarted
#include <cstdint>
// The display language's dia components; until the diagram element lands they read 0.
int32_t CalcDiagram(int mode);
