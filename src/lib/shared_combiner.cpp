#include "lib/shared_combiner.hpp"

#include <new>

#include "platform/cpus.hpp"
#include "platform/fork.hpp"
#include "runtime/memory.hpp"

namespace tavric::lib {

using boundary::Status;
using boundary::Ref;
using boundary::success;
using boundary::fetch_or_fallback;

using runtime::allocate;

namespace {

crypto::Combiner& make_combiner() noexcept
{
    auto& combiner = *new (allocate(sizeof(crypto::Combiner))) crypto::Combiner(platform::usable_cpus());
    // With the combiner, so once per process, however often the module's
    // creation fails and is tried again: hooks registered twice would take
    // its lock twice at the next fork.
    platform::run_around_fork({
        []() noexcept { shared_combiner().hold_for_fork(); },
        []() noexcept { shared_combiner().release_in_parent(); },
        []() noexcept { shared_combiner().restart_in_child(); },
    });
    return combiner;
}

}  // namespace

crypto::Combiner& shared_combiner() noexcept
{
    // Made under the C++ runtime's one-time initialisation guard, and never
    // destroyed: a daemon thread may still be inside a hash, detached, while
    // the process runs its exit handlers.
    static crypto::Combiner& combiner = make_combiner();
    return combiner;
}

Status publish_combiner()
{
    PyObject* dictionary = PyInterpreterState_GetDict(PyInterpreterState_Get());
    // No dictionary and no exception: the interpreter offers none, and
    // combining simply cannot be switched from the other module.
    if (dictionary == nullptr) return success();
    Ref capsule = Ref::steal(PyCapsule_New(&shared_combiner().switch_flag(), combining_switch_capsule, nullptr));
    if (!capsule) return fetch_or_fallback();
    if (PyDict_SetItemString(dictionary, combining_switch_capsule, capsule.get()) < 0) return fetch_or_fallback();
    return success();
}

}  // namespace tavric::lib
