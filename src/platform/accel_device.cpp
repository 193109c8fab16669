#include "platform/accel_device.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/console.h"

int OpenAccelDevice() {
  return open(ConsolePath("/dev/accel").c_str(), O_RDWR | O_CLOEXEC);
}

int CloseAccelDevice(int fd) { return fd == -1 ? 0 : close(fd); }

bool InstallSigioHandler(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGIO, &action, nullptr) == 0;
}

bool EnableSigio(int fd) {
  if (fd == -1) return false;
  // The signal goes to the calling (main) thread where the kernel can aim it, so that
  // no other thread's calls are interrupted; else to the process.
  struct f_owner_ex owner = {F_OWNER_TID, (pid_t)syscall(SYS_gettid)};
  if (fcntl(fd, F_SETOWN_EX, &owner) == -1 && fcntl(fd, F_SETOWN, getpid()) == -1) return false;
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1) return false;
  return fcntl(fd, F_SETFL, flags | O_ASYNC) != -1;
}

static void SigioSet(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGIO);
}

void BlockSigioInThisThread() {
  sigset_t set;
  SigioSet(&set);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SigioBlock::SigioBlock() {
  sigset_t set;
  SigioSet(&set);
  pthread_sigmask(SIG_BLOCK, &set, &old);
}

SigioBlock::~SigioBlock() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
