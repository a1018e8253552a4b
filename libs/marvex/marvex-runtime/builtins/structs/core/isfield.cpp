// isfield: whether a name, or each name of a collection, is a field of a struct or of every
// element of a struct array; false for any other first argument.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"

namespace marvex_runtime::builtins::structs::core::isfield {

namespace {

constexpr std::string_view kName = "isfield";

constexpr ParamDoc kSingle[] = {
    {.name = "S", .description = "Struct or struct array to inspect."},
    {.name = "name", .description = "Single field name to test."},
};
constexpr ParamDoc kMany[] = {
    {.name = "S", .description = "Struct or struct array to inspect."},
    {.name = "names", .description = "String array or cell array of field names."},
};
constexpr ParamDoc kOutSingle[] = {{.name = "tf", .description = "True when the field exists."}};
constexpr ParamDoc kOutMany[] = {
    {.name = "tf", .description = "Logical array matching the shape of the queried field-name collection."}};
constexpr SignatureForm kForms[] = {
    {.form = "tf = isfield(S, name)", .inputs = kSingle, .outputs = kOutSingle},
    {.form = "tf = isfield(S, names)", .inputs = kMany, .outputs = kOutMany},
};
constexpr ErrorRow kRows[] = {
    {"MX.ISFIELD.FIELD_NAME_TYPE",
     "Field-name input is not a string scalar, string array, or cell array of strings/chars.",
     "isfield: field names must be strings, string arrays, or cell arrays of character vectors",
     "Marvex:isfield:FieldNameType"},
    {"MX.ISFIELD.CELL_ELEMENT_TYPE",
     "At least one element in a field-name cell array is not a supported scalar string/char value.",
     "isfield: cell array elements must be character vectors or strings", "Marvex:isfield:CellElementType"},
    {"MX.ISFIELD.STRUCT_ARRAY_CONTENTS", "Struct-array input contains non-struct elements.",
     "isfield: struct array elements must be structs", "Marvex:isfield:StructArrayContents"},
    {"MX.ISFIELD.INTERNAL", "Internal logical-array assembly failed.", "isfield: internal error",
     "Marvex:isfield:InternalError"},
};
// These values index kRows, so the order must follow the table above.
enum Row { kFieldNameType, kCellElementType, kStructArrayContents, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{.name = kName,
                             .notes = "Host-only metadata check; acceleration providers do not participate."};
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "Acts as a fusion barrier because it inspects struct metadata on the host."};

// The names every element has: a struct's fields, the intersection over a struct array.
std::vector<std::string> membership(const Value& s) {
    // Stays empty for anything that is not a struct or a non-empty struct array, which makes the
    // answer false for every name asked about.
    std::vector<std::string> out;
    auto fields = [](const StructValue& sv) {
        std::vector<std::string> n;
        for (const auto& [name, _] : sv.fields) n.push_back(name);
        return n;
    };
    if (auto* sv = s.get_if<StructValue>()) return fields(*sv);
    auto* cell = s.get_if<CellArray>();
    // The struct-array test must pass before the loop below, which dereferences each slot and
    // reads it as a struct without checking again.
    if (!cell || cell->data.empty() || !is_struct_array(*cell)) return out;
    // Starts from the first element's names and removes those that another element lacks. For
    // elements with fields {a, b} and {b, c}, the list starts as a, b and ends as b.
    out = fields(cell->data[0]->as<StructValue>());
    for (const GcPtr& p : cell->data)
        std::erase_if(out, [&](const std::string& n) { return !p->as<StructValue>().fields.contains(n); });
    return out;
}

// Returns the text of a value that holds exactly one name. When there is none, shape_error tells
// the caller why: true for a string array without exactly one element or a char array without
// exactly one row, untouched for a value that is not text at all.
std::optional<std::string> one_name(const Value& v, bool& shape_error) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* sa = v.get_if<StringArray>()) {
        if (sa->data.size() == 1) return sa->data[0];
        shape_error = true;
    } else if (auto* c = v.get_if<CharArray>()) {
        if (c->rows == 1) return c->row_text(0);
        shape_error = true;
    }
    return std::nullopt;
}

