#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "crypto/bcrypt.hpp"
#include "crypto/combining.hpp"
#include "platform/cpus.hpp"
#include "platform/fork.hpp"
#include "random_input.hpp"

namespace tavric::crypto {
namespace {

struct Case {
    std::vector<std::uint8_t> password;
    std::uint32_t cost;
    hashstring::Salt salt;
    std::string expected;
};

std::string text(const hashstring::HashText& hash) { return std::string(hash.begin(), hash.end()); }

// Random passwords of 0..72 bytes (zero bytes among them) at costs 4 and 5,
// with the single-lane hash each must give.
std::vector<Case> make_cases(std::size_t count, std::uint32_t seed)
{
    test_support::RandomInput generator(seed);
    std::vector<Case> cases;
    for (std::size_t i = 0; i < count; ++i) {
        Case c{generator.bytes(generator() % 73), 4 + generator() % 2, {}, {}};
        const auto salt = generator.bytes(hashstring::salt_bytes);
        std::copy(salt.begin(), salt.end(), c.salt.begin());
        c.expected = text(*bcrypt(c.password, c.cost, c.salt));
        cases.push_back(std::move(c));
    }
    return cases;
}

// Each thread hashes its share of the cases through the combiner, all at once.
std::vector<std::string> hash_from_threads(Combiner& combiner, const std::vector<Case>& cases, std::size_t threads)
{
    std::vector<std::string> results(cases.size());
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (std::size_t i = t; i < cases.size(); i += threads) {
                hashstring::HashText hash;
                results[i] =
                    combiner.hash(cases[i].password, cases[i].cost, cases[i].salt, hash) ? text(hash) : "<refused>";
            }
        });
    for (auto& thread : pool) thread.join();
    return results;
}

std::vector<std::string> expected_of(const std::vector<Case>& cases)
{
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(c.expected);
    return expected;
}

void expect_results(const std::vector<Case>& cases, const std::vector<std::string>& results)
{
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(results[i], cases[i].expected)
            << "case " << i << ", cost " << cases[i].cost << ", length " << cases[i].password.size();
}

TEST(Combiner, CallsBeyondTheCoresAreCombinedWithIdenticalResults)
{
    const auto cases = make_cases(96, 20261211);
    Combiner combiner(1);
    expect_results(cases, hash_from_threads(combiner, cases, 8));
    EXPECT_GT(combiner.counts().combined, 0u);
}

TEST(Combiner, NothingIsCombinedWithinTheCoresOrWhenSwitchedOff)
{
    const auto cases = make_cases(32, 7);
    Combiner roomy(8);
    expect_results(cases, hash_from_threads(roomy, cases, 4));
    EXPECT_EQ(roomy.counts().combined, 0u);

    Combiner off(1);
    off.set_enabled(false);
    expect_results(cases, hash_from_threads(off, cases, 8));
    EXPECT_EQ(off.counts().combined, 0u);
}

