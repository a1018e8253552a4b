// which: what a name resolves to (variable, builtin, class folder, classdef file, file or folder),
// the first finding or, with "-all", every one.
#include <algorithm>

#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/workspace_hooks.hpp"

namespace marvex_runtime::builtins::introspection::which {

namespace {

namespace ps = common::path_search;
namespace fs = marvex_filesystem;

constexpr std::string_view kName = "which";

constexpr ParamDoc kName1[] = {{.name = "name", .description = "Name to resolve.", .kind = ParamKind::Text}};
constexpr ParamDoc kNameOption[] = {
    {.name = "name", .description = "Name to resolve.", .kind = ParamKind::Text},
    {.default_value = "-all", .name = "option", .description = "Optional mode filter (-all|-builtin|-var|-file).",
     .kind = ParamKind::OptionName}};
constexpr ParamDoc kOptionName[] = {
    {.name = "option", .description = "Mode filter (-all|-builtin|-var|-file).", .kind = ParamKind::OptionName},
    {.name = "name", .description = "Name to resolve.", .kind = ParamKind::Text}};
constexpr ParamDoc kResult[] = {{.name = "result", .description = "Single resolution result string."}};
constexpr ParamDoc kResults[] = {
    {.name = "results", .description = "All matching resolution strings (cell array of char rows)."}};
constexpr SignatureForm kForms[] = {
    {.form = "result = which(name)", .inputs = kName1, .outputs = kResult},
    {.form = "result = which(name, option)", .inputs = kNameOption, .outputs = kResult},
    {.form = "result = which(option, name)", .inputs = kOptionName, .outputs = kResult},
    {.form = "results = which(\"-all\", name)", .inputs = kOptionName, .outputs = kResults},
};
constexpr ErrorRow kRows[] = {
    {"MX.WHICH.ARG_COUNT_MIN", "No input arguments are provided.", "which: not enough input arguments", {}},
    {"MX.WHICH.ARG_COUNT_MAX", "More than one name argument is provided.", "which: too many input arguments", {}},
    {"MX.WHICH.NAME_ARG_TYPE", "Name argument is not a char row or string scalar.",
     "which: name must be a character vector or string scalar", {}},
    {"MX.WHICH.OPTION_ARG_TYPE", "Option argument is not a char row or string scalar.",
     "which: option must be a character vector or string scalar", {}},
    {"MX.WHICH.OPTION_CONFLICT", "Conflicting mode options are combined.", "which: conflicting option", {}},
    {"MX.WHICH.OPTION_UNRECOGNIZED", "An unrecognized mode option is provided.", "which: unrecognized option", {}},
};
// Each enumerator is the index of its row in kRows, so a row added, removed or moved there needs
// the same change here.
enum Row { kArgCountMin, kArgCountMax, kNameArgType, kOptionArgType, kOptionConflict, kOptionUnrecognized };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes = "Lookup runs on the host. Arguments are gathered from the GPU before evaluating the search."};
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "I/O lookup; not eligible for fusion. Metadata registered for diagnostics."};

// Used by the general file stage alone. The classdef stage before it looks for ".m" only.
const std::vector<std::string> kExtensions = {
    ".m",   ".mlx", ".mlapp", ".mltbx", ".mlappinstall", ".mat", ".fig", ".txt", ".csv", ".json", ".xml", ".dat",
    ".bin", ".h",   ".hpp",   ".c",     ".cc",           ".cpp", ".cxx", ".py",  ".sh",  ".bat",  ""};

// Full means that no mode option has been given, and it searches every kind of target. The others
// narrow the search to one kind.
enum class Mode { Full, Var, Builtin, File };

// The parsed call. name stays empty until a text without a leading "-" arrives, and parse_query
// does not return a Query without one, so which_builtin may dereference it. all is separate from
// mode because "-all" combines with each mode.
struct Query {
    std::optional<std::string> name;
    bool all = false;
    Mode mode = Mode::Full;
};

