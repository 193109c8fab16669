/*
 * Wraps POSIX threads and mutexes for the runtime. Joinable threads are kept in one process-wide
 * slot table guarded by its own mutex: StartThread fills the first slot that is not live, and
 * ThreadJoin checks an id's slot and generation, clears the slot under the lock and then joins
 * outside it. Detached threads get no slot and answer 0. Each mutex is a malloc'd error-checking
 * pthread mutex owned through a handle, from MutexCreate until a successful MutexDestroy frees it.
 */
#include "core/threads.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// A joinable thread's id: the slot index + 1 in the low 16 bits and the slot's generation
// (1..0x7fff) above, so an id that was joined once never names a later thread.
struct ThreadSlot {
  pthread_t thread;
  // A new slot starts at 0, so the first thread started in it gets generation 1.
  uint16_t generation;
  bool live;
};

struct ThreadTable {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  std::vector<ThreadSlot> slots;
};

ThreadTable& Table() {
  static ThreadTable* table = new ThreadTable;  // threads may outlive static destruction
  return *table;
}

// The index stays below 0xFFFF, so index + 1 is at most 0xFFFF and never 0 in the low 16 bits; the
// generation stays at or below 0x7fff, so no id has all bits set.
const uint32_t kMaxSlots = 0xFFFF;

// Example: slot index 2 with generation 3 gives 0x00030003.
uint32_t MakeId(uint32_t index, uint16_t generation) { return ((uint32_t)generation << 16) | (index + 1); }

}  // namespace

uint32_t StartThread(ThreadFunction fn, void* argument, int32_t joinable) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return kThreadStartFailed;
  pthread_attr_setdetachstate(&attr, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
  // Threads start with SIGIO blocked: the accelerometer's signal is the main thread's,
  // and file, socket and sleep calls elsewhere must not fail with EINTR.
  sigset_t sigio, previous;
  sigemptyset(&sigio);
  sigaddset(&sigio, SIGIO);
  // A new thread inherits its creator's signal mask, so SIGIO is blocked before pthread_create and
  // the caller's own mask is restored afterwards.
  pthread_sigmask(SIG_BLOCK, &sigio, &previous);
  uint32_t answer = kThreadStartFailed;
  if (!joinable) {
    pthread_t t;
    if (pthread_create(&t, &attr, fn, argument) == 0) answer = 0;
  } else {
    ThreadTable& table = Table();
    pthread_mutex_lock(&table.lock);
    uint32_t index = 0;
    while (index < table.slots.size() && table.slots[index].live) index++;
    if (index < kMaxSlots) {
      if (index == table.slots.size()) table.slots.push_back(ThreadSlot{pthread_t(), 0, false});
      ThreadSlot& slot = table.slots[index];
      // When creation fails the slot stays not live and keeps its generation, so a slot pushed
      // just above is reused by the next start.
      if (pthread_create(&slot.thread, &attr, fn, argument) == 0) {
        // The generation cycles 1..0x7fff: 0 becomes 1, 0x7ffe becomes 0x7fff, and 0x7fff wraps
        // back to 1.
        slot.generation = (uint16_t)(slot.generation % 0x7fff + 1);
        slot.live = true;
        answer = MakeId(index, slot.generation);
      }
    }
    pthread_mutex_unlock(&table.lock);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attr);
  return answer;
}

int32_t ThreadJoin(uint32_t id, void** result) {
  ThreadTable& table = Table();
  // An id with zero low bits makes this index wrap to 0xFFFFFFFF; the found test rejects such ids
  // before the index is used.
  uint32_t index = (id & 0xFFFF) - 1;
  uint16_t generation = (uint16_t)(id >> 16);
  pthread_t thread;
  pthread_mutex_lock(&table.lock);
  bool found = (id & 0xFFFF) != 0 && index < table.slots.size() && table.slots[index].live &&
               table.slots[index].generation == generation;
  if (found) {
    thread = table.slots[index].thread;
    table.slots[index].live = false;  // a second join of the same id answers ESRCH
  }
  pthread_mutex_unlock(&table.lock);
  if (!found) return ESRCH;
  // The join runs with the table unlocked, so other starts and joins do not wait on it; the slot
  // may already be reused, which is why the thread was copied out first.
  return pthread_join(thread, result);
}

int32_t LiveThreadCount() {
  ThreadTable& table = Table();
  pthread_mutex_lock(&table.lock);
  int32_t n = 0;
  for (const ThreadSlot& s : table.slots) n += s.live;
  pthread_mutex_unlock(&table.lock);
  return n;
}

int32_t ThreadSleep(int32_t ms) {
  struct timespec request;
  request.tv_sec = (time_t)(ms / 1000);
  request.tv_nsec = (long)(ms % 1000) * 1000000L;
  // Answers nanosleep's own result, 0 or -1, not an errno value. Example: ms 2500 asks for 2 s and
  // 500000000 ns.
  return nanosleep(&request, nullptr);
}

int32_t MutexCreate(MutexHandle* handle) {
  if (!handle) return EINVAL;
  // malloc'd so that MutexDestroy releases it with free.
  pthread_mutex_t* m = (pthread_mutex_t*)malloc(sizeof(pthread_mutex_t));
  if (!m) return ENOMEM;
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc == 0) {
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    rc = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  // On failure the memory is released and the caller's handle is left as it was.
  if (rc != 0) {
    free(m);
    return rc;
  }
  *handle = m;
  return 0;
}

int32_t MutexLock(MutexHandle* handle) {
  if (!handle || !*handle) return EINVAL;
  return pthread_mutex_lock(*handle);
}

int32_t MutexUnlock(MutexHandle* handle) {
  if (!handle || !*handle) return EINVAL;
  return pthread_mutex_unlock(*handle);
}

int32_t MutexDestroy(MutexHandle* handle) {
  if (!handle || !*handle) return EINVAL;
  int rc = pthread_mutex_destroy(*handle);
  // A failed destruction keeps the mutex allocated and the handle set.
  if (rc != 0) return rc;
  free(*handle);
  *handle = nullptr;
  return 0;
}
