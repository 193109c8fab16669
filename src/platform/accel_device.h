// The accelerometer's signal device "/dev/accel" and the SIGIO plumbing around it.
// Nothing is read from the device: it only raises SIGIO when the chip signals.
#pragma once
#include <csignal>

// Opens the device read-write; -1 when it cannot be opened.
int OpenAccelDevice();
// Closes a descriptor from OpenAccelDevice (-1 is "none"); answers close's result, 0 for none.
int CloseAccelDevice(int fd);

// Installs handler for SIGIO (empty mask, SA_RESTART so interrupted calls elsewhere
// restart). False when sigaction refuses.
bool InstallSigioHandler(void (*handler)(int));
// Makes the descriptor deliver SIGIO to the calling thread (to the process on kernels
// that cannot aim it). False when fcntl refuses.
bool EnableSigio(int fd);
// Threads other than the main one call this at their start so that SIGIO always
// lands on the main thread.
void BlockSigioInThisThread();

// Holds SIGIO back on this thread while it lives.
struct SigioBlock {
  sigset_t old;
  SigioBlock();
  ~SigioBlock();
};
