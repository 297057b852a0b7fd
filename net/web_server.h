// web_server.h — the simulated terminal's web server.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void* Web_Init();                       // the server record, or nullptr
void  Web_Start(void* server, int bufferSize);
void  Web_Poll();
