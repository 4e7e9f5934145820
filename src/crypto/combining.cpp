#include "crypto/combining.hpp"

#include <algorithm>

namespace tavric::crypto {

namespace {

// The combiner this thread's last call left under load, where it is counted
// as expected back until its next call.
thread_local const Combiner* expected_back_at = nullptr;

}  // namespace

struct Combiner::Call {
    enum class State { waiting, taken, done, leading };

    Call(std::span<const std::uint8_t> password, std::uint32_t cost, const hashstring::Salt* salt,
         hashstring::HashText* hash) noexcept
        : password(password), cost(cost), salt(salt), hash(hash)
    {
    }

    std::span<const std::uint8_t> password;
    std::uint32_t cost;
    const hashstring::Salt* salt;
    hashstring::HashText* hash;
    State state = State::waiting;
    // Waited on under lock_; lives on the caller's stack, which it does not
    // leave before it has seen its state change under lock_.
    std::condition_variable wake;
    Call* next = nullptr;
};

// The calls one thread computes together; lives on that thread's stack.
struct Combiner::Group final : RoundCheck {
    Group(Combiner& owner, Call& first) noexcept : owner(owner), cost(first.cost), wanted(preferred_bcrypt_lanes())
    {
        members[size++] = &first;
    }

    // The computation's own question, asked without the lock: has a call
    // joined (start again with it)? Past its first eighth, the group takes
    // no more calls.
    bool keep_going(std::uint64_t round, std::uint64_t rounds) noexcept override
    {
        if (grown.load(std::memory_order_acquire)) return false;
        if (past_first_eighth || round < rounds / 8) return true;
        std::lock_guard held(owner.lock_);
        owner.close_group(*this);
        past_first_eighth = true;
        return !grown.load(std::memory_order_relaxed);
    }

    bool full() const noexcept { return size == wanted; }

    Combiner& owner;
    const std::uint32_t cost;
    const std::size_t wanted;
    Call* members[max_bcrypt_lanes] = {};
    std::size_t size = 0;             // under lock_
    bool open = false;                // in open_groups_; under lock_
    bool gathering = false;           // not computing yet; under lock_
    std::condition_variable filled;   // the gathering leader waits on it under lock_
    std::atomic<bool> grown{false};   // set under lock_ when a call joins
    bool past_first_eighth = false;   // the computing thread's own
    Group* next = nullptr;            // in open_groups_, under lock_
};

bool Combiner::hash(std::span<const std::uint8_t> password, std::uint32_t cost, const hashstring::Salt& salt,
                    hashstring::HashText& hash) noexcept
{
    if (!bcrypt_cost_in_range(cost)) return false;
    if (!enabled()) {
        const BcryptLane alone{password, &salt, &hash};
        return bcrypt_lanes(std::span(&alone, 1), cost);
    }
    Call self{password, cost, &salt, &hash};
    std::unique_lock held(lock_);
    arrive();
    if (join_group(self, false)) {
        // A gathering group took it.
    } else if (running_ < cores_) {
        ++running_;
        self.state = Call::State::leading;
    } else if (!join_group(self, true)) {
        (waiting_tail_ != nullptr ? waiting_tail_->next : waiting_head_) = &self;
        waiting_tail_ = &self;
    }
    if (self.state != Call::State::leading)
        self.wake.wait(held, [&] { return self.state == Call::State::done || self.state == Call::State::leading; });
    if (self.state == Call::State::leading) {
        lead(self, held);  // a promoted call is already counted in running_
    } else {
        --finished_;
    }
    leave();
    return true;
}

void Combiner::restart_in_child() noexcept
{
    // The calls counted, queued and grouped here live on the stacks of the
    // parent's other threads; none of them will ever finish in the child.
    running_ = inside_ = finished_ = expected_ = 0;
    waiting_head_ = waiting_tail_ = nullptr;
    open_groups_ = nullptr;
    lock_.unlock();
}

// Under lock_.
void Combiner::arrive() noexcept
{
    ++inside_;
    if (expected_back_at != this) return;
    expected_back_at = nullptr;
    // Forgotten already when a gathering group stopped waiting for it.
    if (expected_ > 0 && --expected_ == 0) wake_gatherers();
}

// Under lock_.
void Combiner::leave() noexcept
{
    if (under_load()) {
        expected_back_at = this;
        ++expected_;
    }
    --inside_;
    wake_gatherers();
}

// Computes `self` with as many waiting calls of its cost as the lanes take,
// then, if calls are still waiting, one group of them.
void Combiner::lead(Call& self, std::unique_lock<std::mutex>& held) noexcept
{
    compute_group(self, self, held);
    if (Call* oldest = take_oldest()) compute_group(*oldest, self, held);
    --running_;
    promote_oldest();
}

// Under lock_, released while hashing: computes `first` with the waiting
// calls of its cost, starting again whenever another call joins early on,
// and wakes every member but `self`.
void Combiner::compute_group(Call& first, const Call& self, std::unique_lock<std::mutex>& held) noexcept
{
    Group group(*this, first);
    take_same_cost(group);
    if (!group.full() && under_load()) gather(group, held);
    open_group(group);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const std::size_t size = group.size;
        held.unlock();
        BcryptLane lanes[max_bcrypt_lanes];
        for (std::size_t k = 0; k < size; ++k)
            lanes[k] = {group.members[k]->password, group.members[k]->salt, group.members[k]->hash};
        // The cost was checked on entry, so the only other outcome is a restart.
        const LanesOutcome outcome = bcrypt_lanes(std::span(lanes, size), group.cost, group);
        held.lock();
        if (outcome == LanesOutcome::done) break;
        group.grown.store(false, std::memory_order_relaxed);
        group.past_first_eighth = false;
        open_group(group);
    }
    remember_group_time(group.cost, std::chrono::steady_clock::now() - start);
    close_group(group);
    for (std::size_t k = 0; k < group.size; ++k) {
        Call* member = group.members[k];
        if (member == &self) continue;
        member->state = Call::State::done;
        member->wake.notify_one();
        ++finished_;
        combined_.fetch_add(1, std::memory_order_relaxed);
    }
}

