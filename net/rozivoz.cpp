#include "net/rozivoz.h"

void RVZ_Init() {}
void RVZ_ClientRestart() {}
void RVZ_ServeDaq() {}
