// orderfields' order argument: alphabetical order, a reference struct, a name list or a
// permutation vector, checked against the struct's fields.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtins/structs/core/order_arguments.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"

namespace marvex_runtime::builtins::structs::core::orderfields {

// Names come out in the struct's iteration order, which is the order that permutation indices
// count in.
Names names_of(const StructValue& s) {
    Names out;
    for (const auto& [n, _] : s.fields) out.push_back(n);
    return out;
}

namespace order_args {
namespace {

// Case is ignored first and decides only between names that are otherwise equal: "b", "a", "A"
// sort to "A", "a", "b". The tie-break keeps the order fixed for names that differ only in case.
bool alphabetical(const std::string& a, const std::string& b) {
    const std::string fa = ascii_lower(a), fb = ascii_lower(b);
    return fa != fb ? fa < fb : a < b;
}

// The reference struct of an order argument, when it is one; InvalidReference for a bad cell.
qv::Result<const StructValue*, RuntimeError> reference_of(const Value& order) {
    // The result points into the order value, so it may be used only while that value lives.
    if (auto* s = order.get_if<StructValue>()) return s;
    auto* cell = order.get_if<CellArray>();
    // A null result is not an error: it tells the caller to try the other kinds of order. An empty
    // cell takes this way too and is then read as a list of no names.
    if (!cell || cell->data.empty() || !cell->data[0] || !cell->data[0]->is<StructValue>())
        return static_cast<const StructValue*>(nullptr);
    // The first element has made this a reference, so a later non-struct is an error: {struct, 5}
    // fails at element 2, while {'a', struct} never gets here.
    for (size_t k = 1; k < cell->data.size(); ++k)
        if (!cell->data[k] || !cell->data[k]->is<StructValue>())
            return qv::fail(row_with_detail(kErrors, kInvalidReference, " (element " + std::to_string(k + 1) + " is not a struct)"));
    // Only the first element gives the order; the field names of the others are not compared with
    // it.
    return &cell->data[0]->as<StructValue>();
}

// A name list from a string array, char matrix or cell; nothing for other kinds.
qv::Result<std::optional<Names>, RuntimeError> name_list(const Value& order) {
    // Rows of a char matrix have equal width, so shorter names carry trailing spaces: "ab "
    // becomes "ab".
    auto trimmed = [](std::string t) {
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    };
    Names out;
    if (auto* sa = order.get_if<StringArray>()) return std::optional<Names>(sa->data.vec());
    if (auto* c = order.get_if<CharArray>()) {
        // A row of spaces only becomes empty after trimming and is refused. A matrix with no rows
        // gives an empty list, which differs from the "not a list" result for other kinds.
        for (uint64_t r = 0; r < c->rows; ++r) {
            out.push_back(trimmed(c->row_text(r)));
            if (out.back().empty()) return qv::fail(kErrors.row(kEmptyFieldName));
        }
        return std::optional<Names>(std::move(out));
    }
    auto* cell = order.get_if<CellArray>();
    if (!cell) return std::optional<Names>();
    for (size_t k = 0; k < cell->data.size(); ++k) {
        // A null element is read as an empty matrix, so the pointer is not dereferenced and the
        // kind tests below decide.
        const Value e = cell->data[k] ? *cell->data[k] : empty_matrix_value();
        std::optional<std::string> name;
        if (auto* s = e.get_if<std::string>()) name = *s;
        else if (auto* sa = e.get_if<StringArray>(); sa && sa->data.size() == 1) name = sa->data[0];
        else if (auto* ch = e.get_if<CharArray>(); ch && ch->rows == 1) name = trimmed(ch->row_text(0));
        // An unset name means the wrong kind or shape, while a set but empty one gets its own
        // error. Both stop at the first bad element.
        if (!name) return qv::fail(row_with_detail(kErrors, kInvalidNameList, " (cell array element " + std::to_string(k + 1) + ")"));
        if (name->empty()) return qv::fail(kErrors.row(kEmptyFieldName));
        out.push_back(std::move(*name));
    }
    return std::optional<Names>(std::move(out));
}

}  // namespace
}  // namespace order_args

qv::Result<void, RuntimeError> validate(const Names& wanted, const StructValue& s) {
    // Equal counts, known names and no repeats together make the list a permutation of the fields.
    // Dropping one test breaks that: for fields a and b, the list a, a passes the first two.
    if (wanted.size() != s.fields.size()) return qv::fail(kErrors.row(kFieldMismatch));
    for (size_t i = 0; i < wanted.size(); ++i) {
        const std::string detail = " ('" + wanted[i] + "' in requested order)";
        if (!s.fields.contains(wanted[i])) return qv::fail(row_with_detail(kErrors, kUnknownField, detail));
        // Only the names before position i are searched, so the error is raised at the second
        // occurrence.
        if (std::find(wanted.begin(), wanted.begin() + i, wanted[i]) != wanted.begin() + i)
            return qv::fail(row_with_detail(kErrors, kDuplicateField, detail));
    }
    return {};
}

qv::Result<Names, RuntimeError> desired_order(const StructValue& s, const Value* order) {
    Names old = names_of(s);
    if (!order) {
        std::stable_sort(old.begin(), old.end(), order_args::alphabetical);
        return old;
    }
    // The kinds are tried in turn: reference struct, name list, then numeric vector. The reference
    // must come first because a cell of structs would fail as a name list.
    auto ref = order_args::reference_of(*order);
    if (!ref) return qv::fail(std::move(ref.error()));
    auto list = *ref ? qv::Result<std::optional<Names>, RuntimeError>(names_of(**ref)) : order_args::name_list(*order);
    if (!list) return qv::fail(std::move(list.error()));
    // An empty list still counts as a list here and passes validation only for a struct without
    // fields.
    if (*list) {
        auto ok = validate(**list, s);
        if (!ok) return qv::fail(std::move(ok.error()));
        return std::move(**list);
    }
    auto* t = order->get_if<Tensor>();
    if (!t) return qv::fail(kErrors.row(kInvalidOrderArgument));
    // With the length equal and repeats refused below, the vector must cover every field.
    if (t->data.size() != old.size()) return qv::fail(kErrors.row(kInvalidPermutation));
    Names out;
    std::vector<bool> used(old.size());
    // Each entry is a 1-based position in the old order: fields b, a, c with [2 3 1] give a, c, b.
    for (double x : t->data) {
        // NaN, infinities and fractions are refused first, then the range is checked, so the cast
        // to size_t gets only values from 1 to the field count.
        if (!std::isfinite(x) || x != std::trunc(x)) return qv::fail(kErrors.row(kIndexNotInteger));
        if (x < 1 || x > static_cast<double>(old.size())) return qv::fail(kErrors.row(kIndexOutOfRange));
        const size_t k = static_cast<size_t>(x) - 1;
        if (used[k]) return qv::fail(kErrors.row(kDuplicateIndex));
        used[k] = true;
        out.push_back(old[k]);
    }
    return out;
}

qv::Result<StructValue, RuntimeError> rebuilt(const StructValue& s, const Names& order) {
    // Inserting into an empty struct, name by name, sets the new order. A field of s that the
    // order leaves out would be dropped without an error, so the order must have been validated
    // against s.
    StructValue out;
    for (const std::string& n : order) {
        const Value* v = s.fields.find(n);
        if (!v) return qv::fail(row_with_detail(kErrors, kMissingField, " ('" + n + "')"));
        out.insert(n, *v);
    }
    return out;
}

// An empty struct array: unchanged, but a non-empty order is refused.
qv::Result<void, RuntimeError> check_empty_order(const Value* order) {
    if (!order) return {};
    auto ref = order_args::reference_of(*order);
    if (!ref) return qv::fail(std::move(ref.error()));
    // A reference struct with fields is refused with a different error from a non-empty name list
    // or vector; a reference without fields passes.
    if (*ref) return (*ref)->fields.empty() ? qv::Result<void, RuntimeError>{} : qv::fail(kErrors.row(kEmptyStructArray));
    auto list = order_args::name_list(*order);
    if (!list) return qv::fail(std::move(list.error()));
    // An order that is neither a name list nor a tensor counts as non-empty and so is refused as
    // well.
    const bool empty = *list ? (*list)->empty() : (order->is<Tensor>() && order->as<Tensor>().data.empty());
    if (!empty) return qv::fail(kErrors.row(kNoFields));
    return {};
}

}  // namespace marvex_runtime::builtins::structs::core::orderfields