// Under lock_: the oldest waiting call, out of the queue and taken.
Combiner::Call* Combiner::take_oldest() noexcept
{
    Call* oldest = waiting_head_;
    if (oldest == nullptr) return nullptr;
    waiting_head_ = oldest->next;
    if (waiting_head_ == nullptr) waiting_tail_ = nullptr;
    oldest->next = nullptr;
    oldest->state = Call::State::taken;
    return oldest;
}

// Under lock_: holds the core, asleep, while calls that just left may come
// back to fill the group, for at most a sixteenth of the last group's time at
// this cost (none before one has been timed).
void Combiner::gather(Group& group, std::unique_lock<std::mutex>& held) noexcept
{
    const auto limit = group_time_[group.cost] / 16;
    if (limit <= std::chrono::steady_clock::duration::zero() || nobody_on_the_way()) return;
    group.gathering = true;
    open_group(group);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (!group.filled.wait_until(held, deadline, [&] { return group.full() || nobody_on_the_way(); }))
        expected_ = 0;  // those it waited for are not coming back soon
    group.gathering = false;
    close_group(group);
}

// Under lock_. A group that was slow because its thread was stopped or
// starved would set a long gathering limit; one time can at most double it.
void Combiner::remember_group_time(std::uint32_t cost, std::chrono::steady_clock::duration took) noexcept
{
    auto& known = group_time_[cost];
    known = known == known.zero() ? took : std::min(took, 2 * known);
}

// Under lock_: the gathering groups look again at whether to wait on.
void Combiner::wake_gatherers() noexcept
{
    if (!nobody_on_the_way()) return;
    for (Group* group = open_groups_; group != nullptr; group = group->next)
        if (group->gathering) group->filled.notify_one();
}

// Under lock_: joins a gathering group of the same cost, or with
// `computing_too` one already computing that still takes calls.
bool Combiner::join_group(Call& self, bool computing_too) noexcept
{
    for (Group* group = open_groups_; group != nullptr; group = group->next) {
        if (group->cost != self.cost || (!group->gathering && !computing_too)) continue;
        group->members[group->size++] = &self;
        self.state = Call::State::taken;
        if (group->gathering) {
            if (group->full()) group->filled.notify_one();
        } else {
            group->grown.store(true, std::memory_order_release);
        }
        if (group->full()) close_group(*group);
        return true;
    }
    return false;
}

// Under lock_: moves waiting calls of the group's cost into it, oldest first.
void Combiner::take_same_cost(Group& group) noexcept
{
    Call* previous = nullptr;
    for (Call* call = waiting_head_; call != nullptr && !group.full();) {
        Call* next = call->next;
        if (call->cost == group.cost) {
            (previous != nullptr ? previous->next : waiting_head_) = next;
            if (waiting_tail_ == call) waiting_tail_ = previous;
            call->state = Call::State::taken;
            call->next = nullptr;
            group.members[group.size++] = call;
        } else {
            previous = call;
        }
        call = next;
    }
}

// Under lock_.
void Combiner::open_group(Group& group) noexcept
{
    if (group.open || group.full()) return;
    group.open = true;
    group.next = open_groups_;
    open_groups_ = &group;
}

// Under lock_.
void Combiner::close_group(Group& group) noexcept
{
    if (!group.open) return;
    group.open = false;
    for (Group** link = &open_groups_; *link != nullptr; link = &(*link)->next) {
        if (*link == &group) {
            *link = group.next;
            break;
        }
    }
    group.next = nullptr;
}

// Under lock_. A core came free: the oldest waiting call computes next, with
// whatever else of its cost is waiting.
void Combiner::promote_oldest() noexcept
{
    while (running_ < cores_) {
        Call* oldest = take_oldest();
        if (oldest == nullptr) return;
        oldest->state = Call::State::leading;
        ++running_;
        oldest->wake.notify_one();
    }
}

}  // namespace tavric::crypto
