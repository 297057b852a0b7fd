// script_vm_fast_body.h — every case of the full-speed loop, in the order the compiler needs them
// (the cases a case goes on to by name come first): for runs without and with a local among their
// sources, the element cases in their two kinds, then the other cases that read sources, then the
// rest. Included once inside the loop (script_vm_fast.cpp), as functions or as labels.
// (No include guard: it is part of the loop's body.)

#define SCRIPT_VM_V P
#define SCRIPT_VM_SLOW 1
#include "terminal/script/script_vm_fast_elements.h"
#undef SCRIPT_VM_SLOW
#define SCRIPT_VM_SLOW 0
#include "terminal/script/script_vm_fast_elements.h"
#undef SCRIPT_VM_SLOW
#include "terminal/script/script_vm_fast_cases.h"
#undef SCRIPT_VM_V

#define SCRIPT_VM_V F
#define SCRIPT_VM_SLOW 1
#include "terminal/script/script_vm_fast_elements.h"
#undef SCRIPT_VM_SLOW
#define SCRIPT_VM_SLOW 0
#include "terminal/script/script_vm_fast_elements.h"
#undef SCRIPT_VM_SLOW
#include "terminal/script/script_vm_fast_cases.h"
#undef SCRIPT_VM_V

#include "terminal/script/script_vm_fast_plain.h"