// Gives the standard spelling for messages, so "-variable" is reported as "-var". Full has no
// option of its own and gives an empty text.
std::string_view mode_option(Mode m) {
    switch (m) {
        case Mode::Var: return "-var";
        case Mode::Builtin: return "-builtin";
        case Mode::File: return "-file";
        case Mode::Full: break;
    }
    return "";
}

// Repeating a mode is allowed: "-file" twice passes. "-var" followed by "-file" fails with a
// message that names the new option first and the earlier one second.
qv::Result<void, RuntimeError> set_mode(Query& q, Mode m) {
    if (q.mode != Mode::Full && q.mode != m) {
        return qv::fail(kErrors.message("which: conflicting option '" + std::string(mode_option(m)) +
                                        "'; cannot combine with " + std::string(mode_option(q.mode))));
    }
    q.mode = m;
    return qv::Ok{};
}

// Options and the name may come in either order, as the leading "-" alone tells them apart.
qv::Result<Query, RuntimeError> parse_query(std::span<const Value> args) {
    if (args.empty()) return qv::fail(kErrors.row(kArgCountMin));
    Query q;
    for (const Value& arg : args) {
        BuiltinResult host = gather_if_needed(arg);
        if (!host) {
            // The message and identifier are copied into the new error before cause is moved in as
            // its source. Swapping these steps would read from a moved-out error.
            RuntimeError cause = std::move(host).error();
            RuntimeError err = kErrors.message(cause.message, cause.identifier);
            return qv::fail(error_with_source(std::move(err), std::move(cause)));
        }
        auto text = common::value_as_text(*host);
        // The position decides the wording: a number as the first argument is a bad name, but
        // after a name has been seen it is reported as a bad option.
        if (!text) return qv::fail(kErrors.row(q.name ? kOptionArgType : kNameArgType));
        // The dash is tested before trimming: "-ALL " is accepted as "-all", while " -all" with a
        // leading blank is taken as a name.
        if (!text->empty() && (*text)[0] == '-') {
            const std::string option = ascii_lower(trim_unicode_space(*text));
            if (option == "-all") q.all = true;
            else if (option == "-builtin" || option == "-built-in") QV_CHECK(set_mode(q, Mode::Builtin));
            else if (option == "-var" || option == "-variable") QV_CHECK(set_mode(q, Mode::Var));
            else if (option == "-file") QV_CHECK(set_mode(q, Mode::File));
            else return qv::fail(kErrors.message("which: unrecognized option '" + option + "'"));
            continue;
        }
        if (q.name) return qv::fail(kErrors.row(kArgCountMax));
        q.name = std::move(*text);
    }
    // Reached by calls that hold options only, such as which("-all").
    if (!q.name) return qv::fail(kErrors.row(kArgCountMin));
    return q;
}

// Resolves the path to one canonical form, so that two routes to the same file give equal texts
// and Findings can drop the second. When that fails the path is shown as it was found.
std::string shown_path(const ps::Path& p) {
    auto canonical = fs::canonicalize(p);
    return canonical ? canonical->string() : p.string();
}

// A path whose metadata can't be read counts as no folder, so candidates that don't exist are
// skipped without an error.
bool is_folder(const ps::Path& p) {
    auto meta = fs::metadata(p);
    return meta && meta->file_type == fs::FsFileType::Dir;
}

// Collects result texts in the order they are found, which is also their precedence: without
// "-all" the first one is the answer. Later stages ask open() whether they still need to run.
class Findings {
public:
    Findings(bool unique, bool all) : unique_(unique), all_(all) {}
    void add(std::string text) {
        // Compares whole texts, labels included, so "class folder: /a" and "/a" are two findings.
        if (unique_ && std::find(texts_.begin(), texts_.end(), text) != texts_.end()) return;
        texts_.push_back(std::move(text));
    }
    // The search goes on to the next stage.
    bool open() const { return all_ || texts_.empty(); }
    std::vector<std::string>& texts() { return texts_; }

private:
    bool unique_;
    bool all_;
    std::vector<std::string> texts_;
};

// Turns a path search failure into an error of this builtin, carrying over its message.
RuntimeError search_error(const qv::Error& e) {
    return kErrors.message(e.message);
}

