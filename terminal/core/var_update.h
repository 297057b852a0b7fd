// var_update.h — variable update and scaling.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void VAR_InitValues();
void VAR_AssignDaqChannels();
void UpdVar();
