// rozivoz.h — the roziVOZ client and server.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void RVZ_Init();
void RVZ_ClientRestart();
void RVZ_ServeDaq();
