// Named callbacks: functions of the compiled program reached by name.
#pragma once
#include "core/rt_string.h"

typedef void (*NamedCallbackFn)();
struct NamedCallback {
  NamedCallbackFn function;
  const char* name;
};

// Supplied by the game: pairs ended by a null function.
extern const NamedCallback NamedCallbackTable[];

NamedCallbackFn FindNamedCallback(const RtString& name);
float CALLBYNAME(const RtString& name);

// Test seam: replaces the compiled table (null restores it).
void SetNamedCallbackTable(const NamedCallback* table);
