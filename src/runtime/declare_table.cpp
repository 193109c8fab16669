/*
 * Holds one process-wide table of declarations and binds each at start-up by looking its module up
 * by lower-case name. No path stores a function address, so every slot keeps the null that
 * RegisterDeclare gave it.
 */
#include "runtime/declare_table.h"

#include <cstdio>
#include <cstring>

#include "files/error_log.h"

DeclareTable& GetDeclareTable() {
  static DeclareTable table;
  return table;
}

int32_t RegisterDeclare(const char* module, const char* entry, void** slot) {
  if (slot) *slot = nullptr;
  DeclareTable& t = GetDeclareTable();
  t.entries.Append(DeclareEntry{module ? module : "", entry ? entry : "", slot});
  // This is the count after the append, so the first registration answers 1.
  return t.entries.count;
}

void BindAllDeclares() {
  DeclareTable& t = GetDeclareTable();
  if (t.entries.count == 0) return;
  WriteErrorLog("Delay load DLLs\n");
  for (const DeclareEntry& e : t.entries) BindDeclareEntry(e.module, e.entry, e.slot);
}

// Prints a line on the console and logs the same text.
static void Report(const char* prefix, const char* name) {
  RtString line(prefix);
  line.Append(name);
  line.AppendChar('\n');
  fputs(line.data, stdout);
  WriteErrorLog(line.data);
}

void BindDeclareEntry(const char* module, const char* entry, void** slot) {
  if (!module) module = "";
  if (!entry) entry = "";
  RtString lower(module);
  lower.MakeLower();

  DeclareTable& t = GetDeclareTable();
  int32_t found = -1;
  for (int32_t i = 0; i < t.moduleNames.count && found < 0; i++) {
    const RtString& name = t.moduleNames[i];
    // Lengths are compared first so memcmp never reads past the shorter name.
    if (name.length == lower.length && memcmp(name.data, lower.data, lower.length) == 0) found = i;
  }
  if (found < 0 || !t.moduleHandles[found]) {
    Report("DECLARE module not found: ", lower.data);
    return;
  }
  // Loaded modules are never looked into: the entry stays unbound.
  if (slot) *slot = nullptr;
  Report("DECLARE entry not found: ", entry);
  RtString log("Can't find \"");
  log.Append(entry);
  log.Append("\" in ");
  // The log line names the module as given, while the console line above names only the entry.
  log.Append(module);
  log.AppendChar('\n');
  WriteErrorLog(log.data);
}
