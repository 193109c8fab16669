// Threads and locks: a thin layer over POSIX threads.
//
// A platform thread id does not fit 32 bits everywhere, so joinable threads are kept in a
// table of live threads and handed out as small 32-bit ids (never 0, never all bits set).
// Mutexes are error-checking: a second lock by the holder answers EDEADLK instead of
// blocking, an unlock by another thread answers EPERM.
#pragma once
#include <cstdint>
#include <pthread.h>

typedef void* (*ThreadFunction)(void*);
typedef pthread_mutex_t* MutexHandle;  // null before MutexCreate and after MutexDestroy

const uint32_t kThreadStartFailed = 0xFFFFFFFFu;

// The thread's id when joinable, 0 when detached, kThreadStartFailed when it could not start.
uint32_t StartThread(ThreadFunction fn, void* argument, int32_t joinable);
// pthread_join's answer; ESRCH for an id that names no live joinable thread. A joined
// thread's id is no longer valid.
int32_t ThreadJoin(uint32_t id, void** result);
// One nanosleep of ms milliseconds (not resumed when interrupted); its answer.
int32_t ThreadSleep(int32_t ms);
// Live joinable threads in the table (started and not yet joined).
int32_t LiveThreadCount();

// 0 on success; EINVAL for a null handle pointer (or a null mutex in it, for the other
// three); ENOMEM when no memory; else the pthread answer.
int32_t MutexCreate(MutexHandle* handle);
int32_t MutexLock(MutexHandle* handle);
int32_t MutexUnlock(MutexHandle* handle);
// Destroys the mutex, frees it and sets the handle to null (the handle stays when the
// destruction fails, e.g. EBUSY on a locked mutex).
int32_t MutexDestroy(MutexHandle* handle);
