// var_update.h — the display variables' connection to their channels: the periodic pass UpdVar
// (update timers, CAN-signal reception time-out, received PDO and roziVOZ values, write-back of
// changed values), scaling between raw and physical values, initial values, string values and the
// data-acquisition channel assignment.
// Variable numbers above 254 are refused (result 0). Float-to-int conversions saturate at the
// 32-bit range, NaN giving 0, so a scaled value out of range never misbehaves.
#pragma once
#include <cstdint>

// Flag bits of a variable's run-time record.
constexpr uint8_t VARF_CHANGED = 0x01, VARF_READ_REQUEST = 0x02, VARF_ACTIVE = 0x04, VARF_EDITING = 0x10,
                  VARF_TX_PENDING = 0x20, VARF_HELD = 0x40;

void UpdVar();
int  VAR_ScaleRawValue(int n, const double* rawDouble);
int  VAR_UnscaleValue(int n);
int  VAR_GetMinMax(int n, float* min, float* max);
void VAR_InitValues();
// Stores the text of string variable n (at most 128 characters) in its slot, taking a free slot when
// it has none; 0 when all 20 slots are taken. GetStringValue gives "" for a variable without a slot.
int  VAR_SetStringValue(int n, const char* text);
const char* VAR_GetStringValue(int n);
void VAR_AssignDaqChannels();
void VAR_ClearEditMarks();
int  VAR_IsUnsignedDataType(int type);
int  VAR_ValueTypeToDataType(int valueType);

// Data-acquisition channels: 0 free, n + 1 variable n, 1000 + j analog input j (1008 input 8),
// 1010 + j digital input j. The input maps hold the channel of each input, -1 none.
constexpr int DAQ_CHANNELS = 8, DAQ_ANALOG_INPUTS = 9, DAQ_DIGITAL_INPUTS = 12;
int32_t VAR_DaqChannelSource(int channel);       // 0 outside 0..7
int32_t VAR_DaqAnalogChannel(int input);         // -1 outside or none
int32_t VAR_DaqDigitalChannel(int input);

void VAR_ResetUpdateState();                     // round-robin start 0, time bases taken afresh
