// fullfile: joins path components with "/" into one char row, without touching the disk.
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::fullfile {

namespace {

// Reads each argument as text, stops at the first that is not text, and joins the texts only after
// the whole list has converted. The result is one char row, and no step looks at the disk, so a
// path that does not exist joins like any other. The registration at the end ties the function to
// its forms, error rows and GPU and fusion notes.
constexpr std::string_view kName = "fullfile";

constexpr ParamDoc kOne[] = {
    {.name = "part1", .description = "First path component."},
};
constexpr ParamDoc kMany[] = {
    {.name = "part1", .description = "First path component."},
    {.name = "partN", .description = "Additional path components.", .repeating = true},
};
constexpr ParamDoc kFile[] = {
    {.name = "file", .description = "Platform-correct joined path."},
};
constexpr SignatureForm kForms[] = {
    {.form = "file = fullfile(part1)", .inputs = kOne, .outputs = kFile},
    {.form = "file = fullfile(part1, part2, ...)", .inputs = kMany, .outputs = kFile},
};
constexpr ErrorRow kRows[] = {
    {"MX.FULLFILE.NOT_ENOUGH_INPUTS", "No path arguments are supplied.", "fullfile: not enough input arguments"},
    {"MX.FULLFILE.ARG_TYPE",
     "A path argument is not a character vector, string scalar/array scalar, or tensor of character codes.",
     "fullfile: arguments must be character vectors or string scalars"},
};
// The enumerators stand in the order of kRows, because kErrors.row picks a row by them; a row
// added to one list must be added at the same place in the other.
enum Row { kNotEnoughInputs, kArgType };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes = "Host-only path assembly. GPU-resident text inputs are gathered before joining.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Filesystem path assembly is host-side and not eligible for fusion."};

BuiltinResult fullfile_builtin(BuiltinArgs args) {
    // Gathering comes before any reading, so that component_text works on host values; a failed
    // gather returns from here.
    args = QV_TRY(gather_args(std::move(args), kErrors));
    if (args.empty()) return qv::fail(kErrors.row(kNotEnoughInputs));
    std::vector<std::string> parts;
    parts.reserve(args.size());
    for (const Value& v : args) {
        auto text = component_text(v, false);
        // One argument of the wrong kind fails the whole call, and no partial path is returned.
        if (!text) return qv::fail(kErrors.row(kArgType));
        parts.push_back(std::move(*text));
    }
    std::string path;
    // Parts go in from left to right, so "a", "b" and "c.m" give "a/b/c.m".
    for (const std::string& part : parts) append_component(path, part);
    return Value(make_char_row(path));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Build platform-correct file paths from path segments.",
    .category = "io/repl_fs",
    .keywords = "fullfile,join paths,filesystem,filesep,path assembly",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = fullfile_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::fullfile
