// What holds whenever lock_ is free (combining.hpp says why the policy is
// what it is):
//
// - A leader is a call that leads a group: it was admitted on a free core,
//   promoted to one, or found no group of its cost to join or wait for.
//   running_ counts the leaders, leading_ them by cost. running_ exceeds
//   cores_ only by leaders of costs that had no other leader.
// - Every waiting call has a leader of its cost: a call queues only behind
//   one, and the last leader of a cost to return promotes the oldest waiting
//   call of that cost. No call waits for a group of another cost.
// - A group's members are of its cost. It is in joinable_ while it may take
//   another call: a lane free, and gathering, or computing in its first
//   eighth. A call joins it only while it is below its share: the calls in
//   play (inside, or expected back) over the cores, rounded up.
// - inside_ counts the calls between entry and return; "under load" means
//   more of them than cores_, and is the only measure of load: it decides
//   whether a leader gathers and whether a returning call is expected back.
// - finished_[c] counts calls of cost c computed in a group and not yet
//   returned; expected_.of(c) calls of cost c whose thread left under load
//   and has not called again (a guess, dropped when a gathering group stops
//   waiting for it), and expected_.total() is their sum over the costs. A
//   group gathers only for calls of its own cost.
// - Calls and groups live on their threads' stacks. A call returns only
//   after it saw its state become done or leading with the lock held, and
//   that happens only after its group stopped reading it; a group leaves
//   joinable_ before its leader's frame ends.
#include "crypto/combining.hpp"

#include <algorithm>

namespace tavric::crypto {

namespace {

// A gathering group sleeps at most this fraction of its cost's last group
// time: more lets a group wait longer than the calls it gains save.
constexpr int gathering_limit_divisor = 16;
// A computing group takes calls, and starts again with them, during this
// fraction of its rounds: later, a restart costs more than a call gains.
constexpr std::uint64_t joining_window_divisor = 8;
// One group's time raises the gathering limit at most this many times: a
// group slowed by a stopped or starved thread must not set a long wait.
constexpr int group_time_max_growth = 2;

// The combiner this thread's last call left under load, where it is counted
// as expected back, by cost, until its next call.
struct ExpectedBack {
    const Combiner* at = nullptr;
    std::uint32_t cost = 0;
};
thread_local ExpectedBack expected_back;

// bcrypt itself, for every combiner but a test's.
class BcryptLanes final : public Combiner::Lanes {
public:
    LanesOutcome compute(std::span<const BcryptLane> lanes, std::uint32_t cost, RoundCheck* check) noexcept override
    {
        if (check != nullptr) return bcrypt_lanes(lanes, cost, *check);
        return bcrypt_lanes(lanes, cost) ? LanesOutcome::done : LanesOutcome::refused;
    }
};
constinit BcryptLanes bcrypt_computation;

}  // namespace

struct Combiner::Call : Chain<Call>::Link {
    enum class State { waiting, done, leading };

    Call(std::span<const std::uint8_t> password, std::uint32_t cost, const hashstring::Salt* salt,
         hashstring::HashText* hash) noexcept
        : cost(cost), password_(password), salt_(salt), hash_(hash)
    {
    }

    BcryptLane lane() const noexcept { return {password_, salt_, hash_}; }
    State state([[maybe_unused]] const Combiner& by) const noexcept REQUIRES(by.lock_) { return state_; }
    void set_state(State state, [[maybe_unused]] const Combiner& by) noexcept REQUIRES(by.lock_) { state_ = state; }

    const std::uint32_t cost;
    // Waited on with the lock; lives on the caller's stack, which it does not
    // leave before it has seen its state change with the lock held.
    std::condition_variable wake;

private:
    const std::span<const std::uint8_t> password_;
    const hashstring::Salt* const salt_;
    hashstring::HashText* const hash_;
    State state_ = State::waiting;  // waiting: queued, or a member of a group still computing
};

// The calls one thread computes together; lives on that thread's stack.
struct Combiner::Group final : RoundCheck, Chain<Group>::Link {
    Group(Combiner& owner, Call& first) noexcept : owner(owner), cost(first.cost), lanes(preferred_bcrypt_lanes())
    {
        members_[size_++] = &first;
    }

