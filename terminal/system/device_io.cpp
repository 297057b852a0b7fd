/*
 * Sets the digital inputs and the output word to zero.
 */
#include "terminal/system/device_io.h"

#include "terminal/core/intp_commands.h"
#include "terminal/system/sim_hardware.h"

void IO_ClearDigitalPorts() {
  HW_SetDigitalInputs(0);
  IntpOutputs = 0;
}
