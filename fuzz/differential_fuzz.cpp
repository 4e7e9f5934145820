// Our bcrypt and bcrypt_pbkdf against independent implementations on
// fuzzer-chosen input: nettle's bcrypt and Botan's bcrypt_pbkdf.
//  - a group of 1 to max_bcrypt_lanes lanes, each with its own password (0 to 90 bytes, so
//    also past the 72 that bcrypt reads) and salt, hashed together at cost 4:
//    every lane's hash equals nettle's and the single-lane bcrypt()'s;
//  - the same group given up at a chosen round writes nothing, and computed
//    again gives the same hashes;
//  - bcrypt_pbkdf at one round, for 1 to 224 bytes of key (up to seven
//    blocks, past the five or six lanes interleaved at once), equals Botan's.
// Cost 4 and one round keep an input to a few milliseconds.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <botan/pwdhash.h>
#include <nettle/blowfish.h>

#include "crypto/bcrypt.hpp"
#include "crypto/bcrypt_pbkdf.hpp"

using namespace tavric;

namespace {

constexpr std::uint32_t cost = 4;

struct Job {
    std::vector<std::uint8_t> password;
    hashstring::Salt salt{};
    hashstring::HashText hash{};
};

// nettle reads the key with its terminating zero byte, like the C
// implementations; given "$2b" it computes the same way for every label.
hashstring::HashText nettle_hash(const Job& job)
{
    std::vector<std::uint8_t> key(job.password);
    key.push_back(0);
    static constexpr std::uint8_t scheme[] = {'$', '2', 'b'};
    char output[BLOWFISH_BCRYPT_HASH_SIZE] = {};
    if (!blowfish_bcrypt_hash(reinterpret_cast<std::uint8_t*>(output), job.password.size(), key.data(), sizeof scheme,
                              scheme, static_cast<int>(cost), job.salt.data()))
        std::abort();
    hashstring::HashText hash;
    std::copy_n(output + hashstring::setting_length, hash.size(), hash.begin());
    return hash;
}

class GiveUpAt final : public crypto::RoundCheck {
public:
    explicit GiveUpAt(std::uint64_t round) : round_(round) {}
    bool keep_going(std::uint64_t round, std::uint64_t) noexcept override { return round < round_; }

private:
    std::uint64_t round_;
};

std::vector<crypto::BcryptLane> group_of(std::vector<Job>& jobs)
{
    std::vector<crypto::BcryptLane> lanes;
    for (auto& job : jobs) lanes.push_back({job.password, &job.salt, &job.hash});
    return lanes;
}

void check_bcrypt_lanes(FuzzedDataProvider& input)
{
    std::vector<Job> jobs(input.ConsumeIntegralInRange<std::size_t>(1, crypto::max_bcrypt_lanes));
    for (auto& job : jobs) {
        job.password = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 90));
        const auto salt = input.ConsumeBytes<std::uint8_t>(job.salt.size());
        std::ranges::copy(salt, job.salt.begin());
        job.hash.fill('?');
    }
    const auto lanes = group_of(jobs);

    GiveUpAt give_up(input.ConsumeIntegralInRange<std::uint64_t>(0, (1u << cost) - 1));
    if (crypto::bcrypt_lanes(lanes, cost, give_up) != crypto::LanesOutcome::abandoned) std::abort();
    for (const auto& job : jobs)
        if (std::ranges::any_of(job.hash, [](char c) { return c != '?'; })) std::abort();

    if (!crypto::bcrypt_lanes(lanes, cost)) std::abort();
    for (const auto& job : jobs) {
        if (job.hash != nettle_hash(job)) std::abort();
        const auto single = crypto::bcrypt(job.password, cost, job.salt);
        if (!single || *single != job.hash) std::abort();
    }
}

void check_bcrypt_pbkdf(FuzzedDataProvider& input)
{
    const auto password = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(1, 100));
    const auto salt = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(1, 100));
    std::vector<std::uint8_t> ours(input.ConsumeIntegralInRange<std::size_t>(1, 224));
    std::vector<std::uint8_t> botan(ours.size());
    const auto status = crypto::bcrypt_pbkdf(password, salt, 1, ours);
    // Empty input gives nothing to compare: the fuzzer ran out of bytes.
    if (password.empty() || salt.empty()) {
        if (status != crypto::PbkdfStatus::invalid_param_len) std::abort();
        return;
    }
    if (status != crypto::PbkdfStatus::ok) std::abort();
    Botan::PasswordHashFamily::create_or_throw("Bcrypt-PBKDF")
        ->from_params(1)
        ->derive_key(botan.data(), botan.size(), reinterpret_cast<const char*>(password.data()), password.size(),
                     salt.data(), salt.size());
    if (ours != botan) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool())
        check_bcrypt_lanes(input);
    else
        check_bcrypt_pbkdf(input);
    return 0;
}
