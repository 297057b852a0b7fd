// script_heap.h — the script heap: 16384 blocks of 64 bytes in the script address space, handed out
// as runs of whole blocks by a next-fit search. Addresses are script-space offsets. Only the start of
// a run can be freed; anything else given to ScriptHeap_Free is ignored.
#pragma once
#include <cstdint>

uint32_t ScriptHeap_Alloc(int32_t size, int32_t owner);           // zeroed run, 0 when none is free
void ScriptHeap_Free(uint32_t address, int32_t* owner = nullptr);
int32_t ScriptHeap_Capacity(uint32_t address);
int32_t ScriptHeap_StrCapacity(uint32_t address);
int ScriptHeap_Reserve(uint32_t* pointer, int32_t size, int32_t owner);
int ScriptHeap_FindBlock(uint32_t address, uint32_t* start, int32_t* size, int32_t* owner);
int ScriptHeap_Contains(uint32_t address);
int ScriptIsDataPointer(uint32_t address);
void CountUsedDataBlocks(int* used, int* total, int* peak);
// Sum of the run-length words of all blocks (a cheap change indicator for the debugger views).
int32_t ScriptHeap_RunLengthSum();
// Owner tag of the run that starts at the address, or OWNER_UNKNOWN.
int32_t ScriptHeap_OwnerOf(uint32_t address);

// Set by every allocation and free; readers clear it.
extern int ScriptHeapChanged;

// The work the heap did for the script: bytes handed out plus block entries searched. A string or
// array operation allocates its result, so this meters the bytes such operations move. When the
// meter passes the limit (set by the caller that gives the script a time budget) the running slice
// is told to end after its current instruction.
extern uint64_t ScriptHeapWork;
void ScriptHeap_SetWorkLimit(uint64_t limit);   // UINT64_MAX: none
// Charges work done in place of allocations when it leaves the meter below the limit; false, and
// nothing charged, when it would not (the caller then takes the path that allocates).
bool ScriptHeap_ChargeBelowLimit(uint64_t units);

// Frees every run owned by the tag.
void ScriptHeap_FreeOwnedBy(int32_t owner);
// Clears the whole heap (first run-time reset).
void ScriptHeap_Reset();
// Consistency of the block table: every used block belongs to a well-formed run (n, n-1, ..., 1) of one
// owner. Returns the number of used blocks, or -1 when the table is inconsistent.
int ScriptHeap_Audit();
// The usage table for the debugger's heap view: per block its run count and owner tag.
void ScriptHeap_UsageTable(const int32_t** counts, const int32_t** owners);
