// Start-up of _lanes, the package's batch module: hashpw and checkpw over
// many pairs in interleaved lanes, the switch for combining single calls, and
// the limits, defaults and messages the Python layer needs, exported from the
// very constants the native code uses so that Python never retypes them.
#include "boundary/entry.hpp"
#include "crypto/bcrypt.hpp"
#include "hashstring/layout.hpp"
#include "lanes/operations.hpp"
#include "lib/defaults.hpp"
#include "runtime/pinned_texts.hpp"
#include "startup/module_maker.hpp"

namespace tavric::lanes {
namespace {

// Never freed: the interpreter keeps its address.
PyModuleDef definition = startup::single_phase_definition("_lanes");

constexpr startup::Function functions[] = {
    {"hashpw_many", boundary::function_entry<hashpw_many>, "hashpw_many(passwords, salts)\n--\n\n"},
    {"checkpw_many", boundary::function_entry<checkpw_many>, "checkpw_many(passwords, hashed_passwords)\n--\n\n"},
    {"set_combining", boundary::function_entry<set_combining>, "set_combining(enabled)\n--\n\n"},
    {"combining_enabled", boundary::function_entry<combining_enabled>, "combining_enabled()\n--\n\n"},
};

namespace pinned = runtime::pinned;

template <class Value>
struct Named {
    const char* name;
    Value value;
};

// The ValueError messages the command line recognises, and the label of new
// hashes when none is named.
constexpr Named<std::string_view> texts[] = {
    {"INVALID_SALT_MESSAGE", pinned::invalid_salt},
    {"PASSWORD_TOO_LONG_MESSAGE", pinned::password_too_long},
    {"EMPTY_INPUT_MESSAGE", pinned::kdf_empty_input},
    {"DEFAULT_PREFIX", lib::default_prefix},
};

// Not constexpr: the lane count follows the processor.
const Named<std::size_t> limits[] = {
    {"MAX_PASSWORD_BYTES", crypto::bcrypt_max_key},
    {"MIN_COST", crypto::bcrypt_min_cost},
    {"MAX_COST", crypto::bcrypt_max_cost},
    {"HASH_LENGTH", hashstring::hash_length},
    {"SETTING_LENGTH", hashstring::setting_length},
    {"SALT_LENGTH", hashstring::salt_text_length},
    {"CHECKSUM_LENGTH", hashstring::hash_text_length},
    {"LANES", crypto::preferred_bcrypt_lanes()},
    {"DEFAULT_COST", lib::default_cost},
    {"KDF_MAX_KEY_BYTES", lib::kdf_max_key_bytes},
    {"KDF_MIN_ROUNDS", lib::kdf_min_rounds},
    {"KDF_FEW_ROUNDS", lib::kdf_few_rounds},
};

// The package's Python layer imports these by name; `__all__` keeps listing
// the functions alone.
boundary::Status finish(PyObject* module)
{
    for (const auto& text : texts) {
        boundary::Ref value = boundary::Ref::steal(
            PyUnicode_FromStringAndSize(text.value.data(), static_cast<Py_ssize_t>(text.value.size())));
        TAVRIC_TRY(startup::add_unlisted(module, text.name, std::move(value)));
    }
    for (const auto& limit : limits)
        TAVRIC_TRY(startup::add_unlisted(module, limit.name, boundary::Ref::steal(PyLong_FromSize_t(limit.value))));
    // The package's one PanicException class, which _tavric raises too.
    TAVRIC_ASSIGN_OR_RETURN(PyObject* const panic_type, boundary::find_panic_exception_type());
    return startup::add_unlisted(module, "PanicException", boundary::Ref::borrow(panic_type));
}

constexpr startup::ModuleSpec spec{&definition, functions, {}, finish};

}  // namespace
}  // namespace tavric::lanes

PyMODINIT_FUNC PyInit__lanes(void)
{
    return tavric::boundary::boundary_entry([] { return tavric::startup::make_module(tavric::lanes::spec); });
}
