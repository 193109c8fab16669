/*
 * Keeps one sig_atomic_t flag that the SIGTERM and SIGINT handlers and RequestQuit set and
 * QuitRequested reads; only ClearQuitRequest resets it.
 */
#include "core/quit_request.h"

#include <csignal>

static volatile sig_atomic_t g_quitRequested = 0;

static void NoteQuitSignal(int) { g_quitRequested = 1; }

static void InstallFor(int signalNumber) {
  struct sigaction now = {};
  // A signal whose current action cannot be read is left alone too.
  if (sigaction(signalNumber, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = NoteQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // interrupted reads and writes go on; sleeps resume themselves
  sigaction(signalNumber, &action, nullptr);
}

void InstallQuitSignalHandlers() {
  InstallFor(SIGTERM);
  InstallFor(SIGINT);
}

void RequestQuit() { g_quitRequested = 1; }
bool QuitRequested() { return g_quitRequested != 0; }
void ClearQuitRequest() { g_quitRequested = 0; }
