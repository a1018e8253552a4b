// struct: an empty struct, a copy of a struct or struct array, the empty struct array, or structs
// from field/value pairs (a cell value gives one element per cell element).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"

namespace marvex_runtime::builtins::structs::core::struct_builtin {

namespace {

// Builds struct values for the struct builtin. struct_builtin picks a path by argument count: none
// gives an empty struct, one goes to from_single, and a larger even count goes to from_pairs,
// which checks each name with field_name. A struct array is held as a CellArray whose elements are
// StructValues, so a cell argument and a struct array arrive in the same form. Failures come from
// the kRows table, indexed by the Row enum. resolve_struct predicts the result type from the
// argument types alone, and kRegistration ties these parts together under the name.
constexpr std::string_view kName = "struct";

constexpr ParamDoc kOut[] = {{.name = "S", .description = "Scalar struct or struct array."}};
constexpr ParamDoc kTemplate[] = {
    {.name = "template", .description = "Existing struct/struct-array template or empty array for struct([])."}};
constexpr ParamDoc kPairs[] = {
    {.name = "field", .description = "Field name."},
    {.name = "value", .description = "Field value or cell array of field values."},
    {.name = "name_value_pairs", .description = "Additional field/value pairs."},
};
constexpr SignatureForm kForms[] = {
    {.form = "S = struct()", .outputs = kOut},
    {.form = "S = struct(template)", .inputs = kTemplate, .outputs = kOut},
    {.form = "S = struct(field, value, ...)", .inputs = kPairs, .outputs = kOut},
};
// The order of these rows is tied to the Row enum below, whose values index this table. Adding,
// removing or moving a row needs the same change there.
constexpr ErrorRow kRows[] = {
    {"MX.STRUCT.INVALID_SINGLE_INPUT", "Single input is neither struct, struct-array cell, nor empty numeric/logical array.",
     "struct: expected name/value pairs, an existing struct or struct array, or [] to create an empty struct array",
     "Marvex:struct:InvalidSingleInput"},
    {"MX.STRUCT.NAME_VALUE_PAIRS", "Name/value arguments are not supplied in complete pairs.",
     "struct: expected name/value pairs", "Marvex:struct:NameValuePairs"},
    {"MX.STRUCT.CELL_SIZE_MISMATCH", "Cell value inputs for struct-array construction do not share the same shape.",
     "struct: cell inputs must have matching sizes", "Marvex:struct:CellSizeMismatch"},
    {"MX.STRUCT.SIZE_OVERFLOW", "Requested struct-array size exceeds platform limits.",
     "struct: struct array size exceeds platform limits", "Marvex:struct:SizeOverflow"},
    {"MX.STRUCT.ASSEMBLE_FAILED", "Internal struct-array assembly failed.", "struct: failed to assemble struct array",
     "Marvex:struct:AssembleFailed"},
    {"MX.STRUCT.EMPTY_ARRAY_FAILED", "Internal empty struct-array creation failed.",
     "struct: failed to create empty struct array", "Marvex:struct:EmptyArrayFailed"},
    {"MX.STRUCT.STRUCT_ARRAY_CONTENTS", "Single-argument struct-array cell input contains non-struct values.",
     "struct: single argument cell input must contain structs", "Marvex:struct:StructArrayContents"},
    {"MX.STRUCT.STRUCT_ARRAY_COPY_FAILED", "Copying a single-argument struct-array cell input failed.",
     "struct: failed to copy struct array", "Marvex:struct:StructArrayCopyFailed"},
    {"MX.STRUCT.FIELD_NAME_TYPE", "Field name is not a string scalar or 1xN character vector.",
     "struct: field names must be strings or character vectors", "Marvex:struct:FieldNameType"},
    {"MX.STRUCT.FIELD_NAME_SCALAR", "Field name char/string-array input is not scalar.",
     "struct: field names must be scalar string arrays or character vectors", "Marvex:struct:FieldNameScalar"},
    {"MX.STRUCT.FIELD_NAME_CHAR_VECTOR", "Character-array field name input is not a 1-by-N character vector.",
     "struct: field names must be 1-by-N character vectors", "Marvex:struct:FieldNameCharVector"},
    {"MX.STRUCT.FIELD_NAME_EMPTY", "Field name is empty.", "struct: field names must be nonempty",
     "Marvex:struct:FieldNameEmpty"},
    {"MX.STRUCT.FIELD_NAME_START_CHAR", "Field name does not start with a letter or underscore.",
     "struct: field names must begin with a letter or underscore", "Marvex:struct:FieldNameStartChar"},
    {"MX.STRUCT.FIELD_NAME_INVALID_CHAR", "Field name includes unsupported characters.",
     "struct: invalid character in field name", "Marvex:struct:FieldNameInvalidChar"},
};
// Each enumerator is the position of its row in kRows: kCellSizeMismatch is 2 and picks the third
// row. One out of step would still compile but report another error's text and identifier.
enum Row {
    kInvalidSingleInput, kNameValuePairs, kCellSizeMismatch, kSizeOverflow, kAssembleFailed, kEmptyArrayFailed,
    kStructArrayContents, kStructArrayCopyFailed, kFieldNameType, kFieldNameScalar, kFieldNameCharVector,
    kFieldNameEmpty, kFieldNameStartChar, kFieldNameInvalidChar,
};
// The documented errors and the raised ones share kRows, so a text changed there changes in both
// places.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{.name = kName,
                             .notes = "Host-only construction; GPU values are preserved as handles without gathering."};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Struct creation breaks fusion planning but retains GPU residency for field values."};

// Takes a string, a one-element string array or a character array of at most one row, then checks
// the text: an ASCII letter or underscore first, then ASCII letters, digits or underscores. The
// type and shape checks come first, so the later checks see plain text.
qv::Result<std::string, RuntimeError> field_name(const Value& v) {
    std::string name;
    if (auto* s = v.get_if<std::string>()) name = *s;
    else if (auto* sa = v.get_if<StringArray>()) {
        if (sa->data.size() != 1) return qv::fail(kErrors.row(kFieldNameScalar));
        name = sa->data[0];
    } else if (auto* c = v.get_if<CharArray>()) {
        // A character array with no rows passes here and leaves name empty, so it is reported as
        // FieldNameEmpty rather than as a shape error.
        if (c->rows > 1) return qv::fail(kErrors.row(kFieldNameCharVector));
        if (c->rows == 1) name = c->row_text(0);
    } else {
        return qv::fail(kErrors.row(kFieldNameType));
    }
    auto letter = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; };
    if (name.empty()) return qv::fail(kErrors.row(kFieldNameEmpty));
    // Reading name[0] relies on the empty check just above. A name that opens with a multi-byte
    // character fails here too, since its first byte lies outside the ASCII ranges.
    if (!letter(name[0])) return qv::fail(row_with_detail(kErrors, kFieldNameStartChar, " (got '" + name + "')"));
    // The first byte is known to be ASCII by now, so index 1 starts a character. The step is len,
    // set by the decoder, so i moves on by whole characters.
    for (size_t i = 1; i < name.size();) {
        size_t len = 1;
        const char32_t ch = marvex_builtins::decode_utf8_at(name, i, len);
        // The range test must come before the narrowing to char: U+0161 would shrink to 0x61,
        // which is 'a', and pass as a letter.
        if (!(ch < 0x80 && (letter(static_cast<char>(ch)) || (ch >= '0' && ch <= '9')))) {
            std::string bad;
            marvex_builtins::append_utf8(bad, ch);
            return qv::fail(row_with_detail(kErrors, kFieldNameInvalidChar, " ('" + bad + "' in '" + name + "')"));
        }
        i += len;
    }
    return name;
}

