// Thread and lock services that the edge blur runs on. The blur takes them
// through this interface so that a caller (or a test) can supply its own.
#pragma once

#include <pthread.h>

class IBlurThreadKit {
public:
    virtual ~IBlurThreadKit() = default;
    // false when the lock cannot be created.
    virtual bool InitLock(pthread_mutex_t* lock) = 0;
    virtual void DestroyLock(pthread_mutex_t* lock) = 0;
    // false when the thread cannot be started; entry(arg) then never runs.
    virtual bool StartThread(pthread_t* thread, void* (*entry)(void*), void* arg) = 0;
    virtual void JoinThread(pthread_t thread) = 0;
};

// POSIX threads and mutexes; one shared object without state.
IBlurThreadKit& PosixBlurThreadKit();
