// Combining bcrypt calls under load: when more hashes are in flight in the
// process than it may use CPUs, a call that would only wait for a core is
// computed in the interleaved lanes of another call of the same cost, and
// its thread sleeps until the result is there. With no more hashes in flight
// than CPUs, every call computes alone, as bcrypt() does.
//
// Under load, a call that gets a core first gathers: it takes the waiting
// calls of its cost and, while its group is not full and calls that just
// left are expected back, sleeps (leaving the core to them) for at most a
// sixteenth of the last such group's time. In a busy server the threads of a
// finished group come back together a moment later; starting without them
// would leave them a core each, alone, or a group past the point of taking
// them. Calls find, in order of preference: a gathering group of their cost;
// a free core; a computing group of their cost still in its first eighth,
// which starts again with them; the queue.
//
// A leader that finishes while calls wait computes one more group of them,
// the oldest with its cost's others, before it returns. Waking a sleeping
// thread to do it instead lets the scheduler put that thread on the CPU
// where the other group computes, where the two share it for milliseconds
// while the other CPU idles: with 16 threads on 2 CPUs, a sixth of the CPU
// time was lost so. Its own return waits for that one group, no longer.
//
// Why not a pool of worker threads: the module creates no threads, and a
// pool would add a hand-off to every call, loaded or not. Here the callers'
// own threads do the work; only the ones that would have waited for a core
// anyway are put to sleep.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "crypto/bcrypt.hpp"
#include "hashstring/layout.hpp"

namespace tavric::crypto {

class Combiner {
public:
    // `cores`: how many hashes may run at once before calls are combined.
    explicit Combiner(std::size_t cores) noexcept : cores_(cores == 0 ? 1 : cores) {}
    Combiner(const Combiner&) = delete;
    Combiner& operator=(const Combiner&) = delete;

    // bcrypt() of one call: the same hash text, false for a cost outside
    // 4..31. Blocks, without holding any lock, while another thread computes
    // it. The password, salt and hash must stay valid until it returns.
    bool hash(std::span<const std::uint8_t> password, std::uint32_t cost, const hashstring::Salt& salt,
              hashstring::HashText& hash) noexcept;

    // Off: every call computes alone. Calls already waiting are still
    // computed by the calls in flight.
    void set_enabled(bool enabled) noexcept { enabled_.store(enabled, std::memory_order_relaxed); }
    bool enabled() const noexcept { return enabled_.load(std::memory_order_relaxed); }

    // The switch itself, for the package's other extension module, which
    // flips it through a pointer. Only this lock-free atomic is shared, not
    // the class: its layout and operations are the platform's, so a module
    // compiled apart agrees on it whatever this class becomes.
    std::atomic<bool>& switch_flag() noexcept { return enabled_; }
    static_assert(std::atomic<bool>::is_always_lock_free);

    // How many calls so far were computed in another call's lanes.
    std::uint64_t combined_calls() const noexcept { return combined_.load(std::memory_order_relaxed); }

    // Around fork(): the forking thread holds the lock across it, so the
    // child gets the counts and queues in a consistent state; the child then
    // forgets them, since they belong to threads it does not have.
    void hold_for_fork() noexcept { lock_.lock(); }
    void release_in_parent() noexcept { lock_.unlock(); }
    void restart_in_child() noexcept;

private:
    struct Call;
    struct Group;

    void arrive() noexcept;
    void leave() noexcept;
    void lead(Call& self, std::unique_lock<std::mutex>& held) noexcept;
    void compute_group(Call& first, const Call& self, std::unique_lock<std::mutex>& held) noexcept;
    Call* take_oldest() noexcept;
    void gather(Group& group, std::unique_lock<std::mutex>& held) noexcept;
    void remember_group_time(std::uint32_t cost, std::chrono::steady_clock::duration took) noexcept;
    bool under_load() const noexcept { return inside_ > cores_; }
    bool nobody_on_the_way() const noexcept { return expected_ == 0 && finished_ == 0; }
    void wake_gatherers() noexcept;
    bool join_group(Call& self, bool computing_too) noexcept;
    void take_same_cost(Group& group) noexcept;
    void open_group(Group& group) noexcept;
    void close_group(Group& group) noexcept;
    void promote_oldest() noexcept;

    const std::size_t cores_;
    std::atomic<bool> enabled_{true};
    std::atomic<std::uint64_t> combined_{0};

    // Guards everything below. Held only to change the counts and the queue,
    // never while hashing and never across an interpreter release (callers
    // are detached before they come here).
    std::mutex lock_;
    std::size_t running_ = 0;       // calls computing or gathering on a core now
    std::size_t inside_ = 0;        // calls between entry and return
    std::size_t finished_ = 0;      // computed in a group, not yet returned
    std::size_t expected_ = 0;      // left under load, not yet back (a guess)
    Call* waiting_head_ = nullptr;  // oldest first
    Call* waiting_tail_ = nullptr;
    Group* open_groups_ = nullptr;  // groups gathering or computing that still take a call
    // The last group's computing time, by cost.
    std::array<std::chrono::steady_clock::duration, bcrypt_max_cost + 1> group_time_{};
};

}  // namespace tavric::crypto
