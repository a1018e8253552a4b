// feof: whether an identifier's position is at or past the end of its file; the position is kept.
#include "marvex/marvex-runtime/builtins/io/filetext/registry.hpp"

namespace marvex_runtime::builtins::io::filetext::feof {

namespace {

constexpr std::string_view kName = "feof";

constexpr ParamDoc kInputs[] = {
    {.name = "fid", .description = "File identifier opened by fopen.", .kind = ParamKind::Number}};
constexpr ParamDoc kOutputs[] = {
    {.name = "tf", .description = "True when positioned at end-of-file.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = feof(fid)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.FEOF.INVALID_INPUT", "Input identifier is malformed or out of range.", "feof: invalid file identifier input",
     "Marvex:feof:InvalidInput"},
    {"MX.FEOF.INVALID_IDENTIFIER", "Identifier does not refer to an open file handle.",
     "feof: invalid file identifier. Use fopen to generate a valid file ID.", "Marvex:feof:InvalidIdentifier"},
    {"MX.FEOF.IO", "File-position or length query fails.", "feof: file I/O query failed", "Marvex:feof:IoFailure"},
    {"MX.FEOF.INTERNAL", "Internal control-flow conversion failed.", "feof: internal error", std::nullopt},
};
// Indexes kRows by position, so the two orders must stay in step.
enum Row { kInvalidInput, kInvalidIdentifier, kIo };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "file-io"},
    .name = kName,
    .notes = "Host-only file I/O query; providers are not involved.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "File I/O queries are not eligible for fusion; metadata registered for completeness."};

// Puts the file system error into the message and also attaches it as the source, so callers can
// still inspect the original.
RuntimeError io_failure(std::string_view what, const fs::FsError& e) {
    return with_fs_source(kErrors.row(kIo, std::string(what) + e.to_string()), e);
}

// Position and length, then the position put back.
qv::Result<bool, RuntimeError> at_end(OpenFile& file) {
    // A relative seek by zero returns the current position without moving it.
    auto pos = file.seek(fs::SeekFrom::current(0));
    if (!pos) return qv::fail(io_failure("failed to query file position: ", pos.error()));
    // Seeking to the end returns the length but moves the position that reads and writes share, so
    // it has to be put back afterwards.
    auto len = file.seek(fs::SeekFrom::end(0));
    if (!len) {
        // A file that cannot seek to its end has no known length, so the answer is false rather
        // than an error.
        if (len.error().kind() != fs::FsErrorKind::Unsupported)
            return qv::fail(io_failure("failed to query file length: ", len.error()));
        (void)file.seek(fs::SeekFrom::start(*pos));
        return false;
    }
    auto back = file.seek(fs::SeekFrom::start(*pos));
    // Reported even though the answer is already known, because the next read would otherwise
    // start from the wrong place.
    if (!back) return qv::fail(io_failure("failed to restore file position: ", back.error()));
    return *pos >= *len;
}

BuiltinResult feof_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    const Value fid = QV_TRY(gather_argument(kErrors, args[0]));
    auto id = scalar_file_identifier(fid);
    if (!id) return qv::fail(kErrors.row(kInvalidInput, std::move(id).error()));
    // Rejected as malformed input, whereas an unused identifier from 3 upwards gets the
    // InvalidIdentifier error below.
    if (*id < 0) return qv::fail(kErrors.row(kInvalidInput, "file identifier must be non-negative"));
    // The standard streams are answered without a lookup and are never reported as ended.
    if (*id < 3) return Value(false);
    SharedFileHandle handle = lookup_file_handle(*id);
    if (!handle) return qv::fail(kErrors.row(kInvalidIdentifier));
    // Held until the return, since at_end moves the position for a moment and no other holder of
    // this lock may read or write in between.
    std::lock_guard guard(handle->lock);
    // Checked again under the lock: the handle can outlive its file when another thread closes it
    // after the lookup.
    if (!handle->file) return qv::fail(kErrors.row(kInvalidIdentifier));
    return Value(QV_TRY(at_end(*handle->file)));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Query end-of-file state for file identifiers.",
    .category = "io/filetext",
    .keywords = "feof,end of file,io,file identifier",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = feof_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::filetext::feof
