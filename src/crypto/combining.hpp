// Combining bcrypt calls under load: when more hashes are in flight in the
// process than it may use CPUs, a call that would only wait for a core is
// computed in the interleaved lanes of another call of the same cost, and
// its thread sleeps until the result is there. With no more hashes in flight
// than CPUs, every call computes alone, as bcrypt() does.
//
// Only calls of one cost are computed together, and a call only ever waits
// for a group of its own cost. One that finds no group of its cost to join or
// to wait for computes on its own thread even when every core is taken, as
// it would with combining off: a cheap call never waits behind an expensive
// one, and a cost-31 hash stalls no call of another cost.
//
// Under load, a call that gets a core first gathers: it takes the waiting
// calls of its cost and, while its group is not full and calls of its cost
// that just left are expected back, sleeps (leaving the core to them) for
// at most a sixteenth of the last such group's time. In a busy server the
// threads of a finished group come back together a moment later; starting
// without them would leave them a core each, alone, or a group past the
// point of taking them. Calls find, in order of preference: a gathering
// group of their cost; a free core; a computing group of their cost still in
// its first eighth, which starts again with them; a place in the queue
// behind a leader of their cost; their own thread, over the cores.
//
// A group takes at most its share of the calls in play, those inside and
// those expected back, spread evenly over the cores: a lane added to a group
// gains less the more lanes it has, so with 8 threads on 2 cores two groups
// of four compute more than one of six beside one of two (AMD Zen 4, six
// lanes, cost 8: 9% more checks a second). The lanes stay its most.
//
// A leader that finishes while calls of its cost wait computes one more
// group of them, the oldest with the others of its cost, before it returns.
// Waking a sleeping thread to do it instead lets the scheduler put that
// thread on the CPU where the other group computes, where the two share it
// for milliseconds while the other CPU idles: with 16 threads on 2 CPUs, a
// sixth of the CPU time was lost so. Its own return waits for that one group
// of its own cost, no longer.
//
// Why not a pool of worker threads: the module creates no threads, and a
// pool would add a hand-off to every call, loaded or not. Here the callers'
// own threads do the work; only the ones that would have waited for a core
// anyway are put to sleep.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/bcrypt.hpp"
#include "hashstring/layout.hpp"
#include "runtime/mutex.hpp"

namespace tavric::crypto {

class Combiner {
public:
    // What a group computes: bcrypt_lanes. Tests put a computation they
    // control in its place.
    class Lanes {
    public:
        // bcrypt_lanes(lanes, cost, *check), or without a check when it is null.
        virtual LanesOutcome compute(std::span<const BcryptLane> lanes, std::uint32_t cost,
                                     RoundCheck* check) noexcept = 0;

    protected:
        ~Lanes() = default;
    };

    // `cores`: how many hashes may run at once before calls are combined.
    explicit Combiner(std::size_t cores) noexcept;
    // With `lanes`, which must outlive it, in place of bcrypt_lanes.
    Combiner(std::size_t cores, Lanes& lanes) noexcept;
    Combiner(const Combiner&) = delete;
    Combiner& operator=(const Combiner&) = delete;

    // bcrypt() of one call: the same hash text, false for a cost outside
    // 4..31. Blocks, without holding any lock, while another thread computes
    // it. The password, salt and hash must stay valid until it returns.
    bool hash(std::span<const std::uint8_t> password, std::uint32_t cost, const hashstring::Salt& salt,
              hashstring::HashText& hash) noexcept EXCLUDES(lock_);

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

    // What the grouping has done so far, and the calls inside now: the
    // policy's own record, for its tests and benchmarks.
    struct Counts {
        std::size_t inside = 0;                      // calls between entry and return
        std::size_t waiting = 0;                     // calls queued behind a leader of their cost
        std::uint64_t combined = 0;                  // calls computed in another call's group
        std::uint64_t gathers = 0;                   // groups that slept for calls on their way back
        std::uint64_t restarts = 0;                  // groups started again with a call that joined
        std::uint64_t extra_groups = 0;              // groups a leader computed after its own
        std::uint64_t led_over_cores = 0;            // calls that led with every core taken
        std::uint64_t waited_behind_other_cost = 0;  // calls queued with no group of their cost running
    };
    Counts counts() noexcept EXCLUDES(lock_);

    // Around fork(): the forking thread holds the lock across it, so the
    // child gets the counts and queues in a consistent state; the child then
    // forgets them, since they belong to threads it does not have. The lock
    // is taken in one fork handler and let go in another, which the analysis
    // cannot follow.
    void hold_for_fork() noexcept NO_THREAD_SAFETY_ANALYSIS { lock_.lock(); }
    void release_in_parent() noexcept NO_THREAD_SAFETY_ANALYSIS { lock_.unlock(); }
    void restart_in_child() noexcept NO_THREAD_SAFETY_ANALYSIS;

private:
    struct Call;
    struct Group;

