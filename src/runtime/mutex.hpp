// A mutex whose use clang checks. Data it guards is marked GUARDED_BY, the
// functions that expect it held REQUIRES, and clang's thread-safety analysis
// (-Wthread-safety, an error in every clang build) refuses code that touches
// guarded data without it. Other compilers see a plain std::mutex.
//
// The analysis cannot tell that two expressions name one mutex: a guarded
// member of an object that the lock's owner reaches through a reference is
// reached through functions taking the owner (`REQUIRES(owner.lock_)`).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__has_attribute)
#if __has_attribute(capability)
#define TAVRIC_THREAD_ANNOTATION(attribute) __attribute__((attribute))
#endif
#endif
#ifndef TAVRIC_THREAD_ANNOTATION
#define TAVRIC_THREAD_ANNOTATION(attribute)
#endif

#define CAPABILITY(name) TAVRIC_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY TAVRIC_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(mutex) TAVRIC_THREAD_ANNOTATION(guarded_by(mutex))
#define REQUIRES(...) TAVRIC_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TAVRIC_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TAVRIC_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) TAVRIC_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// For a function whose locking the analysis cannot follow; say why where it is used.
#define NO_THREAD_SAFETY_ANALYSIS TAVRIC_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace tavric::runtime {

class CAPABILITY("mutex") Mutex {
public:
    void lock() noexcept ACQUIRE() { native_.lock(); }
    void unlock() noexcept RELEASE() { native_.unlock(); }

    // Sleeps on `wake` with the mutex let go, and holds it again on return,
    // as std::condition_variable::wait does (spurious wake-ups included).
    void wait(std::condition_variable& wake) noexcept REQUIRES(this)
    {
        std::unique_lock held(native_, std::adopt_lock);
        wake.wait(held);
        held.release();
    }

    // The same, until `deadline` at the latest: false when it passed.
    bool wait_until(std::condition_variable& wake, std::chrono::steady_clock::time_point deadline) noexcept
        REQUIRES(this)
    {
        std::unique_lock held(native_, std::adopt_lock);
        const bool woken = wake.wait_until(held, deadline) == std::cv_status::no_timeout;
        held.release();
        return woken;
    }

private:
    std::mutex native_;
};

// Holds a Mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) noexcept ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

}  // namespace tavric::runtime