// One field/value pair. When cell is set, single stays a default Value and the cell's elements are
// used instead.
struct Entry {
    marvex_builtins::FieldName name;  // one text for every element of a struct array
    Value single;
    // Not owned: it points into the argument list, which must outlive the entry.
    const CellArray* cell = nullptr;
};

// Needs an even, nonzero argument count. A first pass checks and collects the pairs; a second
// builds one struct, or one per cell element. args is taken by reference because the entries and
// shape point into it until the end.
BuiltinResult from_pairs(BuiltinArgs& args) {
    std::vector<Entry> entries;
    // Stays null while no value is a cell. That, not the element count, decides between a scalar
    // struct and a struct array, so a 1-by-1 cell still gives an array.
    const Shape* shape = nullptr;
    for (size_t i = 0; i < args.size(); i += 2) {
        auto name = field_name(args[i]);
        if (!name) return qv::fail(std::move(name.error()));
        const CellArray* cell = args[i + 1].get_if<CellArray>();
        // Shapes must be equal, not just the counts: 1-by-2 beside 2-by-1 fails, and a 1-by-1 cell
        // is not expanded.
        if (cell && shape && *shape != cell->shape) return qv::fail(kErrors.row(kCellSizeMismatch));
        if (cell && !shape) shape = &cell->shape;
        // A cell value is left in args, because the entry reads it through the pointer later;
        // other values are moved out.
        entries.push_back({marvex_builtins::FieldName(*name), cell ? Value() : std::move(args[i + 1]), cell});
    }
    if (!shape) {
        StructValue s;
        for (Entry& e : entries) s.insert(e.name, std::move(e.single));
        return Value(std::move(s));
    }
    auto n = marvex_builtins::checked_element_count(*shape);
    if (!n) return qv::fail(kErrors.row(kSizeOverflow));
    // The loop below indexes each cell's data up to n, so a data length that disagrees with the
    // shape must be refused first.
    for (const Entry& e : entries)
        if (e.cell && e.cell->data.size() != *n) return qv::fail(kErrors.row(kCellSizeMismatch));
    std::vector<Value> elements;
    elements.reserve(*n);
    // With a 2-by-0 cell n is 0, no struct is built, and the result still takes the 2-by-0 shape.
    for (uint64_t k = 0; k < *n; ++k) {
        StructValue s;
        for (const Entry& e : entries) {
            const GcPtr* p = e.cell ? &e.cell->data[k] : nullptr;
            // A null handle in a cell becomes an empty matrix. A non-cell value goes into every
            // element, so it is not moved as in the scalar case.
            s.insert(e.name, p ? (*p ? **p : empty_matrix_value()) : e.single);
        }
        elements.emplace_back(std::move(s));
    }
    auto cell = marvex_builtins::make_cell_array_handles(std::move(elements), *shape);
    if (!cell) return qv::fail(kErrors.row(kAssembleFailed, cell.error()));
    return Value(std::move(*cell));
}

