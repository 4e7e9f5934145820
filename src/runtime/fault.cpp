/*
 * Reports internal faults on standard error, then throws them as Fault or ends the process. report
 * writes one block with the thread's name and id, the source location and the message. After it
 * comes either a backtrace, when the environment switch is on, or a hint on how to turn it on.
 * fault reports and throws, resume_fault only throws, and abort_at_boundary and allocation_failed
 * end the process.
 */
#include "runtime/fault.hpp"

#include <atomic>
#include <cstdlib>

#include "platform/backtrace.hpp"
#include "platform/thread.hpp"
#include "runtime/pinned_texts.hpp"
#include "runtime/text.hpp"

namespace tavric::runtime {
namespace {

// Shared by all threads so that the backtrace hint appears at most once per process; exchange lets
// exactly one report add it.
std::atomic<bool> hint_given{false};
// Per thread, so a report on one thread does not make a concurrent report on another abort.
thread_local bool reporting = false;

bool backtraces_enabled()
{
    // The one setting the module reads, and only when it reports a fault.
    const char* setting = std::getenv(pinned::backtrace_switch.data());
    // Unset, empty or "0" means off; any other value, such as "1" or "full", turns backtraces on.
    return setting != nullptr && setting[0] != '\0' && std::string_view(setting) != "0";
}

void report(std::string_view message, const SourceLocation& where)
{
    // A fault while a fault is being reported cannot be reported.
    if (reporting) std::abort();
    reporting = true;
    Text name = platform::thread_name();
    if (name.empty()) name = "<unnamed>";
    Text text = "\nthread '";
    text += name;
    text += "' (";
    text += decimal(platform::thread_id());
    text += ") panicked at ";
    text += where.file;
    text += ':';
    text += decimal(where.line);
    text += ':';
    text += decimal(where.column);
    text += ":\n";
    text += message;
    text += '\n';
    const bool with_backtrace = backtraces_enabled();
    // The hint is only given when backtraces are off, since with them on the user already knows
    // the switch.
    if (!with_backtrace && !hint_given.exchange(true)) text += pinned::backtrace_hint;
    write_stderr(text);
    if (with_backtrace) platform::write_backtrace();
    reporting = false;
}

}  // namespace

void fault(Text message, SourceLocation where)
{
    report(message, where);
    throw Fault(std::move(message));
}

void resume_fault(Text message) { throw Fault(std::move(message)); }

void abort_at_boundary(SourceLocation where) noexcept
{
    report(pinned::uncaught_panic, where);
    std::abort();
}

[[noreturn]] void allocation_failed(std::size_t size) noexcept
{
    char digits[24];
    // Formatted into a stack buffer rather than a Text, because building a Text would allocate and
    // could fail again; a 64-bit size has at most 20 decimal digits.
    auto end = std::to_chars(digits, digits + sizeof digits, size).ptr;
    write_stderr(pinned::allocation_failed_head);
    write_stderr(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    write_stderr(pinned::allocation_failed_tail);
    std::abort();
}

}  // namespace tavric::runtime
