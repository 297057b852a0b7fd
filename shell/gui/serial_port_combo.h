// serial_port_combo.h — fills the settings tab's serial port box from the PC's ports.
#pragma once
#include <string>

class QComboBox;

// Fills `box` (change signals blocked) and selects the entry of the chosen port.
void FillSerialPortCombo(QComboBox* box, int selectedNr, const std::string& selectedDevice);
