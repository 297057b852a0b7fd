// events.h — events, reactions, touch, keys and script timers of the display language.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void INTP_ResetEventState();
void ProcessSystemEvents(int mode);
void HandleEvents(int mode);
int  INTP_HandleKey(int key);