    // The computation's own question, asked without the lock: has a call
    // joined (start again with it)? Past its first eighth, the group takes
    // no more calls.
    bool keep_going(std::uint64_t round, std::uint64_t rounds) noexcept override
    {
        if (grown.load(std::memory_order_acquire)) return false;
        if (closed_to_joiners || round < rounds / joining_window_divisor) return true;
        runtime::MutexLock held(owner.lock_);
        owner.joinable_.remove(*this);
        closed_to_joiners = true;
        return !grown.load(std::memory_order_relaxed);
    }

    // Takes no more calls now: it has its share of the calls in play.
    bool full(const Combiner& by) const noexcept REQUIRES(by.lock_) { return size_ >= std::min(lanes, by.share()); }
    // Takes no more calls ever: every lane is taken.
    bool at_lanes([[maybe_unused]] const Combiner& by) const noexcept REQUIRES(by.lock_) { return size_ == lanes; }
    std::size_t size([[maybe_unused]] const Combiner& by) const noexcept REQUIRES(by.lock_) { return size_; }
    Call& member(std::size_t k, [[maybe_unused]] const Combiner& by) const noexcept REQUIRES(by.lock_)
    {
        return *members_[k];
    }
    void add(Call& call, [[maybe_unused]] const Combiner& by) noexcept REQUIRES(by.lock_) { members_[size_++] = &call; }
    bool gathering([[maybe_unused]] const Combiner& by) const noexcept REQUIRES(by.lock_) { return gathering_; }
    void set_gathering(bool on, [[maybe_unused]] const Combiner& by) noexcept REQUIRES(by.lock_) { gathering_ = on; }

