// tempname: a free path for a temporary file or folder, in the temporary folder or a given one.
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::tempname {

namespace {

// Registers a builtin that returns a path at which nothing was found when it was checked; it
// creates nothing on disk. The builtin settles a base folder, either temp_folder() or the expanded
// text argument, and generate_unique_temp_path joins it with names from candidate_name until one
// has no metadata. The names draw on one counter shared by the whole process, so calls may come in
// any order. Failures are returned as rows of the error table, picked by the Row enumerators.
constexpr std::string_view kName = "tempname";

constexpr ParamDoc kFolder[] = {
    {.name = "folder", .description = "Base folder used for generated temporary file paths.", .kind = ParamKind::Text},
};
constexpr ParamDoc kFilename[] = {
    {.name = "filename",
     .description = "Unique temporary file path that does not currently exist.",
     .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "filename = tempname()", .outputs = kFilename},
    {.form = "filename = tempname(folder)", .inputs = kFolder, .outputs = kFilename},
};
constexpr ErrorRow kRows[] = {
    {"MX.TEMPNAME.FOLDER_RESOLVE", "Folder argument cannot be resolved during home-directory expansion.",
     "tempname: unable to resolve folder path"},
    {"MX.TEMPNAME.TOO_MANY_INPUTS", "More than one positional argument is supplied.",
     "tempname: too many input arguments"},
    {"MX.TEMPNAME.FOLDER_TYPE", "Folder argument is not a character vector, string scalar, or string-array scalar.",
     "tempname: folder name must be a character vector or string scalar"},
    {"MX.TEMPNAME.FOLDER_EMPTY", "Folder argument (or expanded folder path) is empty.",
     "tempname: folder name must not be empty"},
    {"MX.TEMPNAME.TEMP_DIR_UNAVAILABLE", "System temporary directory cannot be determined.",
     "tempname: unable to determine temporary directory"},
    {"MX.TEMPNAME.UNABLE_TO_GENERATE", "Unique temp name generation exhausted available attempts.",
     "tempname: unable to generate a unique name"},
};
// The enumerators stand in the order of the kRows entries and must move with them: kFolderEmpty is
// 3 and belongs to the fourth row. An entry added in the middle of one list only would pair errors
// with the wrong text.
enum Row { kFolderResolve, kTooManyInputs, kFolderType, kFolderEmpty, kTempDirUnavailable, kUnableToGenerate };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes = "Host-only path generation. Providers are not expected to supply kernels for temporary name creation.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "I/O builtins are not eligible for fusion; metadata is registered for completeness."};

constexpr int kAttempts = 64;
// Atomic, so that two threads asking at the same moment still get different counts.
std::atomic<uint64_t> temp_name_counter{0};

// "tp", then seconds, nanoseconds, process id and counter in zero-padded lower-case hexadecimal.
std::string candidate_name() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // A clock set before 1970 gives negative seconds, which would become a huge number in the
    // unsigned cast. Both time parts are then written as zero, and the process id and counter
    // alone tell names apart.
    const bool before_epoch = now.tv_sec < 0;
    const auto seconds = before_epoch ? 0ULL : static_cast<unsigned long long>(now.tv_sec);
    const auto nanos = before_epoch ? 0UL : static_cast<unsigned long>(now.tv_nsec);
    // fetch_add returns the value before the increment, so the first name made in a process ends
    // in sixteen zeros.
    const uint64_t count = temp_name_counter.fetch_add(1);
    // The padding keeps the length fixed at 2 + 16 + 8 + 8 + 16 = 50 characters. Nanoseconds stay
    // below 1000000000, which is 3b9aca00, so eight digits are enough.
    return fmt::format("tp{:016x}{:08x}{:08x}{:016x}", seconds, nanos, static_cast<uint32_t>(::getpid()), count);
}

// Precondition: base is not empty, because back() on an empty string is undefined. Both calls in
// tempname_builtin check this first.
BuiltinResult generate_unique_temp_path(const std::string& base) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string path = base;
        // "/tmp" and "/tmp/" both lead to "/tmp/tp...", with a single slash.
        if (path.back() != '/') path += '/';
        path += candidate_name();
        // Any path without metadata counts as free, so a base folder that does not exist still
        // yields a path.
        if (!marvex_filesystem::metadata(Path(path))) return Value(make_char_row(path));
    }
    return qv::fail(kErrors.row(kUnableToGenerate));
}

BuiltinResult tempname_builtin(BuiltinArgs args) {
    if (args.size() > 1) return qv::fail(kErrors.row(kTooManyInputs));
    if (args.empty()) {
        const std::string folder = temp_folder();
        if (folder.empty()) return qv::fail(kErrors.row(kTempDirUnavailable));
        return generate_unique_temp_path(folder);
    }
    args = QV_TRY(gather_args(std::move(args), kErrors));
    const auto text = value_text(args[0]);
    if (!text) return qv::fail(kErrors.row(kFolderType));
    if (text->empty()) return qv::fail(kErrors.row(kFolderEmpty));
    auto expanded = common::path_search::path_search_expand(*text, kName);
    if (!expanded) return qv::fail(kErrors.row(kFolderResolve, expanded.error().message));
    const std::string base = common::path_glob::path_text(*expanded);
    // Tested again because the first test saw the text before expansion, and the generator needs a
    // base with at least one character.
    if (base.empty()) return qv::fail(kErrors.row(kFolderEmpty));
    return generate_unique_temp_path(base);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate unique temporary file or folder paths.",
    .category = "io/repl_fs",
    .keywords = "tempname,temporary file,unique name,temp directory",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = tempname_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::tempname
