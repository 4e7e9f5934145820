// Hashes per second of bcrypt computed 1 to max_lanes lanes at a time on one thread,
// beside libxcrypt's crypt_r called in a loop, as ratios to libxcrypt.
//
//   bench/bcrypt_lanes.sh [rounds] [first cost] [last cost]
//
// (built through CMake: the bench preset, target bcrypt_lanes_bench)
//
// Every round times one call of each contender, in an order rotated from
// round to round, so that a change in the machine's speed falls on all of
// them; the table gives each one's shortest call (on a shared machine, the
// call least disturbed: use many rounds there), and "spread" how far the
// median call was from the shortest (the noise). A second table gives the
// shortest calls in cycles per Feistel round and lane (16 rounds a block) of
// the time-stamp counter, whose rate is measured against the steady clock
// over the run. Before it prints, every lane's hash is held to libxcrypt's
// for the same password and salt.
#include <crypt.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "crypto/bcrypt.hpp"
#include "hashstring/layout.hpp"

namespace {

using namespace tavric;
using Clock = std::chrono::steady_clock;

constexpr std::size_t max_lanes = crypto::max_bcrypt_lanes;

struct Job {
    std::string password;
    hashstring::Salt salt;
    std::string setting;  // "$2b$cc$<salt>" for crypt_r
};

struct Contender {
    std::string name;
    std::size_t hashes_per_call;
    std::function<void()> call;
    std::vector<double> rates;  // hashes per second, one per round
};

std::vector<Job> make_jobs(std::uint32_t cost)
{
    // A different salt for every lane: 21 characters of the alphabet from
    // an offset, and a last one whose low four bits are zero.
    static constexpr std::string_view alphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const auto salt_text = [](std::size_t k) {
        std::string salt;
        for (std::size_t i = 0; i < hashstring::salt_text_length - 1; ++i)
            salt += alphabet[(7 * k + 3 * i) % alphabet.size()];
        return salt + ".Oeu"[k % 4];
    };
    std::vector<Job> jobs;
    for (std::size_t k = 0; k < max_lanes; ++k) {
        char setting[hashstring::setting_length + 1];
        std::snprintf(setting, sizeof setting, "$2b$%02u$%s", cost, salt_text(k).c_str());
        const auto parsed = hashstring::parse_setting(setting);
        if (!parsed) std::abort();
        jobs.push_back({"password number " + std::to_string(k) + " \xc3\xa9t\xc3\xa9", parsed->salt, setting});
    }
    return jobs;
}

std::string crypt_text(const Job& job, crypt_data& data)
{
    const char* text = crypt_r(job.password.c_str(), job.setting.c_str(), &data);
    if (!text || text[0] == '*') std::abort();
    return text;
}

// The time-stamp counter's ticks; 0 where there is none to read.
std::uint64_t ticks()
{
#if defined(__x86_64__)
    return __rdtsc();
#else
    return 0;
#endif
}

// The time-stamp counter's rate over the whole run, from the first call
// timed; 0 where there is none.
struct TickRate {
    Clock::time_point start = Clock::now();
    std::uint64_t first = ticks();

    double hertz() const
    {
        const std::chrono::duration<double> seconds = Clock::now() - start;
        return double(ticks() - first) / seconds.count();
    }
};

// One rate per round for each contender, from one call each.
void time_rounds(std::vector<Contender>& contenders, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t offset = 0; offset < contenders.size(); ++offset) {
            auto& contender = contenders[(round + offset) % contenders.size()];
            const auto start = Clock::now();
            contender.call();
            const std::chrono::duration<double> seconds = Clock::now() - start;
            contender.rates.push_back(double(contender.hashes_per_call) / seconds.count());
        }
    }
}

double best(std::vector<double> rates) { return *std::max_element(rates.begin(), rates.end()); }

