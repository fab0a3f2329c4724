/*
 * Serves the blur's lock and thread requests from pthreads with default attributes, reducing the
 * error codes to a bool.
 */
#include "render/edge/BlurThreads.h"

namespace {

class CPosixBlurThreadKit final : public IBlurThreadKit {
public:
    bool InitLock(pthread_mutex_t* lock) override
    {
        return lock != nullptr && pthread_mutex_init(lock, nullptr) == 0;
    }
    void DestroyLock(pthread_mutex_t* lock) override
    {
        if (lock != nullptr) pthread_mutex_destroy(lock);
    }
    bool StartThread(pthread_t* thread, void* (*entry)(void*), void* arg) override
    {
        return thread != nullptr && entry != nullptr && pthread_create(thread, nullptr, entry, arg) == 0;
    }
    void JoinThread(pthread_t thread) override { pthread_join(thread, nullptr); }
};

}  // namespace

IBlurThreadKit& PosixBlurThreadKit()
{
    // Built on the first call, once even when several threads arrive together; later calls share
    // it.
    static CPosixBlurThreadKit kit;
    return kit;
}
