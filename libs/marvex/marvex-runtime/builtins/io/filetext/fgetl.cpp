// fgetl: the next line of a file identifier without its terminator, or -1 at the end of the file.
#include "marvex/marvex-runtime/builtins/io/filetext/line_reading.hpp"
#include "marvex/marvex-runtime/output_count.hpp"
#include "marvex/marvex-runtime/reading_entry.hpp"

namespace marvex_runtime::builtins::io::filetext::fgetl {

namespace {

constexpr std::string_view kName = "fgetl";

constexpr ParamDoc kInputs[] = {
    {.name = "fid", .description = "File identifier opened by fopen.", .kind = ParamKind::Number}};
constexpr ParamDoc kOutputs[] = {
    {.name = "tline", .description = "Next line without terminator, or -1 at end-of-file.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {{.form = "tline = fgetl(fid)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.FGETL.INVALID_INPUT", "Input argument count or identifier form is invalid.", "fgetl: invalid input arguments",
     "Marvex:fgetl:InvalidInput"},
    {"MX.FGETL.INVALID_IDENTIFIER", "Identifier does not refer to a readable open file.",
     "fgetl: invalid file identifier. Use fopen to generate a valid file ID.", "Marvex:fgetl:InvalidIdentifier"},
    {"MX.FGETL.IO", "Line read or decode fails.", "fgetl: file I/O failed", "Marvex:fgetl:IoFailure"},
    {"MX.FGETL.INTERNAL", "Internal control-flow conversion failed.", "fgetl: internal error", std::nullopt},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Passed on to the shared line-reading helpers, so that their failures carry fgetl's own messages
// and identifiers.
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "file-io"},
    .name = kName,
    .notes = "Host-only file I/O; arguments gathered from the GPU when necessary.",
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "File I/O calls are not eligible for fusion."};

// Reads its arguments where they stand.
BuiltinResult fgetl_read(std::span<const Value> args) {
    const LineSource& source = *QV_TRY(line_source(kErrors, args, 0));
    // The helper requires this argument, but fgetl has no use for it, as its result has no place
    // for the terminator.
    LineEnd end;
    BuiltinResult line = read_decoded_line(kErrors, source, std::nullopt, false, end);
    // A failure goes out unchanged, and so does the plain value when no output count was
    // requested. Past this line the result is known to hold a value.
    if (!line || !requested_output_count()) return line;
    // Filled with push_back because an initializer list would copy the line instead of moving it.
    std::vector<Value> out;
    out.push_back(std::move(line).value());
    return results_by_output_count(std::move(out));
}

// Forwards to fgetl_read, so both entry points give the same results and errors.
BuiltinResult fgetl_builtin(BuiltinArgs args) { return fgetl_read(args); }

// The result is text for a line but the number -1 at the end of the file, and which one it is
// cannot be told from the argument types, so they are ignored.
Type text_or_number(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    return Type::Union{{Type::String{}, Type::Num{}}};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Read the next line without newline characters.",
    .category = "io/filetext",
    .keywords = "fgetl,file,io,line,newline",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = text_or_number,
    .implementation = fgetl_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});
// Registers fgetl_read together with the ordinary entry. The two must stay equivalent, which the
// forwarding above ensures.
const ReadingEntryRegistration kReading(fgetl_builtin, fgetl_read);

}  // namespace

}  // namespace marvex_runtime::builtins::io::filetext::fgetl
