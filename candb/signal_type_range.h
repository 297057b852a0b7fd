// signal_type_range.h — raw value range of a CAN signal from its type code (the codes of the
// AUTOSAR Com signal types, 9 SINT8 .. 21 FLOAT64) and its bit count. Unknown codes give 0 and
// leave the outputs as they were.
#pragma once

constexpr int COM_SINT8 = 9, COM_SINT16 = 10, COM_SINT32 = 11, COM_SINT64 = 12, COM_UINT8 = 13,
              COM_UINT16 = 14, COM_UINT32 = 15, COM_UINT64 = 16, COM_UINT8_DYN = 17, COM_UINT8_N = 18,
              COM_BOOLEAN = 19, COM_FLOAT32 = 20, COM_FLOAT64 = 21;

// 1 with the range written for the codes 9..21; bits 0 or less select the type's own width.
int ComSignalTypeRange(int typeCode, int bits, double* minimum, double* maximum);
