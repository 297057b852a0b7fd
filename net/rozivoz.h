// rozivoz.h — the roziVOZ client and server.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void RVZ_Init();
void RVZ_ClientRestart();
void RVZ_ServeDaq();
#include <cstdint>
// The client's step and the value it holds for variable n: 1 with type (script type word) and the
// 32-bit payload or text filled, 0 when it has none.
void RVZcli();
int  RVZ_GetVariableValue(int n, int32_t* type, uint32_t* payload, const char** text);