    Combiner& owner;
    const std::uint32_t cost;
    const std::size_t lanes;
    std::condition_variable filled;  // the gathering leader waits on it with the lock
    std::atomic<bool> grown{false};  // set with the lock when a call joins
    bool closed_to_joiners = false;  // the computing thread's own

private:
    Call* members_[max_bcrypt_lanes] = {};
    std::size_t size_ = 0;
    bool gathering_ = false;
};

Combiner::Combiner(std::size_t cores) noexcept : Combiner(cores, bcrypt_computation) {}

Combiner::Combiner(std::size_t cores, Lanes& lanes) noexcept : cores_(cores == 0 ? 1 : cores), lanes_(lanes) {}

bool Combiner::hash(std::span<const std::uint8_t> password, std::uint32_t cost, const hashstring::Salt& salt,
                    hashstring::HashText& hash) noexcept
{
    if (!bcrypt_cost_in_range(cost)) return false;
    if (!enabled()) {
        const BcryptLane alone{password, &salt, &hash};
        return lanes_.compute(std::span(&alone, 1), cost, nullptr) == LanesOutcome::done;
    }
    Call self{password, cost, &salt, &hash};
    runtime::MutexLock held(lock_);
    arrive();
    admit(self);
    while (self.state(*this) == Call::State::waiting) lock_.wait(self.wake);
    if (self.state(*this) == Call::State::leading) {
        lead(self);
    } else {
        --finished_[cost];
    }
    leave(self);
    return true;
}

Combiner::Counts Combiner::counts() noexcept
{
    runtime::MutexLock held(lock_);
    Counts now = counts_;
    now.inside = inside_;
    for (const Call* call = waiting_.first(); call != nullptr; call = waiting_.after(*call)) ++now.waiting;
    return now;
}

void Combiner::restart_in_child() noexcept
{
    // The calls counted, queued and grouped here live on the stacks of the
    // parent's other threads; none of them will ever finish in the child.
    running_ = inside_ = 0;
    leading_.fill(0);
    finished_.fill(0);
    expected_.clear();
    waiting_.clear();
    joinable_.clear();
    lock_.unlock();
}

void Combiner::arrive() noexcept
{
    ++inside_;
    if (expected_back.at != this) return;
    expected_back.at = nullptr;
    // Forgotten already when a gathering group stopped waiting for it.
    const std::uint32_t cost = expected_back.cost;
    if (expected_.remove(cost) && expected_.of(cost) == 0) wake_gatherers(cost);
}

// Where a call goes, in the order of preference combining.hpp gives.
void Combiner::admit(Call& self) noexcept
{
    if (join_group(self, false)) return;
    if (core_free()) {
        start_leading(self);
    } else if (join_group(self, true)) {
        // A computing group starts again with it.
    } else if (leading_[self.cost] > 0) {
        enqueue(self);
    } else {
        // Nothing of its cost to join or to wait for: waiting for a core
        // would mean waiting for groups of other costs, however long they
        // take. It computes on its own thread, as with combining off.
        ++counts_.led_over_cores;
        start_leading(self);
    }
}

void Combiner::leave(const Call& self) noexcept
{
    if (under_load()) {
        expected_back = {this, self.cost};
        expected_.add(self.cost);
    }
    --inside_;
    wake_gatherers(self.cost);
}

void Combiner::enqueue(Call& self) noexcept
{
    if (leading_[self.cost] == 0) ++counts_.waited_behind_other_cost;
    waiting_.push_back(self);
}

void Combiner::start_leading(Call& call) noexcept
{
    ++running_;
    ++leading_[call.cost];
    call.set_state(Call::State::leading, *this);
}

// Computes `self` with as many waiting calls of its cost as the lanes take,
// then, if calls of its cost are still waiting, one group of them.
void Combiner::lead(Call& self) noexcept
{
    compute_group(self, self);
    if (Call* oldest = waiting_.take_first([&](const Call& call) { return call.cost == self.cost; })) {
        ++counts_.extra_groups;
        compute_group(*oldest, self);
    }
    --running_;
    --leading_[self.cost];
    promote_after_leader(self.cost);
}

// Released while hashing: computes `first` with the waiting calls of its
// cost, starting again whenever another call joins early on, and wakes
// every member but `self`.
void Combiner::compute_group(Call& first, const Call& self) noexcept
{
    Group group(*this, first);
    take_same_cost(group);
    if (!group.full(*this) && under_load()) gather(group);
    open_group(group);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        BcryptLane lanes[max_bcrypt_lanes];
        const std::size_t size = group.size(*this);
        for (std::size_t k = 0; k < size; ++k) lanes[k] = group.member(k, *this).lane();
        lock_.unlock();
        // The cost was checked on entry, so the only other outcome is a restart.
        const LanesOutcome outcome = lanes_.compute(std::span(lanes, size), group.cost, &group);
        lock_.lock();
        // A call that joined after the computation last asked is computed too.
        if (outcome == LanesOutcome::done && !group.grown.load(std::memory_order_relaxed)) break;
        ++counts_.restarts;
        group.grown.store(false, std::memory_order_relaxed);
        group.closed_to_joiners = false;
        open_group(group);
    }
    remember_group_time(group.cost, std::chrono::steady_clock::now() - start);
    joinable_.remove(group);
    for (std::size_t k = 0; k < group.size(*this); ++k) {
        Call& member = group.member(k, *this);
        if (&member == &self) continue;
        member.set_state(Call::State::done, *this);
        member.wake.notify_one();
        ++finished_[group.cost];
        ++counts_.combined;
    }
}

// Holds the core, asleep, while calls of the group's cost that just left may
// come back to fill it, for at most a fraction of the last group's time at
// this cost (none before one has been timed).
void Combiner::gather(Group& group) noexcept
{
    const auto limit = group_time_[group.cost] / gathering_limit_divisor;
    if (limit <= limit.zero() || nobody_on_the_way(group.cost)) return;
    ++counts_.gathers;
    group.set_gathering(true, *this);
    open_group(group);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!group.full(*this) && !nobody_on_the_way(group.cost)) {
        if (!lock_.wait_until(group.filled, deadline)) {
            // Those it waited for are not coming back soon.
            if (!group.full(*this)) expected_.forget(group.cost);
            break;
        }
    }
    group.set_gathering(false, *this);
    joinable_.remove(group);
}

void Combiner::remember_group_time(std::uint32_t cost, std::chrono::steady_clock::duration took) noexcept
{
    auto& known = group_time_[cost];
    known = known == known.zero() ? took : std::min(took, group_time_max_growth * known);
}

