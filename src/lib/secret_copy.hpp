// The bytes a detached computation reads, copied out of the argument object
// first. At exit the interpreter frees its objects, constants included,
// while a daemon thread may still be computing: the computation must not
// read interpreter memory then. Wiped when the copy goes.
#pragma once

#include <cstdint>
#include <span>

#include "platform/wipe.hpp"
#include "runtime/memory.hpp"

namespace tavric::lib {

class SecretCopy {
public:
    explicit SecretCopy(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    SecretCopy(SecretCopy&&) noexcept = default;
    SecretCopy& operator=(SecretCopy&&) = delete;
    ~SecretCopy() { platform::wipe(bytes_.data(), bytes_.size()); }

    // Stays valid when the copy is moved: the bytes do not move.
    std::span<const std::uint8_t> view() const noexcept { return bytes_; }

private:
    runtime::Vec<std::uint8_t> bytes_;
};

}  // namespace tavric::lib