// Four stages in order of precedence: class folders, classdef files, files of the known
// extensions, plain folders. open() is asked between stages and not inside one, so a stage may add
// several texts even without "-all"; the caller then uses the first. A failed search ends the
// whole call, dropping what was found before it.
qv::Result<void, RuntimeError> search_files(const std::string& name, Findings& out) {
    auto class_folders = ps::class_folder_candidates(name, kName);
    if (!class_folders) return qv::fail(search_error(class_folders.error()));
    for (const ps::Path& p : *class_folders) {
        if (is_folder(p)) out.add("class folder: " + shown_path(p));
    }
    if (!out.open()) return qv::Ok{};
    auto scripts = ps::find_on_path(name, {".m"}, kName);
    if (!scripts) return qv::fail(search_error(scripts.error()));
    for (const ps::Path& p : *scripts) {
        if (ps::path_search_read(p, "classdef")) out.add("classdef file: " + shown_path(p));
    }
    if (!out.open()) return qv::Ok{};
    // With "-all" a classdef file can turn up again here, this time as a bare path. The label
    // makes the two texts differ, so both are listed.
    auto files = ps::find_on_path(name, kExtensions, kName);
    if (!files) return qv::fail(search_error(files.error()));
    for (const ps::Path& p : *files) out.add(shown_path(p));
    if (!out.open()) return qv::Ok{};
    auto folders = ps::search_path_candidates(name, kName);
    if (!folders) return qv::fail(search_error(folders.error()));
    for (const ps::Path& p : *folders) {
        if (is_folder(p)) out.add(shown_path(p));
    }
    return qv::Ok{};
}

// Ignores ASCII case, so "WHICH" finds "which", and the text shows the registered spelling. The
// variable lookup, by contrast, gets the name as typed.
void search_builtins(const std::string& name, Findings& out) {
    const std::string lowered = ascii_lower(name);
    for (const marvex_builtins::BuiltinFunction* f : marvex_builtins::builtin_functions()) {
        if (ascii_lower(f->name) == lowered) out.add("built-in (Marvex builtin: " + std::string(f->name) + ")");
    }
}

// Variables come first, then builtins, then files, so a variable hides a builtin of the same name
// unless "-all" is given.
BuiltinResult which_builtin(BuiltinArgs args) {
    Query q = QV_TRY(parse_query(args));
    const std::string& name = *q.name;
    // Repeated texts are dropped only where files are searched, since several search routes can
    // reach one path. In the "-var" and "-builtin" modes each finding is kept.
    Findings out(q.mode == Mode::Full || q.mode == Mode::File, q.all);
    if (q.mode == Mode::Full || q.mode == Mode::Var) {
        if (common::workspace_lookup(name)) out.add("'" + name + "' is a variable.");
    }
    // In Builtin mode no earlier stage has run, so there is nothing to ask open() about.
    if ((q.mode == Mode::Full && out.open()) || q.mode == Mode::Builtin) search_builtins(name, out);
    if ((q.mode == Mode::Full || q.mode == Mode::File) && out.open()) QV_CHECK(search_files(name, out));

    std::vector<std::string>& texts = out.texts();
    // Finding nothing is not an error, and the answer is a char row even with "-all". Callers that
    // expect a cell have to allow for this.
    if (texts.empty()) return Value(make_char_row("'" + name + "' not found."));
    if (!q.all) return Value(make_char_row(texts.front()));
    std::vector<Value> rows;
    for (const std::string& t : texts) rows.emplace_back(make_char_row(t));
    // The count is taken before rows is moved into the cell. Three findings make a 3-by-1 cell of
    // char rows.
    const uint64_t n = rows.size();
    auto cell = make_gc_cell_value(std::move(rows), {n, 1});
    if (!cell) return qv::fail(kErrors.message(std::move(cell).error()));
    return std::move(*cell);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Resolve which variable, builtin, file, or class matches a given name.",
    .category = "introspection",
    .keywords = "which,search path,builtin lookup,script path,variable shadowing",
    .param_types = {Type::Any{}},
    .implementation = which_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::which