// The gathering groups of a cost look again at whether to wait on.
void Combiner::wake_gatherers(std::uint32_t cost) noexcept
{
    if (!nobody_on_the_way(cost)) return;
    for (Group* group = joinable_.first(); group != nullptr; group = joinable_.after(*group))
        if (group->cost == cost && group->gathering(*this)) group->filled.notify_one();
}

// Joins a gathering group of the same cost, or with `computing_too` one
// already computing that still takes calls.
bool Combiner::join_group(Call& self, bool computing_too) noexcept
{
    for (Group* group = joinable_.first(); group != nullptr; group = joinable_.after(*group)) {
        const bool gathering = group->gathering(*this);
        if (group->cost != self.cost || (!gathering && !computing_too) || group->full(*this)) continue;
        group->add(self, *this);
        if (gathering) {
            if (group->full(*this)) group->filled.notify_one();
        } else {
            group->grown.store(true, std::memory_order_release);
        }
        if (group->at_lanes(*this)) joinable_.remove(*group);
        return true;
    }
    return false;
}

// Moves waiting calls of the group's cost into it, oldest first.
void Combiner::take_same_cost(Group& group) noexcept
{
    while (!group.full(*this)) {
        Call* call = waiting_.take_first([&](const Call& waiting) { return waiting.cost == group.cost; });
        if (call == nullptr) return;
        group.add(*call, *this);
    }
}

// The newest group first: of two that take calls, it has done less work to
// do again.
void Combiner::open_group(Group& group) noexcept
{
    if (!group.at_lanes(*this) && !joinable_.contains(group)) joinable_.push_front(group);
}

void Combiner::promote(Call& call) noexcept
{
    start_leading(call);
    call.wake.notify_one();
}

// A leader returned. Free cores go to the oldest waiting calls, whatever
// their cost. If it was the last leader of its cost, the oldest call of that
// cost still waiting leads next, over the cores if it must: nobody else
// would take it.
void Combiner::promote_after_leader(std::uint32_t cost) noexcept
{
    while (core_free()) {
        Call* oldest = waiting_.take_first([](const Call&) { return true; });
        if (oldest == nullptr) return;
        promote(*oldest);
    }
    if (leading_[cost] > 0) return;
    if (Call* orphan = waiting_.take_first([&](const Call& call) { return call.cost == cost; })) {
        ++counts_.led_over_cores;
        promote(*orphan);
    }
}

template <class Node>
bool Combiner::Chain<Node>::contains(const Node& node) const noexcept
{
    for (const Node* at = head_; at != nullptr; at = after(*at))
        if (at == &node) return true;
    return false;
}

template <class Node>
void Combiner::Chain<Node>::push_back(Node& node) noexcept
{
    static_cast<Link&>(node).next_ = nullptr;
    (tail_ != nullptr ? static_cast<Link&>(*tail_).next_ : head_) = &node;
    tail_ = &node;
}

template <class Node>
void Combiner::Chain<Node>::push_front(Node& node) noexcept
{
    static_cast<Link&>(node).next_ = head_;
    head_ = &node;
    if (tail_ == nullptr) tail_ = &node;
}

template <class Node>
void Combiner::Chain<Node>::remove(Node& node) noexcept
{
    take_first([&](const Node& at) { return &at == &node; });
}

template <class Node>
template <class Wanted>
Node* Combiner::Chain<Node>::take_first(Wanted wanted) noexcept
{
    Node* previous = nullptr;
    for (Node* at = head_; at != nullptr; previous = at, at = after(*at)) {
        if (!wanted(static_cast<const Node&>(*at))) continue;
        unlink(*at, previous);
        return at;
    }
    return nullptr;
}

template <class Node>
void Combiner::Chain<Node>::unlink(Node& node, Node* previous) noexcept
{
    Link& link = node;
    (previous != nullptr ? static_cast<Link&>(*previous).next_ : head_) = link.next_;
    if (tail_ == &node) tail_ = previous;
    link.next_ = nullptr;
}

}  // namespace tavric::crypto
