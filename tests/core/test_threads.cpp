/*
 * Exercises the thread and mutex wrappers. StartThread answers a small nonzero id for a joinable
 * thread, 0 for a detached one, and kThreadStartFailed on failure. ThreadJoin accepts an id once
 * and answers ESRCH after that. The mutex is expected to check errors: EDEADLK when the holder
 * locks again, EPERM when another thread unlocks, and EBUSY when a held mutex is destroyed. A new
 * thread starts with SIGIO blocked, and the caller's signal mask stays unchanged.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "core/threads.h"

// The doubled argument comes back inside the returned pointer, so the join result can be checked
// without any allocation.
static void* Twice(void* arg) { return (void*)((intptr_t)arg * 2); }

TEST(Threads, JoinableThreadsAreJoinedByTheirSmallIds) {
  // Several at once, joined out of order: each id reaches its own thread.
  uint32_t ids[8];
  for (intptr_t i = 0; i < 8; i++) {
    ids[i] = StartThread(Twice, (void*)(i + 1), 1);
    ASSERT_NE(ids[i], kThreadStartFailed);
    ASSERT_NE(ids[i], 0u);
  }
  // Joining in reverse start order shows that each id is looked up to find its own thread.
  for (int i = 7; i >= 0; i--) {
    void* result = nullptr;
    EXPECT_EQ(ThreadJoin(ids[i], &result), 0);
    EXPECT_EQ((intptr_t)result, 2 * (i + 1));
  }
  EXPECT_EQ(LiveThreadCount(), 0);
  // A joined id, a reused slot's old id and a made-up id name no thread.
  uint32_t again = StartThread(Twice, (void*)5, 1);
  EXPECT_NE(again, ids[0]);
  EXPECT_EQ(ThreadJoin(ids[0], nullptr), ESRCH);
  EXPECT_EQ(ThreadJoin(0, nullptr), ESRCH);
  EXPECT_EQ(ThreadJoin(kThreadStartFailed, nullptr), ESRCH);
  EXPECT_EQ(ThreadJoin(again, nullptr), 0);
  EXPECT_EQ(ThreadJoin(again, nullptr), ESRCH);
}

static std::atomic<int> g_detachedRan{0};
static void* MarkRan(void*) {
  g_detachedRan = 1;
  return nullptr;
}

TEST(Threads, DetachedThreadAnswersZero) {
  EXPECT_EQ(StartThread(MarkRan, nullptr, 0), 0u);
  // A detached thread cannot be joined, so this polls for about one second (200 waits of 5 ms).
  for (int i = 0; i < 200 && !g_detachedRan; i++) ThreadSleep(5);
  EXPECT_EQ(g_detachedRan.load(), 1);
  EXPECT_EQ(LiveThreadCount(), 0);
}

TEST(Threads, SleepWaitsTheGivenTime) {
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ThreadSleep(1500), 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 1500);
  EXPECT_EQ(ThreadSleep(-5), -1);  // a negative time is refused by the system
}

static MutexHandle g_shared;
static void* UnlockFromOtherThread(void*) { return (void*)(intptr_t)MutexUnlock(&g_shared); }

TEST(Mutex, ErrorCheckingLifecycle) {
  MutexHandle m = nullptr;
  EXPECT_EQ(MutexCreate(nullptr), EINVAL);
  EXPECT_EQ(MutexLock(&m), EINVAL);
  EXPECT_EQ(MutexUnlock(nullptr), EINVAL);
  ASSERT_EQ(MutexCreate(&m), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MutexLock(&m), 0);
  EXPECT_EQ(MutexLock(&m), EDEADLK);  // the holder locking again does not block

  // The other thread gets the handle through this global, because it is started with a null
  // argument.
  g_shared = m;
  void* r = nullptr;
  uint32_t id = StartThread(UnlockFromOtherThread, nullptr, 1);
  ASSERT_EQ(ThreadJoin(id, &r), 0);
  EXPECT_EQ((intptr_t)r, EPERM);

  EXPECT_EQ(MutexDestroy(&m), EBUSY);  // a held mutex is not freed under its holder
  EXPECT_NE(m, nullptr);
  EXPECT_EQ(MutexUnlock(&m), 0);
  EXPECT_EQ(MutexDestroy(&m), 0);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(MutexLock(&m), EINVAL);
  EXPECT_EQ(MutexDestroy(&m), EINVAL);
}

// Runs on the new thread. Passing nullptr as the new set only reads the mask, and sigismember
// stores 1 in *out when SIGIO is blocked.
static void* ReportSigioBlocked(void* out) {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  *(int*)out = sigismember(&mask, SIGIO);
  return nullptr;
}

TEST(Threads, StartWithSigioBlockedAndLeaveTheCallerAlone) {
  int blocked = -1;
  uint32_t id = StartThread(ReportSigioBlocked, &blocked, 1);
  ASSERT_NE(id, kThreadStartFailed);
  ThreadJoin(id, nullptr);
  EXPECT_EQ(blocked, 1);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGIO), 0);
}
