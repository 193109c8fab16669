// zindo's compiled-in settings, build texts and the runtime's hooks.
#include "core/callbacks.h"
#include "core/project_settings.h"

const NamedCallback NamedCallbackTable[] = {{nullptr, nullptr}};

// Fills the runtime's project settings; the 320 x 240 screen matches the off-screen targets the
// title and play screens create, at 60 frames a second.
void SetupProject() {
  ProjectSettings.screenWidth = 320;
  ProjectSettings.screenHeight = 240;
  ProjectSettings.windowMode = 1;
  ProjectSettings.frameRate = 60;
  ProjectSettings.videoFlags = 0;
  ProjectSettings.debugReport = 0;
  ProjectSettings.grabInput = 0;
  GetApplicationName().AssignCStringSwap("zindo");
}

RtString ProjectVersion() { return RtString("000.001"); }
RtString ProjectId() { return RtString("722cd5f9"); }
// Joins the date and time texts with a hyphen.
RtString BuildDate() {
  RtString s("Oct 19 2012");
  s.Append("-");
  s.Append("04:26:03");
  return s;
}

void AfterFilesClosedHook() {}
void GameStartHook() {}
