// Start-up of _tavric: its definition, functions and attributes.
#include "lib/defaults.hpp"
#include "lib/metadata.hpp"
#include "lib/operations.hpp"
#include "lib/shared_combiner.hpp"
#include "runtime/constant_text.hpp"
#include "runtime/text.hpp"
#include "boundary/entry.hpp"
#include "startup/module_maker.hpp"

namespace tavric::lib {

using boundary::Status;
using runtime::to_text;

namespace {

// Never freed: the interpreter keeps its address.
PyModuleDef definition = startup::single_phase_definition("_tavric");

// gensalt's signature shows its defaults as they are.
constexpr std::string_view gensalt_opening = "gensalt(rounds=";
// The signature is joined at compile time from the same constants gensalt uses, so a change to
// default_cost or default_prefix changes what help() shows; the trailing "--" line and blank line
// are CPython's marker for a text signature.
constexpr std::string_view gensalt_between = ", prefix=b'";
constexpr std::string_view gensalt_closing = "')\n--\n\n";
constexpr auto gensalt_signature = runtime::join<gensalt_opening, runtime::decimal_view<default_cost>, gensalt_between,
                                                 default_prefix, gensalt_closing>();

// Each entry wraps its Result-returning function in boundary::function_entry, and its text begins
// with the signature in the same marked form.
constexpr startup::Function functions[] = {
    {"checkpw", boundary::function_entry<checkpw>, "checkpw(password, hashed_password)\n--\n\n"},
    {"gensalt", boundary::function_entry<gensalt>, gensalt_signature.c_str()},
    {"hashpw", boundary::function_entry<hashpw>, "hashpw(password, salt)\n--\n\n"},
    {"kdf", boundary::function_entry<kdf>,
     "kdf(password, salt, desired_key_bytes, rounds, ignore_few_rounds=False)\n--\n\n"},
};

constexpr startup::Attribute attributes[] = {
    {"__title__", metadata::title},        {"__summary__", metadata::summary}, {"__uri__", metadata::uri},
    {"__version_ex__", metadata::version}, {"__author__", metadata::author},   {"__email__", metadata::email},
    {"__license__", metadata::license},
};

Status finish(PyObject* module)
{
    // __copyright__ is set here rather than in the attributes table because it is joined from two
    // metadata texts at run time.
    TAVRIC_TRY(
        startup::add_text(module, "__copyright__", to_text(metadata::copyright_prefix) + to_text(metadata::author)));
    // Publishing calls shared_combiner(), so the combiner and its fork hooks are made here on the
    // first module creation; a failure fails the creation.
    return lib::publish_combiner();
}

constexpr startup::ModuleSpec spec{&definition, functions, attributes, finish};

}  // namespace
}  // namespace tavric::lib

PyMODINIT_FUNC PyInit__tavric(void)
{
    // The interpreter finds this function by the name PyInit_ plus the module name, so it must
    // match "_tavric" in the definition.
    return tavric::boundary::boundary_entry([] { return tavric::startup::make_module(tavric::lib::spec); });
}
