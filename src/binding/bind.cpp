/*
 * Binds a vectorcall's arguments into one slot per parameter, positional ones first and then each
 * keyword, and builds CPython-style TypeError messages from pinned templates for each way binding
 * can fail. The caller's slot span must hold at least as many entries as the function has names.
 * After a success, slots below the required count are all filled, and unfilled optional slots are
 * null.
 */
#include "binding/bind.hpp"

#include "binding/display.hpp"
#include "boundary/objects.hpp"
#include "runtime/pinned_texts.hpp"
#include "runtime/text.hpp"

namespace tavric::binding {

using boundary::Error;
using boundary::Status;
using boundary::success;
using runtime::Text;
using runtime::decimal;
using runtime::fill;
namespace pinned = runtime::pinned;

namespace {

Error type_error(Text message) { return Error::make(PyExc_TypeError, std::move(message)); }

// _tavric's functions reach this only with two or more parameters and three
// or more arguments, so always in the plural; the batch module's have fewer.
Error too_many_positional(const Parameters& parameters, std::size_t given)
{
    const std::size_t count = parameters.names.size();
    // The singular appears only for a function with exactly one parameter that is required; one
    // optional parameter still reads "arguments".
    const std::string_view arguments = count == 1 && parameters.required == 1 ? "argument" : "arguments";
    const std::string_view verb = given == 1 ? "was" : "were";
    // With no optional parameters the message gives one count; otherwise it gives the range, e.g.
    // required 1 and count 3 gives "from 1 to 3".
    if (parameters.required == count)
        return type_error(
            fill(pinned::takes_positional, {parameters.function, decimal(count), arguments, decimal(given), verb}));
    return type_error(fill(pinned::takes_from_to, {parameters.function, decimal(parameters.required), decimal(count),
                                                   arguments, decimal(given), verb}));
}

Error unexpected_keyword(const Parameters& parameters, PyObject* keyword)
{
    return type_error(fill(pinned::unexpected_keyword, {parameters.function, display(keyword)}));
}

Error multiple_values(const Parameters& parameters, std::string_view keyword)
{
    return type_error(fill(pinned::multiple_values, {parameters.function, keyword}));
}

Error missing_required(const Parameters& parameters, std::span<PyObject*> slots)
{
    // Holds at most eight missing names, so a function's required count must stay at or below
    // eight.
    std::array<std::string_view, 8> missing;
    std::size_t count = 0;
    // Lists every missing required name at once rather than stopping at the first, e.g. "'a' and
    // 'c'".
    for (std::size_t i = 0; i < parameters.required; ++i)
        if (slots[i] == nullptr) missing[count++] = parameters.names[i];
    return type_error(
        fill(pinned::missing_required, {parameters.function, decimal(count), count == 1 ? "argument" : "arguments",
                                        quoted_names(std::span(missing.data(), count))}));
}

// Index of the parameter named by the keyword, or nothing.
std::optional<std::size_t> parameter_index(const Parameters& parameters, std::string_view keyword)
{
    for (std::size_t i = 0; i < parameters.names.size(); ++i)
        if (parameters.names[i] == keyword) return i;
    return std::nullopt;
}

}  // namespace

Text quoted_names(std::span<const std::string_view> names)
{
    Text text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Two names are joined by " and "; three or more take ", " with ", and " before the last,
        // so the output has an Oxford comma.
        if (i > 0) text += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        text += '\'';
        text += names[i];
        text += '\'';
    }
    return text;
}

Status bind(const Parameters& parameters, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
            std::span<PyObject*> slots)
{
    const auto given = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
    const std::size_t count = parameters.names.size();
    // Every slot is written, clearing anything left from an earlier call; positional values take
    // the first slots in order.
    for (std::size_t i = 0; i < count; ++i) slots[i] = i < given ? args[i] : nullptr;
    // The check comes after filling, so only the first count arguments are read, never past the
    // slots' end.
    if (given > count) return too_many_positional(parameters, given);

    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        // A keyword whose UTF-8 text cannot be had is reported as unexpected, like a name that
        // matches no parameter.
        const auto text = boundary::utf8_or_clear(keyword);
        if (!text) return unexpected_keyword(parameters, keyword);
        const auto index = parameter_index(parameters, *text);
        if (!index) return unexpected_keyword(parameters, keyword);
        // A slot already filled, positionally or by an earlier keyword, gives the "multiple
        // values" error.
        if (slots[*index] != nullptr) return multiple_values(parameters, *text);
        // Keyword values sit in args right after the positional ones, in kwnames' order.
        slots[*index] = args[given + static_cast<std::size_t>(k)];
    }

    // Slots below given were filled positionally, so only later required slots can still be empty.
    for (std::size_t i = given; i < parameters.required; ++i)
        if (slots[i] == nullptr) return missing_required(parameters, slots);
    return success();
}

}  // namespace tavric::binding
