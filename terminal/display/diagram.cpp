#include "terminal/display/diagram.h"

void DIA_SampleChannels() {}
void DIAG_ResetChannels() {}

#include "terminal/script/calc_arg.h"
int32_t CalcDiagram(int mode) { return CalcSkipComponent(mode); }
