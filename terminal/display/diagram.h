// diagram.h — diagram elements and data-acquisition plots.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void DIA_SampleChannels();
void DIAG_ResetChannels();   // the 12 diagram channel memories empty, their time base restarted
