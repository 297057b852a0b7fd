// serial_port1.h — serial port 1 of the simulated terminal on a PC serial port.
// Until its own work lands this module offers the least working form of its services.
#pragma once
int   SER_Init(int port, int bitRate, int mode);   // (re)opens port 1; status
void  SER_ClearErrorFlags();
void* SER_GetPortRecord(int port);                 // record of port 1, nullptr for others
int   SER_SendString(int port, const char* text, int length);   // 1 all sent
int   SER_GetTxFree();
int   SER_GetBaudrate();
void  SER_Service();
void  SerCmd_Init();                               // the serial command-port line buffer