double median(std::vector<double> rates)
{
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

// Blowfish blocks of one hash: the expansion with the salt, two more for
// each of the 2^cost rounds, of (18 + 4 * 256) / 2 blocks each, and 64
// encryptions of the three blocks of text.
double blocks_of_hash(std::uint32_t cost) { return (1 + 2 * std::ldexp(1.0, int(cost))) * 521 + 64 * 3; }

// The rows of the second table, printed after the first.
std::vector<std::string> cycle_rows;

void bench_cost(std::uint32_t cost, int rounds, const TickRate& rate)
{
    const auto jobs = make_jobs(cost);
    auto data = std::make_unique<crypt_data>();
    std::vector<std::string> expected;
    for (const auto& job : jobs) expected.push_back(crypt_text(job, *data).substr(hashstring::setting_length));

    std::array<hashstring::HashText, max_lanes> hashes[max_lanes + 1] = {};
    std::vector<Contender> contenders;
    contenders.push_back({"libxcrypt", 1, [&] { crypt_text(jobs[0], *data); }, {}});
    for (std::size_t lanes = 1; lanes <= max_lanes; ++lanes) {
        contenders.push_back({std::to_string(lanes) + " lanes",
                              lanes,
                              [&, lanes] {
                                  crypto::BcryptLane group[max_lanes];
                                  for (std::size_t k = 0; k < lanes; ++k) {
                                      const auto& password = jobs[k].password;
                                      group[k] = {
                                          {reinterpret_cast<const std::uint8_t*>(password.data()), password.size()},
                                          &jobs[k].salt,
                                          &hashes[lanes][k]};
                                  }
                                  if (!crypto::bcrypt_lanes({group, lanes}, cost)) std::abort();
                              },
                              {}});
    }
    time_rounds(contenders, rounds);

    for (std::size_t lanes = 1; lanes <= max_lanes; ++lanes)
        for (std::size_t k = 0; k < lanes; ++k)
            if (std::string(hashes[lanes][k].begin(), hashes[lanes][k].end()) != expected[k]) {
                std::fprintf(stderr, "cost %u, %zu lanes: lane %zu differs from libxcrypt\n", cost, lanes, k);
                std::exit(1);
            }

    const double peer = best(contenders[0].rates);
    double spread = 0;
    std::printf("%4u %10.1f", cost, peer);
    for (std::size_t i = 1; i < contenders.size(); ++i) std::printf(" %6.2fx", best(contenders[i].rates) / peer);
    for (const auto& contender : contenders)
        spread = std::max(spread, 1 - median(contender.rates) / best(contender.rates));
    std::printf("   %4.1f%%\n", 100 * spread);
    std::fflush(stdout);

    // A contender's shortest call: hashes_per_call / best rate seconds.
    const double hertz = rate.hertz(), rounds_per_hash = 16 * blocks_of_hash(cost);
    char row[256];
    int at = std::snprintf(row, sizeof row, "%4u %10.2f", cost, hertz / (peer * rounds_per_hash));
    for (std::size_t i = 1; i < contenders.size(); ++i)
        at += std::snprintf(row + at, sizeof row - at, " %7.2f", hertz / (best(contenders[i].rates) * rounds_per_hash));
    cycle_rows.push_back(row);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 25;
    const std::uint32_t first = argc > 2 ? std::atoi(argv[2]) : 4;
    const std::uint32_t last = argc > 3 ? std::atoi(argv[3]) : 12;
    std::printf("bcrypt hashes per second on one thread, shortest of %d calls each, as ratios to libxcrypt crypt_r\n",
                rounds);
    std::printf("cost  libxcrypt/s  1 lane ");
    for (std::size_t lanes = 2; lanes <= max_lanes; ++lanes) std::printf(" %zu lanes", lanes);
    std::printf("   spread\n");
    const TickRate rate;
    for (std::uint32_t cost = first; cost <= last; ++cost) bench_cost(cost, rounds, rate);
    if (rate.hertz() == 0) return 0;
    std::printf(
        "\nthe same shortest calls in time-stamp counter cycles per Feistel round and lane (counter at %.0f MHz)\n",
        rate.hertz() / 1e6);
    std::printf("cost  libxcrypt   1 lane ");
    for (std::size_t lanes = 2; lanes <= max_lanes; ++lanes) std::printf(" %zu lanes", lanes);
    std::printf("\n");
    for (const auto& row : cycle_rows) std::printf("%s\n", row.c_str());
}
