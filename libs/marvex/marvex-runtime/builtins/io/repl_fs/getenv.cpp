// getenv: the whole environment as a struct, or the values of the names an argument holds, in a
// value of the argument's kind and shape.
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::getenv {

namespace {

// Looks up environment variables and gives the answer back in the form the names came in: string
// for string, char for char, cell for cell, with the shape kept. Without an argument it returns a
// struct of the whole environment instead. getenv_builtin picks the branch by the kind of the
// gathered value, char_values and cell_values handle the kinds that need assembly, and built turns
// a failed construction into the internal error row.
constexpr std::string_view kName = "getenv";

constexpr ParamDoc kEnv[] = {
    {.name = "env", .description = "Structure containing all visible environment variables."},
};
constexpr ParamDoc kNameInput[] = {
    {.name = "NAME",
     .description = "Variable name query: char vector, string scalar/array, or cell array of char/string scalars."},
};
constexpr ParamDoc kValue[] = {
    {.name = "value", .description = "Resolved environment value(s) matching NAME input shape/type."},
};
constexpr SignatureForm kForms[] = {
    {.form = "env = getenv()", .outputs = kEnv},
    {.form = "value = getenv(NAME)", .inputs = kNameInput, .outputs = kValue},
};
constexpr ErrorRow kRows[] = {
    {"MX.GETENV.TOO_MANY_INPUTS", "More than one input argument is supplied.", "getenv: too many input arguments"},
    {"MX.GETENV.INVALID_TYPE", "NAME input type is unsupported for getenv queries.",
     "getenv: NAME must be a character vector, string scalar, string array, or cell array of character vectors"},
    {"MX.GETENV.CELL_ELEMENT_TYPE", "Cell NAME entries are not character vectors or string scalars.",
     "getenv: cell array elements must be character vectors or string scalars"},
    {"MX.GETENV.INTERNAL", "Internal conversion of environment query outputs fails.",
     "getenv: internal conversion failure"},
};
// Same order as kRows, because kErrors.row picks the row by these values.
enum Row { kTooManyInputs, kInvalidType, kCellElementType, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes = "Host environment query with no GPU participation; providers do not implement hooks.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Environment lookups break fusion graphs and always execute on the CPU."};

// Predicts the result type from the argument types alone. No argument means the struct of
// whole_environment. Kinds other than String and Cell yield Any, which leaves the real check to
// the branches of getenv_builtin.
Type resolve_getenv(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Struct{};
    if (args[0].kind() == Type::Kind::String) return Type::String{};
    if (args[0].kind() == Type::Kind::Cell) return Type::Cell{.element = marvex_builtins::Box<Type>(Type::String{})};
    return Type::Any{};
}

// Lets the branches return a constructor's result directly: a value is moved into the result, and
// an error text goes into the internal row.
template <class T>
BuiltinResult built(marvex_builtins::Built<T> b) {
    if (!b) return qv::fail(kErrors.row(kInternal, b.error()));
    return Value(std::move(*b));
}

BuiltinResult whole_environment() {
    StructValue env = make_struct_value();
    // Each variable becomes a field under its own name, with its value as a char row.
    for (auto& [name, value] : env_entries_text()) env.insert(name, Value(make_char_row(value)));
    return Value(std::move(env));
}

// Treats each row as one name. Values differ in length, so a first pass looks them up and finds
// the widest, and a second pads the others on the right. Values "ab" and "wxyz" make a 2-by-4
// matrix with two blanks after "ab".
BuiltinResult char_values(const CharArray& names) {
    // No names means no lookups; the column count is kept, so a 0-by-5 input gives a 0-by-5
    // result.
    if (names.rows == 0) return built(marvex_builtins::make_char_array({}, 0, names.cols));
    // A single value needs no common width and is returned at its own length.
    if (names.rows == 1) return Value(make_char_row(env_lookup_text(char_row_name(names, 0))));
    std::vector<CharArray> rows;
    uint64_t width = 0;
    for (uint64_t r = 0; r < names.rows; ++r) {
        rows.push_back(make_char_row(env_lookup_text(char_row_name(names, r))));
        width = std::max(width, rows.back().cols);
    }
    std::vector<char32_t> data;
    data.reserve(names.rows * width);
    for (const CharArray& row : rows) {
        data.insert(data.end(), row.data.begin(), row.data.end());
        // width is the largest row length, so the unsigned difference cannot wrap. The padding
        // brings data to exactly names.rows * width characters, the size asked for below.
        data.insert(data.end(), width - row.cols, U' ');
    }
    return built(marvex_builtins::make_char_array(std::move(data), names.rows, width));
}

// Looks up the elements row by row and rebuilds a cell of the same rows and columns. Each element
// keeps its own kind, so strings and char rows may be mixed, and one bad element fails the whole
// call.
BuiltinResult cell_values(const CellArray& names) {
    std::vector<Value> out;
    for (uint64_t r = 0; r < names.rows; ++r)
        for (uint64_t c = 0; c < names.cols; ++c) {
            auto element = names.get(r, c);
            if (!element) return qv::fail(kErrors.row(kInternal, element.error()));
            std::vector<Value> one;
            one.push_back(std::move(*element));
            // Each element is gathered on its own, in a one-element list because gather_args takes
            // a list, so that the kind tests below see a host value.
            one = QV_TRY(gather_args(std::move(one), kErrors));
            if (auto* s = one[0].get_if<std::string>())
                out.push_back(Value(env_lookup_text(*s)));
            else if (auto* ch = one[0].get_if<CharArray>(); ch && ch->rows == 1)
                out.push_back(Value(make_char_row(env_lookup_text(char_row_name(*ch, 0)))));
            else
                return qv::fail(kErrors.row(kCellElementType));
        }
    return built(make_gc_cell_value(std::move(out), {names.rows, names.cols}));
}

BuiltinResult getenv_builtin(BuiltinArgs args) {
    // The count and the no-argument case are settled before gathering, which then works on exactly
    // one value.
    if (args.size() > 1) return qv::fail(kErrors.row(kTooManyInputs));
    if (args.empty()) return whole_environment();
    args = QV_TRY(gather_args(std::move(args), kErrors));
    const Value& v = args[0];
    if (auto* s = v.get_if<std::string>()) return Value(env_lookup_text(*s));
    if (auto* sa = v.get_if<StringArray>()) {
        std::vector<std::string> values;
        for (const std::string& n : sa->data) values.push_back(env_lookup_text(n));
        // Values are pushed in the order of the names' data, so the same shape fits: a 2-by-3
        // array of names gives a 2-by-3 array of values.
        return built(marvex_builtins::make_string_array(std::move(values), sa->shape));
    }
    if (auto* c = v.get_if<CharArray>()) return char_values(*c);
    if (auto* cell = v.get_if<CellArray>()) return cell_values(*cell);
    return qv::fail(kErrors.row(kInvalidType));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Read environment variables.",
    .category = "io/repl_fs",
    .keywords = "getenv,environment variable,env,system variable,process environment",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_getenv,
    .implementation = getenv_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::getenv
