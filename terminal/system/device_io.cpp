#include "terminal/system/device_io.h"

void IO_ClearDigitalPorts() {}