// A struct passes through as it is, a cell array is rebuilt after checking that it holds structs,
// and an empty Tensor or LogicalArray gives a 0-by-0 struct array.
BuiltinResult from_single(Value v) {
    if (v.is<StructValue>()) return v;
    if (auto* cell = v.get_if<CellArray>()) {
        std::vector<Value> elements;
        elements.reserve(cell->data.size());
        for (size_t k = 0; k < cell->data.size(); ++k) {
            const GcPtr& p = cell->data[k];
            // A null handle counts as a non-struct. The position in the message is one-based,
            // hence k + 1.
            if (!p || !p->is<StructValue>())
                return qv::fail(row_with_detail(kErrors, kStructArrayContents, " (element " + std::to_string(k + 1) + " is not a struct)"));
            elements.push_back(*p);
        }
        auto copy = marvex_builtins::make_cell_array_handles(std::move(elements), cell->shape);
        if (!copy) return qv::fail(kErrors.row(kStructArrayCopyFailed, copy.error()));
        return Value(std::move(*copy));
    }
    const bool empty_numeric = (v.is<Tensor>() && v.as<Tensor>().data.empty()) ||
                               (v.is<LogicalArray>() && v.as<LogicalArray>().data.empty());
    if (!empty_numeric) return qv::fail(row_with_detail(kErrors, kInvalidSingleInput, " (got " + v.fmt_debug() + ")"));
    // The shape of the empty input is dropped: 0-by-3 also gives 0-by-0.
    auto empty = marvex_builtins::make_cell_array_handles_2d({}, 0, 0);
    if (!empty) return qv::fail(kErrors.row(kEmptyArrayFailed, empty.error()));
    return Value(std::move(*empty));
}

// The single-argument case comes before the parity test, so struct('a') is reported as a bad
// single input and not as an incomplete pair.
BuiltinResult struct_builtin(BuiltinArgs args) {
    if (args.empty()) return Value(make_struct_value());
    if (args.size() == 1) return from_single(std::move(args[0]));
    if (args.size() % 2 != 0) return qv::fail(kErrors.row(kNameValuePairs));
    return from_pairs(args);
}

Type resolve_struct(std::span<const Type> a, const marvex_builtins::ResolverContext&) {
    if (a.empty()) return Type::Struct{};
    if (a.size() == 1) {
        if (a[0].get_if<Type::Struct>()) return a[0];
        auto* c = a[0].get_if<Type::Cell>();
        if (c && c->element && (*c->element)->get_if<Type::Struct>()) return Type::cell_of(**c->element);
        return Type::Any{};
    }
    if (a.size() % 2 != 0) return Type::Any{};
    bool any_cell = false;
    for (const Type& t : a) {
        // An argument of unknown type may turn out to be a cell, which would make the result an
        // array instead of a scalar, so no prediction is made.
        if (t.get_if<Type::Any>()) return Type::Any{};
        any_cell = any_cell || t.get_if<Type::Cell>();
    }
    return any_cell ? Type::cell_of(Type::Struct{}) : Type(Type::Struct{});
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create scalar structs or struct arrays from field/value inputs.",
    .category = "structs/core",
    .keywords = "struct,structure,name-value,record",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_struct,
    .implementation = struct_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::structs::core::struct_builtin
