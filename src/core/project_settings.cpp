/*
 * The settings block starts zeroed, and the name and command line are function-local statics made
 * on first use by any caller.
 */
#include "core/project_settings.h"

#include <cstring>

ProjectSettingsBlock ProjectSettings = {};

RtString& GetApplicationName() {
  static RtString name;
  return name;
}

RtString& GetCommandLineText() {
  static RtString text;
  return text;
}

void SetCommandLineText(const char* text) { GetCommandLineText().AssignCStringSwap(text); }

RtString JoinCommandLine(int argc, const char* const* argv) {
  RtString line;
  for (int i = 0; i < argc; i++) {
    // For the arguments /a b/prog, x and y z the result is "/a b/prog" x "y z".
    bool quote = i == 0 || strchr(argv[i], ' ') != nullptr;
    if (quote) line.AppendChar('"');
    line.Append(argv[i]);
    if (quote) line.AppendChar('"');
    if (i != argc - 1) line.AppendChar(' ');
  }
  return line;
}
