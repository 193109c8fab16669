// The compiled-in settings of the program, filled by the game's SetupProject.
#pragma once
#include <cstdint>
#include "core/rt_string.h"

struct ProjectSettingsBlock {
  int32_t screenWidth;
  int32_t screenHeight;
  int32_t displayWidth;   // written by the graphics device at start-up
  int32_t displayHeight;
  int32_t videoFlags;
  int32_t debugReport;    // program end writes its line report when non-zero
  int32_t frameRate;
  int32_t grabInput;
  int32_t windowMode;
};

extern ProjectSettingsBlock ProjectSettings;

RtString& GetApplicationName();
RtString& GetCommandLineText();
void SetCommandLineText(const char* text);

// Joins process arguments into the dialect's command line: the program path always
// quoted, later arguments quoted only when they hold a blank.
RtString JoinCommandLine(int argc, const char* const* argv);

// Supplied by the game.
void SetupProject();
int GameMain();
RtString ProjectVersion();
RtString ProjectId();
RtString BuildDate();
void GameStartHook();
void AfterFilesClosedHook();