TEST(Combiner, AGroupDoesNotWaitLongForThreadsThatNeverComeBack)
{
    const auto cases = make_cases(40, 5);
    const std::vector<Case> first(cases.begin(), cases.begin() + 32), then(cases.begin() + 32, cases.end());
    const pid_t child = fork();
    if (child == 0) {
        alarm(30);  // a hang fails the test rather than stopping it
        Combiner combiner(1);
        // Threads leave under load, so the combiner expects them back; they
        // end instead, some while others still hash, and then all of them.
        bool right = hash_from_threads(combiner, first, 8) == expected_of(first);
        right = right && hash_from_threads(combiner, then, 4) == expected_of(then);
        _exit(right ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(Combiner, RefusesACostOutsideTheRange)
{
    Combiner combiner(1);
    hashstring::HashText hash;
    hash.fill('?');
    for (std::uint32_t cost : {0u, 3u, 32u, 0xffffffffu}) {
        EXPECT_FALSE(combiner.hash({}, cost, hashstring::Salt{}, hash)) << cost;
        EXPECT_EQ(text(hash), std::string(hashstring::hash_text_length, '?'));
    }
}

TEST(Combiner, UsableCpusIsAtLeastOne) { EXPECT_GE(platform::usable_cpus(), 1u); }

// A combiner for one core, looked after across fork() as the module's own is.
Combiner& forked_combiner()
{
    static Combiner combiner(1);
    static const bool hooked = [] {
        platform::run_around_fork({
            []() noexcept { forked_combiner().hold_for_fork(); },
            []() noexcept { forked_combiner().release_in_parent(); },
            []() noexcept { forked_combiner().restart_in_child(); },
        });
        return true;
    }();
    (void)hooked;
    return combiner;
}

TEST(Combiner, AForkedChildHashesWhateverTheParentsThreadsWereDoing)
{
    const auto cases = make_cases(2, 11);
    Combiner& combiner = forked_combiner();
    // One thread holds the only core with a long hash; another, of another
    // cost, waits in the queue behind it when the process forks.
    std::thread leader([&] {
        hashstring::HashText hash;
        combiner.hash(cases[0].password, 13, cases[0].salt, hash);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread waiter([&] {
        hashstring::HashText hash;
        combiner.hash(cases[1].password, cases[1].cost, cases[1].salt, hash);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const pid_t child = fork();
    if (child == 0) {
        alarm(30);  // a hang fails the test rather than stopping it
        hashstring::HashText hash;
        const bool hashed = combiner.hash(cases[0].password, cases[0].cost, cases[0].salt, hash);
        _exit(hashed && text(hash) == cases[0].expected ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    leader.join();
    waiter.join();
}

// The policy, step by step: a computation the test drives stands in for
// bcrypt's, and each call runs on a thread of its own, so the tests see
// which thread computed which calls together, and in which order, without
// timing anything.

// Polls until `done` holds, for at most 20 s: a broken rule shows as false
// here, not as a hang.
template <class Condition>
bool eventually(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Groups of a held cost compute nothing until the test lets the cost go,
// asking their round check all the while as if at the round the test sets
// (0 at first: a group takes calls). Then each group computes the real
// hashes. Every group is recorded: its cost, its calls' passwords and the
// thread that computed it.
class HeldLanes final : public Combiner::Lanes {
public:
    struct Group {
        std::uint32_t cost;
        std::vector<std::string> passwords;
        std::thread::id thread;
        bool abandoned = false;
        std::uint64_t round_asked = 0;
    };

    void hold(std::uint32_t cost)
    {
        std::lock_guard held(lock_);
        held_[cost] = true;
    }

    void let_go(std::uint32_t cost)
    {
        std::lock_guard held(lock_);
        held_[cost] = false;
        changed_.notify_all();
    }

    void let_go_all()
    {
        std::lock_guard held(lock_);
        held_.fill(false);
        changed_.notify_all();
    }

    // The held groups of `cost` are past the part of their rounds in which
    // they take calls, and have asked their check so.
    bool past_joining(std::uint32_t cost)
    {
        std::unique_lock held(lock_);
        round_[cost] = std::uint64_t{1} << cost;
        return changed_.wait_for(held, std::chrono::seconds(30), [&] {
            for (std::size_t k = 0; k < groups_.size(); ++k)
                if (groups_[k].cost == cost && running_[k] && groups_[k].round_asked != round_[cost]) return false;
            return true;
        });
    }

    std::vector<Group> groups()
    {
        std::lock_guard held(lock_);
        return groups_;
    }

    // The group that computed `password`'s call to the end.
    Group computed(const std::string& password)
    {
        for (const Group& group : groups())
            for (const std::string& member : group.passwords)
                if (member == password && !group.abandoned) return group;
        return {};
    }

    LanesOutcome compute(std::span<const BcryptLane> lanes, std::uint32_t cost, RoundCheck* check) noexcept override
    {
        std::unique_lock held(lock_);
        const std::size_t index = groups_.size();
        Group group{cost, {}, std::this_thread::get_id()};
        for (const BcryptLane& lane : lanes) group.passwords.emplace_back(lane.password.begin(), lane.password.end());
        groups_.push_back(std::move(group));
        running_.push_back(true);
        changed_.notify_all();
        while (held_[cost]) {
            const std::uint64_t round = round_[cost];
            held.unlock();
            const bool keep_going = check == nullptr || check->keep_going(round, std::uint64_t{1} << cost);
            held.lock();
            groups_[index].round_asked = round;
            changed_.notify_all();
            if (!keep_going) {
                groups_[index].abandoned = true;
                running_[index] = false;
                return LanesOutcome::abandoned;
            }
            changed_.wait_for(held, std::chrono::milliseconds(1));
        }
        held.unlock();
        const bool computed = bcrypt_lanes(lanes, cost);
        held.lock();
        running_[index] = false;
        return computed ? LanesOutcome::done : LanesOutcome::refused;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::array<bool, bcrypt_max_cost + 1> held_{};
    std::array<std::uint64_t, bcrypt_max_cost + 1> round_{};
    std::vector<Group> groups_;
    std::vector<bool> running_;
};

// One hashpw on a thread of its own. A test that stops before the call
// ended lets every held group go, so as not to wait for ever for it.
class CallOnThread {
public:
    CallOnThread(Combiner& combiner, HeldLanes& lanes, std::string password, std::uint32_t cost)
        : lanes_(lanes), password_(std::move(password))
    {
        salt_.fill(static_cast<std::uint8_t>(cost));
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(password_.data()), password_.size());
        expected_ = text(*bcrypt(bytes, cost, salt_));
        thread_ = std::thread([this, &combiner, bytes, cost] {
            hashstring::HashText hash;
            result_ = combiner.hash(bytes, cost, salt_, hash) ? text(hash) : "<refused>";
            done_.store(true);
        });
    }
    ~CallOnThread()
    {
        if (!thread_.joinable()) return;
        lanes_.let_go_all();
        thread_.join();
    }

    // Waits for the call's end: whether it came, with the right hash.
    bool ends_right()
    {
        if (!eventually([&] { return done(); })) return false;
        thread_.join();
        return right();
    }

    bool done() const { return done_.load(); }
    bool right() const { return done() && result_ == expected_; }
    std::thread::id thread() const { return thread_.get_id(); }

private:
    HeldLanes& lanes_;
    std::string password_;
    hashstring::Salt salt_;
    std::string expected_;
    std::string result_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(CombinerPolicy, ACheapCallIsNeverQueuedBehindAnExpensiveGroup)
{
    HeldLanes lanes;
    Combiner combiner(1, lanes);
    lanes.hold(8);
    CallOnThread expensive(combiner, lanes, "expensive", 8);
    ASSERT_TRUE(eventually([&] { return lanes.groups().size() == 1; }));
    // The only core computes a cost-8 group that has not finished; a cost-4
    // call computes on its own thread meanwhile, as with combining off.
    CallOnThread cheap(combiner, lanes, "cheap", 4);
    const bool cheap_first = eventually([&] { return cheap.done(); });
    EXPECT_FALSE(expensive.done());
    lanes.let_go(8);
    ASSERT_TRUE(cheap_first) << "the cost-4 call waited for the cost-8 group";
    EXPECT_TRUE(cheap.right());
    EXPECT_EQ(lanes.computed("cheap").thread, cheap.thread());
    ASSERT_TRUE(eventually([&] { return expensive.done(); }));
    EXPECT_TRUE(expensive.right());
    const auto counts = combiner.counts();
    EXPECT_EQ(counts.led_over_cores, 1u);
    EXPECT_EQ(counts.waited_behind_other_cost, 0u);
}

TEST(CombinerPolicy, ACallJoinsAComputingGroupOfItsCostEarlyOnOnly)
{
    HeldLanes lanes;
    Combiner combiner(1, lanes);
    lanes.hold(5);
    lanes.hold(6);
    CallOnThread first(combiner, lanes, "first", 5);
    ASSERT_TRUE(eventually([&] { return lanes.groups().size() == 1; }));
    // Early in the group's rounds: a call of its cost joins, and the group
    // starts again with both.
    CallOnThread joins(combiner, lanes, "joins", 5);
    ASSERT_TRUE(eventually([&] { return lanes.groups().size() == 2; }));
    EXPECT_TRUE(lanes.groups()[0].abandoned);
    EXPECT_EQ(lanes.groups()[1].passwords, (std::vector<std::string>{"first", "joins"}));
    // A call of another cost does not join; it leads a group of its own.
    CallOnThread other(combiner, lanes, "other", 6);
    ASSERT_TRUE(eventually([&] { return lanes.groups().size() == 3; }));
    EXPECT_EQ(lanes.groups()[2].passwords, std::vector<std::string>{"other"});
    EXPECT_EQ(lanes.groups()[2].thread, other.thread());
    // Past that part of its rounds, the group takes no more calls: the next
    // one of its cost waits for it.
    ASSERT_TRUE(lanes.past_joining(5));
    CallOnThread late(combiner, lanes, "late", 5);
    ASSERT_TRUE(eventually([&] { return combiner.counts().waiting == 1; }));
    EXPECT_EQ(lanes.groups().size(), 3u);
    lanes.let_go(5);
    lanes.let_go(6);
    ASSERT_TRUE(eventually([&] { return first.done() && joins.done() && other.done() && late.done(); }));
    EXPECT_TRUE(first.right() && joins.right() && other.right() && late.right());
    EXPECT_EQ(lanes.computed("joins").thread, first.thread());
    const auto counts = combiner.counts();
    EXPECT_EQ(counts.restarts, 1u);
    EXPECT_EQ(counts.combined, 2u);  // "joins", and "late" in the leader's one more group
}

TEST(CombinerPolicy, GroupsShareTheCallsEvenlyOverTheCores)
{
    HeldLanes lanes;
    Combiner combiner(2, lanes);
    lanes.hold(5);
    CallOnThread a(combiner, lanes, "a", 5);
    ASSERT_TRUE(eventually([&] { return lanes.groups().size() == 1; }));
    CallOnThread b(combiner, lanes, "b", 5);
    ASSERT_TRUE(eventually([&] { return lanes.groups().size() == 2; }));
    // Each core leads a group of one. The next call joins the newer group;
    // with four calls on two cores, that group has its two, and the fourth
    // joins the other.
    CallOnThread c(combiner, lanes, "c", 5);
    ASSERT_TRUE(eventually([&] { return lanes.groups().size() == 3; }));
    CallOnThread d(combiner, lanes, "d", 5);
    ASSERT_TRUE(eventually([&] { return lanes.groups().size() == 4; }));
    lanes.let_go(5);
    ASSERT_TRUE(a.ends_right() && b.ends_right() && c.ends_right() && d.ends_right());
    EXPECT_EQ(lanes.computed("b").passwords, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(lanes.computed("a").passwords, (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(combiner.counts().restarts, 2u);
}

TEST(CombinerPolicy, ALeaderComputesOneMoreGroupOfItsOwnCostOnly)
{
    HeldLanes lanes;
    Combiner combiner(1, lanes);
    lanes.hold(5);
    lanes.hold(6);
    CallOnThread five(combiner, lanes, "five", 5);
    ASSERT_TRUE(eventually([&] { return lanes.groups().size() == 1; }));
    ASSERT_TRUE(lanes.past_joining(5));
    // Its cost had no leader, so it leads, over the cores.
    CallOnThread six(combiner, lanes, "six", 6);
    ASSERT_TRUE(eventually([&] { return lanes.groups().size() == 2; }));
    ASSERT_TRUE(lanes.past_joining(6));
    // Queued in this order, each behind the leader of its cost.
    CallOnThread six_waits(combiner, lanes, "six waits", 6);
    ASSERT_TRUE(eventually([&] { return combiner.counts().waiting == 1; }));
    CallOnThread five_waits(combiner, lanes, "five waits", 5);
    ASSERT_TRUE(eventually([&] { return combiner.counts().waiting == 2; }));

    // The cost-5 leader computes the cost-5 call that waits, not the older
    // cost-6 one, which still waits for its own leader.
    lanes.let_go(5);
    ASSERT_TRUE(eventually([&] { return five.done() && five_waits.done(); }));
    EXPECT_TRUE(five.right() && five_waits.right());
    EXPECT_EQ(lanes.computed("five waits").thread, five.thread());
    EXPECT_EQ(lanes.computed("five waits").passwords, std::vector<std::string>{"five waits"});
    EXPECT_FALSE(six_waits.done());
    EXPECT_EQ(combiner.counts().waiting, 1u);

    lanes.let_go(6);
    ASSERT_TRUE(eventually([&] { return six.done() && six_waits.done(); }));
    EXPECT_TRUE(six.right() && six_waits.right());
    EXPECT_EQ(lanes.computed("six waits").thread, six.thread());
    const auto counts = combiner.counts();
    EXPECT_EQ(counts.extra_groups, 2u);
    EXPECT_EQ(counts.waited_behind_other_cost, 0u);
}

TEST(CombinerPolicy, AGroupGathersOnlyForCallsOfItsOwnCost)
{
    HeldLanes lanes;
    Combiner combiner(1, lanes);
    // Each cost's first group, without load, gives its gathering limit.
    ASSERT_TRUE(CallOnThread(combiner, lanes, "timed", 4).ends_right());
    ASSERT_TRUE(CallOnThread(combiner, lanes, "timed", 5).ends_right());
    lanes.hold(8);
    CallOnThread busy(combiner, lanes, "busy", 8);
    ASSERT_TRUE(eventually([&] { return lanes.groups().size() == 3; }));
    // Under load: this call's thread leaves while the core is taken, and is
    // expected back at cost 5.
    ASSERT_TRUE(CallOnThread(combiner, lanes, "leaves", 5).ends_right());
    EXPECT_EQ(combiner.counts().gathers, 0u);
    // Nobody of cost 4 is on the way: its group starts at once.
    ASSERT_TRUE(CallOnThread(combiner, lanes, "cheap", 4).ends_right());
    EXPECT_EQ(combiner.counts().gathers, 0u);
    // A cost-5 call is, so this group waits for it (until its limit: the
    // thread has ended).
    ASSERT_TRUE(CallOnThread(combiner, lanes, "gathers", 5).ends_right());
    EXPECT_EQ(combiner.counts().gathers, 1u);
    lanes.let_go(8);
    ASSERT_TRUE(eventually([&] { return busy.done(); }));
    EXPECT_TRUE(busy.right());
}

}  // namespace
}  // namespace tavric::crypto
