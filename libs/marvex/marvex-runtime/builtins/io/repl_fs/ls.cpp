// ls: lists the current folder, a folder, a file or the matches of a wildcard pattern as a char
// matrix (one entry a row, folders marked with a trailing "/") and prints the entries.
#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"
#include "marvex/marvex-runtime/console.hpp"

namespace marvex_runtime::builtins::io::repl_fs::ls {

namespace {

namespace fs = marvex_filesystem;
namespace glob = common::path_glob;

// Collects the entries as UTF-8 texts, sorts them, then prints them and returns them as a padded
// char matrix. list_name decides whether the argument means the current folder, a pattern, a
// folder or a file, and ls_builtin treats the resulting list alike in each case. Folder markers
// are added while collecting, so they count in both sorting and width. An empty list is a valid
// result that prints nothing.
constexpr std::string_view kName = "ls";

constexpr ParamDoc kNameInput[] = {
    {.name = "name", .description = "Folder, file path, or wildcard pattern to list.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "listing", .description = "Character array containing one listed entry per row."},
};
constexpr SignatureForm kForms[] = {
    {.form = "listing = ls()", .outputs = kOutputs},
    {.form = "listing = ls(name)", .inputs = kNameInput, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.LS.TOO_MANY_INPUTS", "More than one input argument is provided.", "ls: too many input arguments"},
    {"MX.LS.NAME_ARG", "Name argument is not a character vector or string scalar.",
     "ls: name must be a character vector or string scalar"},
};
// Same order as kRows, because kErrors.row picks the row by these values.
enum Row { kTooManyInputs, kNameArg };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes =
        "Host-only filesystem builtin. Providers do not participate; any GPU-resident argument is gathered before "
        "path expansion.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "I/O builtins are excluded from fusion plans; metadata registered for introspection completeness."};

// Adds the marker unless the text already ends in one: "sub" becomes "sub/", and "sub/" stays as
// it is.
void append_folder_marker(std::string& text, bool is_folder) {
    if (is_folder && (text.empty() || text.back() != '/')) text += '/';
}

// Returns bare names without the folder in front, unlike the matches of a pattern, which keep
// their folder part.
qv::Result<std::vector<std::string>, RuntimeError> list_folder_names(const Path& folder) {
    auto entries = fs::read_dir(folder);
    if (!entries)
        return qv::fail(kErrors.message("ls: unable to access '" + glob::path_text(folder) + "' (" +
                                        entries.error().to_string() + ")"));
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (const fs::FsDirEntry& e : *entries) {
        // Dot entries are left out here, so an empty folder gives an empty list.
        if (e.file_name == "." || e.file_name == "..") continue;
        names.push_back(glob::lossy_utf8(e.file_name));
        append_folder_marker(names.back(), e.file_type == fs::FsFileType::Dir);
    }
    return names;
}

qv::Result<std::vector<std::string>, RuntimeError> list_current_folder_names() {
    auto cwd = current_folder();
    if (!cwd)
        return qv::fail(kErrors.message("ls: unable to determine current directory (" + cwd.error().to_string() + ")"));
    return list_folder_names(*cwd);
}

// Blank text means the current folder, a wildcard starts a pattern search, and other text is
// looked up as one path. Messages about patterns and access quote the trimmed name as typed, not
// its expanded form.
qv::Result<std::vector<std::string>, RuntimeError> list_name(const Value& arg) {
    auto text = value_text(arg);
    if (!text) return qv::fail(kErrors.row(kNameArg));
    const std::string name(trim_unicode_space(*text));
    if (name.empty()) return list_current_folder_names();
    // Expansion comes before the wildcard test because the pattern has to be compiled from the
    // path that is really searched.
    const Path expanded = QV_TRY(expand_home(name, kErrors));
    if (glob::contains_wildcard(expanded.native())) {
        auto pattern = glob::PathPattern::compile(expanded.native());
        if (!pattern)
            return qv::fail(
                kErrors.message("ls: invalid pattern '" + name + "' (" + pattern.error().description() + ")"));
        auto matches = pattern->matches();
        if (!matches)
            return qv::fail(kErrors.message("ls: unable to enumerate matches for '" + name + "' (" +
                                            matches.error().description() + ")"));
        std::vector<std::string> texts;
        texts.reserve(matches->size());
        for (std::string& m : *matches) {
            // Looks at the match itself without following links, so a link to a folder gets no
            // marker. If the lookup fails, say because the entry has just vanished, the match is
            // still listed, unmarked. The lookup uses the original bytes, since the lossy text may
            // differ from the real name.
            auto meta = fs::symlink_metadata(m);
            texts.push_back(glob::lossy_utf8(m));
            append_folder_marker(texts.back(), meta && meta->file_type == fs::FsFileType::Dir);
        }
        return texts;
    }
    // This lookup follows links, so naming a link to a folder lists the folder it points to.
    auto meta = fs::metadata(expanded);
    if (!meta) {
        // A name that does not exist gives an empty listing; other failures, such as denied
        // access, are errors.
        if (meta.error().kind() == fs::FsErrorKind::NotFound) return std::vector<std::string>{};
        return qv::fail(kErrors.message("ls: unable to access '" + name + "' (" + meta.error().to_string() + ")"));
    }
    if (meta->file_type == fs::FsFileType::Dir) return list_folder_names(expanded);
    return std::vector<std::string>{glob::path_text(expanded)};
}

BuiltinResult ls_builtin(BuiltinArgs args) {
    args = QV_TRY(gather_args(std::move(args), kErrors));
    if (args.size() > 1) return qv::fail(kErrors.row(kTooManyInputs));
    std::vector<std::string> texts = QV_TRY(args.empty() ? list_current_folder_names() : list_name(args[0]));
    // Sorting comes before the matrix and the printed text are built, so both show the same order.
    glob::sort_listing(texts);

    size_t width = 0;
    std::vector<size_t> counts;
    counts.reserve(texts.size());
    for (const std::string& t : texts) {
        // Width is counted in characters, not bytes: "é.m" takes four bytes but three columns.
        counts.push_back(marvex_builtins::utf8_char_count(t));
        width = std::max(width, counts.back());
    }
    std::vector<char32_t> data;
    data.reserve(texts.size() * width);
    for (size_t r = 0; r < texts.size(); ++r) {
        const std::string& t = texts[r];
        // Decodes one character a step. Bytes below 0x80 stand for themselves and advance by one;
        // for others decode_utf8_at sets the length. For "é.m", i goes 0, 2, 3, 4 and three
        // characters are stored. The number stored must match counts[r], or the rows would no
        // longer line up.
        for (size_t i = 0; i < t.size();) {
            size_t len = 1;
            const auto byte = static_cast<unsigned char>(t[i]);
            data.push_back(byte < 0x80 ? char32_t{byte} : marvex_builtins::decode_utf8_at(t, i, len));
            i += len;
        }
        // width is the maximum of counts, so the unsigned difference cannot wrap.
        data.insert(data.end(), width - counts[r], U' ');
    }
    if (!texts.empty()) {
        std::string joined;
        for (const std::string& t : texts) {
            // Newlines go between entries; the joined text carries none at its end, and no padding
            // either.
            if (!joined.empty()) joined += '\n';
            joined += t;
        }
        console_write(ConsoleStream::Stdout, std::move(joined));
    }
    // With no entries both sizes are zero, which gives the 0-by-0 array that the tests expect for
    // a missing name.
    auto chars = marvex_builtins::make_char_array(std::move(data), texts.size(), width);
    if (!chars) return qv::fail(kErrors.message("ls: " + chars.error()));
    return Value(std::move(chars).value());
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "List files and folders in directories or wildcard paths.",
    .category = "io/repl_fs",
    .keywords = "ls,list files,folder contents,wildcard listing,dir",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = ls_builtin,
    .signature = &kSignature,
    .marks = {false, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::ls