    // A list, oldest first, of nodes that live on their threads' stacks. Each
    // node's link is the list's alone, so whatever guards the list guards it.
    template <class Node>
    class Chain {
    public:
        class Link {
            friend class Chain;
            Node* next_ = nullptr;
        };

        Node* first() const noexcept { return head_; }
        Node* after(const Node& node) const noexcept { return static_cast<const Link&>(node).next_; }
        bool contains(const Node& node) const noexcept;
        void push_back(Node& node) noexcept;
        void push_front(Node& node) noexcept;
        void remove(Node& node) noexcept;  // nothing when it is not in the list
        // Takes out the oldest node that `wanted` accepts.
        template <class Wanted>
        Node* take_first(Wanted wanted) noexcept;
        void clear() noexcept { head_ = tail_ = nullptr; }

    private:
        void unlink(Node& node, Node* previous) noexcept;

        Node* head_ = nullptr;
        Node* tail_ = nullptr;
    };

    using PerCost = std::array<std::size_t, bcrypt_max_cost + 1>;

    // Calls expected back, by cost, with their sum kept beside them: every
    // join reads the sum, so it is never added up and never changed apart.
    class ExpectedCalls {
    public:
        void add(std::uint32_t cost) noexcept
        {
            ++by_cost_[cost];
            ++total_;
        }
        // False if none of that cost was counted (forgotten already).
        bool remove(std::uint32_t cost) noexcept
        {
            if (by_cost_[cost] == 0) return false;
            --by_cost_[cost];
            --total_;
            return true;
        }
        void forget(std::uint32_t cost) noexcept
        {
            total_ -= by_cost_[cost];
            by_cost_[cost] = 0;
        }
        void clear() noexcept
        {
            by_cost_.fill(0);
            total_ = 0;
        }
        std::size_t of(std::uint32_t cost) const noexcept { return by_cost_[cost]; }
        std::size_t total() const noexcept { return total_; }

    private:
        PerCost by_cost_ = {};
        std::size_t total_ = 0;
    };

    void arrive() noexcept REQUIRES(lock_);
    void admit(Call& self) noexcept REQUIRES(lock_);
    void leave(const Call& self) noexcept REQUIRES(lock_);
    void enqueue(Call& self) noexcept REQUIRES(lock_);
    void start_leading(Call& call) noexcept REQUIRES(lock_);
    void lead(Call& self) noexcept REQUIRES(lock_);
    void compute_group(Call& first, const Call& self) noexcept REQUIRES(lock_);
    void gather(Group& group) noexcept REQUIRES(lock_);
    void remember_group_time(std::uint32_t cost, std::chrono::steady_clock::duration took) noexcept REQUIRES(lock_);
    bool join_group(Call& self, bool computing_too) noexcept REQUIRES(lock_);
    void take_same_cost(Group& group) noexcept REQUIRES(lock_);
    void open_group(Group& group) noexcept REQUIRES(lock_);
    void promote(Call& call) noexcept REQUIRES(lock_);
    void promote_after_leader(std::uint32_t cost) noexcept REQUIRES(lock_);
    void wake_gatherers(std::uint32_t cost) noexcept REQUIRES(lock_);

    // A core is free: fewer leaders than cores.
    bool core_free() const noexcept REQUIRES(lock_) { return running_ < cores_; }
    // Load, the one measure of it: more calls inside than cores.
    bool under_load() const noexcept REQUIRES(lock_) { return inside_ > cores_; }
    // The most calls a group takes now: the calls in play, inside or
    // expected back, spread evenly over the cores.
    std::size_t share() const noexcept REQUIRES(lock_) { return (inside_ + expected_.total() + cores_ - 1) / cores_; }
    bool nobody_on_the_way(std::uint32_t cost) const noexcept REQUIRES(lock_)
    {
        return expected_.of(cost) == 0 && finished_[cost] == 0;
    }

    const std::size_t cores_;
    Lanes& lanes_;
    std::atomic<bool> enabled_{true};

    // Held only to change what it guards, never while hashing and never
    // across an interpreter release (callers are detached before they come
    // here). The invariants it keeps are written at the top of combining.cpp.
    runtime::Mutex lock_;
    std::size_t running_ GUARDED_BY(lock_) = 0;     // leaders: calls leading a group now
    std::size_t inside_ GUARDED_BY(lock_) = 0;      // calls between entry and return
    PerCost leading_ GUARDED_BY(lock_) = {};        // leaders, by cost
    PerCost finished_ GUARDED_BY(lock_) = {};       // computed in a group, not yet returned, by cost
    ExpectedCalls expected_ GUARDED_BY(lock_);      // left under load, not yet back (a guess)
    Chain<Call> waiting_ GUARDED_BY(lock_);         // queued behind a leader of their cost
    Chain<Group> joinable_ GUARDED_BY(lock_);       // groups that take another call now
    // The last group's computing time, by cost.
    std::array<std::chrono::steady_clock::duration, bcrypt_max_cost + 1> group_time_ GUARDED_BY(lock_) = {};
    Counts counts_ GUARDED_BY(lock_);
};

}  // namespace tavric::crypto
