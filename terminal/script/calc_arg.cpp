#include "terminal/script/calc_arg.h"

int32_t IntpResultType;
double IntpResultDouble;
