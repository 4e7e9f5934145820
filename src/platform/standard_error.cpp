/*
 * Writes to standard error with unbuffered system calls, looping until every byte is out or a
 * write fails.
 */
#include "platform/standard_error.hpp"

#include <algorithm>
#include <cstddef>
#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace tavric::platform {

#if defined(_WIN32)

void write_stderr(std::string_view bytes) noexcept
{
    // The handle, not the C runtime's descriptor 2: the module's C runtime
    // need not be the interpreter's.
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
        // WriteFile takes a DWORD count, so a longer text goes out in pieces of at most MAXDWORD
        // bytes.
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), wanted, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

#else

void write_stderr(std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        // A signal before anything was written is retried, not taken as failure.
        if (written < 0 && errno == EINTR) continue;
        // Stopping on a zero-byte write keeps the loop from spinning for ever.
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

#endif

}  // namespace tavric::platform
