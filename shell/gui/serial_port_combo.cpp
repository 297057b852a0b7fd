/*
 * Refills a serial port box from the present ports and selects the configured one, with its
 * signals blocked so that filling counts as no choice.
 */
#include "shell/gui/serial_port_combo.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "shell/serial_port_choice.h"

void FillSerialPortCombo(QComboBox* box, int selectedNr, const std::string& selectedDevice) {
  QSignalBlocker block(box);
  box->clear();
  SerialPortList list = BuildSerialPortList(CurrentSerialPortTexts(), selectedNr, selectedDevice);
  for (const std::string& e : list.entries) box->addItem(QString::fromStdString(e));
  box->setCurrentIndex(list.selected);
}
