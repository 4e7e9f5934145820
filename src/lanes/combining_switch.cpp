// Switching the combining of single hashpw/checkpw calls on and off. The
// combiner belongs to _tavric; this module finds its switch, an
// std::atomic<bool>, through the capsule that _tavric leaves in the
// interpreter's dictionary.
#include <atomic>

#include "binding/bind.hpp"
#include "binding/convert.hpp"
#include "boundary/entry.hpp"
#include "lanes/operations.hpp"
#include "lib/shared_combiner.hpp"
#include "runtime/pinned_texts.hpp"

namespace tavric::lanes {

using boundary::Ref;

namespace {

constexpr std::string_view set_names[] = {"enabled"};
constexpr binding::Parameters set_parameters{"set_combining", set_names, 1};
constexpr binding::Parameters get_parameters{"combining_enabled", {}, 0};

boundary::Result<std::atomic<bool>*> find_switch()
{
    // Importing _tavric makes sure that it has published the capsule.
    Ref owner = Ref::steal(PyImport_ImportModule("tavric._tavric"));
    if (!owner) return boundary::fetch_or_fallback();
    PyObject* dictionary = PyInterpreterState_GetDict(PyInterpreterState_Get());
    PyObject* capsule = nullptr;
    if (dictionary != nullptr && PyDict_GetItemStringRef(dictionary, lib::combining_switch_capsule, &capsule) < 0)
        return boundary::fetch_or_fallback();
    Ref held = Ref::steal(capsule);
    if (!held) return boundary::Error::make(PyExc_RuntimeError, runtime::pinned::combiner_missing);
    auto* flag = static_cast<std::atomic<bool>*>(PyCapsule_GetPointer(held.get(), lib::combining_switch_capsule));
    if (flag == nullptr) return boundary::fetch_or_fallback();
    return flag;
}

}  // namespace

boundary::Result<Ref> set_combining(PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames)
{
    binding::Slots<1> slots;
    TAVRIC_TRY(binding::bind(set_parameters, args, nargsf, kwnames, slots));
    TAVRIC_ASSIGN_OR_RETURN(const bool enabled, binding::to_bool(slots[0], "enabled"));
    TAVRIC_ASSIGN_OR_RETURN(std::atomic<bool>* const flag, find_switch());
    flag->store(enabled, std::memory_order_relaxed);  // as Combiner::set_enabled
    return Ref::borrow(Py_None);
}

boundary::Result<Ref> combining_enabled(PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames)
{
    binding::Slots<0> slots;
    TAVRIC_TRY(binding::bind(get_parameters, args, nargsf, kwnames, slots));
    TAVRIC_ASSIGN_OR_RETURN(std::atomic<bool>* const flag, find_switch());
    return Ref::borrow(flag->load(std::memory_order_relaxed) ? Py_True : Py_False);
}

}  // namespace tavric::lanes
