#include "terminal/display/diagram.h"

void DIA_SampleChannels() {}
void DIAG_ResetChannels() {}