// Collects the names asked about into one list, works out the names present in the first argument
// once, then answers in list order. Names are checked first, so a bad name argument fails even
// when the first argument is not a struct.
BuiltinResult isfield_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    const Value& names = args[1];
    std::vector<std::string> list;
    Shape shape;
    bool single = false;
    // A string array is not handled here even if it has one element; it takes the next branch and
    // yields a logical array, not a scalar. The only failure possible in this branch is a char
    // array whose row count is not 1, so the flag needs no check.
    if (names.is<std::string>() || names.is<CharArray>()) {
        bool bad = false;
        auto n = one_name(names, bad);
        if (!n) return qv::fail(kErrors.row(kFieldNameType));
        list.push_back(std::move(*n));
        single = true;
    } else if (auto* sa = names.get_if<StringArray>()) {
        list = sa->data.vec();
        shape = sa->shape;
    } else if (auto* cell = names.get_if<CellArray>()) {
        // A cell without a shape list falls back to its row and column counts, so the answer still
        // gets the shape of the names.
        shape = cell->shape.empty() ? Shape{cell->rows, cell->cols} : cell->shape;
        for (uint64_t k = 0; k < cell->data.size(); ++k) {
            // k counts the answers, while pos is where the matching element sits in the cell's
            // storage. If no position comes back, k itself is used.
            auto pos = row_major_position(cell->shape, cell->rows, cell->cols, k, cell->data.size());
            const GcPtr& slot = cell->data[pos.value_or(k)];
            // An unset slot is read as an empty matrix, so it goes through the same checks as a
            // stored value.
            const Value e = slot ? *slot : empty_matrix_value();
            bool shape_error = false;
            auto n = one_name(e, shape_error);
            // Text of the wrong shape and values that are not text are reported under different
            // identifiers, so the flag is tested before the general case.
            if (!n && shape_error) return qv::fail(kErrors.row(kFieldNameType));
            if (!n)
                return qv::fail(row_with_detail(kErrors, kCellElementType, " (got " + e.fmt_debug() + ")"));
            list.push_back(std::move(*n));
        }
    } else {
        return qv::fail(kErrors.row(kFieldNameType));
    }
    const std::vector<std::string> present = membership(args[0]);
    auto has = [&](const std::string& n) { return std::ranges::find(present, n) != present.end(); };
    // Only a name given as a plain string or a char row gets a scalar answer.
    if (single) return Value(has(list[0]));
    std::vector<uint8_t> answers;
    // An empty collection of names leaves this empty, and the result is an empty logical array in
    // the shape of the collection.
    answers.reserve(list.size());
    for (const std::string& n : list) answers.push_back(has(n));
    auto out = marvex_builtins::make_logical_array(std::move(answers), shape);
    // Keeps the internal identifier but puts the builder's own explanation in the message.
    if (!out) return qv::fail(kErrors.message("isfield: " + out.error(), kRows[kInternal].identifier));
    return Value(std::move(*out));
}

// Only the type of the names argument decides the result: a cell gives a logical array and a
// string gives a scalar. Anything else, or fewer than two known arguments, stays Any. The first
// argument is ignored because its type changes the answers, not their type.
Type resolve_isfield(std::span<const Type> a, const marvex_builtins::ResolverContext&) {
    if (a.size() < 2) return Type::Any{};
    if (a[1].get_if<Type::Cell>()) return Type::Logical{};
    if (a[1].get_if<Type::String>()) return Type::Bool{};
    return Type::Any{};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Test whether a struct or struct array defines specific field names.",
    .category = "structs/core",
    .keywords = "isfield,struct,field existence",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_isfield,
    .implementation = isfield_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::structs::core::isfield
