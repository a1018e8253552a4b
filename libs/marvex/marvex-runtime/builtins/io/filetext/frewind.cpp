// frewind: moves an identifier's position back to the first byte of its file.
#include "marvex/marvex-runtime/builtins/io/filetext/registry.hpp"

namespace marvex_runtime::builtins::io::filetext::frewind {

namespace {

// Moves an open file's position back to its start. The single argument is checked and turned into
// an identifier, the shared handle is looked up, and the seek to offset 0 runs while the handle's
// lock is held. Success yields an empty output list, so the call has no value to assign.
constexpr std::string_view kName = "frewind";

constexpr ParamDoc kInputs[] = {
    {.name = "fid", .description = "File identifier opened by fopen.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {{.form = "frewind(fid)", .inputs = kInputs}};
constexpr ErrorRow kRows[] = {
    {"MX.FREWIND.INVALID_INPUT", "Input identifier is malformed or out of range.", "frewind: invalid input arguments",
     "Marvex:frewind:InvalidInput"},
    {"MX.FREWIND.INVALID_IDENTIFIER", "Identifier does not refer to an open file handle.",
     "frewind: invalid file identifier. Use fopen to generate a valid file ID.", "Marvex:frewind:InvalidIdentifier"},
    {"MX.FREWIND.IO", "Underlying seek/rewind operation fails.", "frewind: file I/O failed",
     "Marvex:frewind:IoFailure"},
    {"MX.FREWIND.INTERNAL", "Internal runtime control-flow or conversion failed.", "frewind: internal error",
     std::nullopt},
};
// The enumerators follow the order of kRows and must be kept in step with it. The INTERNAL row has
// none, as it is not raised here.
enum Row { kInvalidInput, kInvalidIdentifier, kIo };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "file-io"},
    .name = kName,
    .notes = "Host-only operation: rewinds the file position indicator to the beginning of the file.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "File I/O operations are not eligible for fusion; metadata registered for completeness."};

BuiltinResult frewind_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    const Value fid = QV_TRY(gather_argument(kErrors, args[0]));
    auto id = scalar_file_identifier(fid);
    if (!id) return qv::fail(kErrors.row(kInvalidInput, std::move(id).error()));
    if (*id < 0) return qv::fail(kErrors.row(kInvalidInput, "file identifier must be non-negative"));
    // The standard streams 0, 1 and 2 are accepted and left alone. This must come before the
    // lookup, so that they succeed without needing a registry entry.
    if (*id < 3) return Value(OutputList{});
    SharedFileHandle handle = lookup_file_handle(*id);
    if (!handle) return qv::fail(kErrors.row(kInvalidIdentifier));
    std::lock_guard guard(handle->lock);
    // The handle may still exist when its file does not, so the file is tested once the lock is
    // held.
    if (!handle->file) return qv::fail(kErrors.row(kInvalidIdentifier));
    auto r = handle->file->seek(fs::SeekFrom::start(0));
    // The file system error is kept twice: as text in the message and as the source attached to
    // the error.
    if (!r) return qv::fail(with_fs_source(kErrors.row(kIo, "failed to rewind file: " + r.error().to_string()), r.error()));
    return Value(OutputList{});
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Rewind file position indicators.",
    .category = "io/filetext",
    .keywords = "frewind,file,rewind,seek,io,file identifier",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = frewind_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::filetext::frewind
