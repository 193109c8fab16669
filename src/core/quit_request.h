// The request to end the program that a quit event or SIGTERM / SIGINT makes.
//
// The signal handler only notes the request (nothing else is safe in a handler); the
// event pump, the frame end and start-up's steps see it and end the program the way a
// quit event does, with its shut-down. The request stays until the program ends, so none
// of them can lose it.
#pragma once

// Installs the handlers for SIGTERM and SIGINT (before SDL starts, so that SDL keeps
// them instead of its own). A signal the parent set to be ignored stays ignored.
void InstallQuitSignalHandlers();
// Notes a request (a quit event taken from SDL's queue).
void RequestQuit();
bool QuitRequested();
// Test seam: forgets a request made in a test.
void ClearQuitRequest();
