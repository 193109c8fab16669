/*
 * Maps names to functions of the game through a table that ends with a null function, searched
 * linearly with strcmp. CALLBYNAME runs the found function and answers 1.0, or answers 0.0 when
 * the name is not found.
 */
#include "core/callbacks.h"

#include <cstdio>
#include <cstring>

static const NamedCallback* g_table = nullptr;

void SetNamedCallbackTable(const NamedCallback* table) { g_table = table; }

NamedCallbackFn FindNamedCallback(const RtString& name) {
  const NamedCallback* t = g_table ? g_table : NamedCallbackTable;
  for (; t->function; t++)
    if (strcmp(t->name, name.data) == 0) return t->function;
  return nullptr;
}

float CALLBYNAME(const RtString& name) {
  NamedCallbackFn fn = FindNamedCallback(name);
  if (fn) {
    fn();
    return 1.0f;
  }
  // A missing OST_ON_QUIT or OST_WIN32_MSG handler is passed over silently; every other unknown
  // name is printed.
  if (strcmp(name.data, "OST_ON_QUIT") != 0 && strcmp(name.data, "OST_WIN32_MSG") != 0)
    printf("CALLBYNAME \"%s\" *** failed ***\n", name.data);
  return 0.0f;
}
