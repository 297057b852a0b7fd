/*
 * Does nothing in its steps and reports no variable value, leaving the outputs unwritten.
 */
#include "net/rozivoz.h"

void RVZ_Init() {}
void RVZ_ClientRestart() {}
void RVZ_ServeDaq() {}
void RVZcli() {}
int RVZ_GetVariableValue(int, int32_t*, uint32_t*, const char**) { return 0; }
