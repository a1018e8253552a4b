// path: reads the search path text, or replaces it with one text or the join of two.
#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::path {

namespace {

namespace ps = common::path_search;

constexpr std::string_view kName = "path";

constexpr ParamDoc kOld[] = {
    {.name = "oldpath", .description = "Previous search path string.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOne[] = {
    {.name = "path1", .description = "Replacement path string.", .kind = ParamKind::Text},
};
constexpr ParamDoc kTwo[] = {
    {.name = "path1", .description = "Left path fragment.", .kind = ParamKind::Text},
    {.name = "path2", .description = "Right path fragment.", .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "oldpath = path()", .outputs = kOld},
    {.form = "oldpath = path(path1)", .inputs = kOne, .outputs = kOld},
    {.form = "oldpath = path(path1, path2)", .inputs = kTwo, .outputs = kOld},
};
constexpr ErrorRow kRows[] = {
    {"MX.PATH.INVALID_INPUT", "Path arguments are not character vectors or string scalars.",
     "path: arguments must be character vectors or string scalars"},
    {"MX.PATH.TOO_MANY_INPUTS", "More than two positional arguments are provided.", "path: too many input arguments"},
};
enum Row { kInvalidInput, kTooManyInputs };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes = "Search-path management is a host-only operation; GPU inputs are gathered before processing.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "I/O builtins are not eligible for fusion; metadata registered for introspection completeness."};

qv::Result<std::string, RuntimeError> argument_text(const Value& v) {
    auto text = component_text(v, true);
    if (!text) return qv::fail(kErrors.row(kInvalidInput));
    return std::move(*text);
}

BuiltinResult path_builtin(BuiltinArgs args) {
    args = QV_TRY(gather_args(std::move(args), kErrors));
    if (args.size() > 2) return qv::fail(kErrors.row(kTooManyInputs));
    std::string old = ps::search_path_snapshot();
    if (!args.empty()) {
        std::string text = QV_TRY(argument_text(args[0]));
        if (args.size() == 2) {
            const std::string right = QV_TRY(argument_text(args[1]));
            if (text.empty())
                text = right;
            else if (!right.empty())
                text += ";" + right;
        }
        if (auto stored = ps::try_set_search_path(text); !stored)
            return qv::fail(kErrors.row(kInvalidInput, stored.error().message));
    }
    return Value(make_char_row(old));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Query or replace the active MATLAB search path string.",
    .category = "io/repl_fs",
    .keywords = "path,search path,matlab path,addpath,rmpath",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = path_builtin,
    .signature = &kSignature,
    .marks = {false, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::path
