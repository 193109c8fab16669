// Library-call declarations ("DECLARE"): the compiled program registers, for each
// declared external call, a module name, an entry name and the function-pointer slot to
// fill; start-up then binds them all. The runtime loads no libraries, so every module is
// reported as not found and every slot stays null.
#pragma once
#include <cstdint>
#include "core/grow_array.h"
#include "core/rt_string.h"

struct DeclareEntry {
  const char* module;  // stored by pointer, not copied
  const char* entry;
  void** slot;
};

struct DeclareTable {
  GrowArray<void*> moduleHandles;   // null = not loaded
  GrowArray<RtString> moduleNames;  // lower case, same index as the handles
  GrowArray<DeclareEntry> entries;  // registration order
};

// Built on first use, destroyed at exit.
DeclareTable& GetDeclareTable();
// Sets *slot to null, appends the entry and answers the new entry count.
int32_t RegisterDeclare(const char* module, const char* entry, void** slot);
// Start-up: logs "Delay load DLLs" and binds every entry; nothing when none are registered.
void BindAllDeclares();
void BindDeclareEntry(const char* module, const char* entry, void** slot);
