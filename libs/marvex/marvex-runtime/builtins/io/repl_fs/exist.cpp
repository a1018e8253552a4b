// exist: what a name denotes (variable, builtin, class, file kind or folder) as a numeric code.
#include "common/text/utf8.hpp"
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-filesystem/path_search.hpp"
#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/common/workspace_hooks.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"

namespace marvex_runtime::builtins::io::repl_fs::exist {

namespace {

namespace ps = common::path_search;

constexpr std::string_view kName = "exist";

constexpr ParamDoc kNameInput[] = {
    {.name = "name", .description = "Variable/function/file/class name to query."},
};
constexpr ParamDoc kTypedInputs[] = {
    {.name = "name", .description = "Variable/function/file/class name to query."},
    {.name = "type",
     .description = "Query kind: var|file|dir|builtin|class|handle|method|mex|pcode|simulink|thunk|lib|java.",
     .kind = ParamKind::Text},
};
constexpr ParamDoc kCode[] = {
    {.name = "code",
     .description = "Existence code (0,1,2,3,4,5,6,7,8) following MATLAB semantics.",
     .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "code = exist(name)", .inputs = kNameInput, .outputs = kCode},
    {.form = "code = exist(name, type)", .inputs = kTypedInputs, .outputs = kCode},
};
constexpr ErrorRow kRows[] = {
    {"MX.EXIST.TOO_MANY_INPUTS", "More than two total input arguments are provided.",
     "exist: too many input arguments"},
    {"MX.EXIST.NAME_ARG", "Name input is not a character vector or string scalar/array scalar.",
     "exist: name must be a character vector or string scalar"},
    {"MX.EXIST.TYPE_ARG", "Type input is not a character vector or string scalar/array scalar.",
     "exist: type must be a character vector or string scalar"},
    {"MX.EXIST.INVALID_TYPE", "Type input is not one of the supported exist query types.",
     "exist: invalid type. Type must be one of 'var', 'variable', 'file', 'dir', 'directory', 'folder', 'builtin', "
     "'built-in', 'class', 'handle', 'method', 'mex', 'pcode', 'simulink', 'thunk', 'lib', 'library', or 'java'"},
};
// The enumerators index kRows, so both must keep the same order: moving a row without moving its
// name here would report another row's identifier and text.
enum Row { kTooManyInputs, kNameArg, kTypeArg, kInvalidType };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes = "Filesystem and workspace lookup run on the host; arguments are gathered from the GPU when necessary.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "I/O builtins are not eligible for fusion; metadata registered for completeness."};

// Default stands for a missing type argument as well as a blank one; the other queries each
// restrict the lookup to one kind of thing.
enum class Query { Default, Var, File, Dir, Builtin, Class, Mex, Pcode, Method, Handle, Simulink, Thunk, Lib, Java };

struct TypeWord {
    std::string_view word;
    Query query;
};
// Entries must be lower case, because query_of folds and trims the user's word before an exact
// comparison. Several words may share a query: "dir", "directory" and "folder" all give
// Query::Dir.
constexpr TypeWord kTypeWords[] = {
    {"var", Query::Var},         {"variable", Query::Var},   {"file", Query::File},          {"dir", Query::Dir},
    {"directory", Query::Dir},   {"folder", Query::Dir},     {"builtin", Query::Builtin},    {"built-in", Query::Builtin},
    {"class", Query::Class},     {"mex", Query::Mex},        {"pcode", Query::Pcode},        {"p", Query::Pcode},
    {"method", Query::Method},   {"handle", Query::Handle},  {"simulink", Query::Simulink},  {"thunk", Query::Thunk},
    {"lib", Query::Lib},         {"library", Query::Lib},    {"java", Query::Java},
};

// Extensions in these lists keep their dot and are lower case, since ends_with_any compares them
// with the tail of a lower-cased name. Without the dot, "mex" would also match a file called
// "remex".
constexpr std::string_view kMex[] = {".mexw64", ".mexmaci64", ".mexa64", ".mexglx", ".mexw32", ".mexmaci", ".mex"};
constexpr std::string_view kPcode[] = {".p", ".pp"};
constexpr std::string_view kSimulink[] = {".slx", ".mdl"};
constexpr std::string_view kGeneral[] = {".m",   ".mlx", ".mlapp", ".mltbx", ".mlappinstall", ".mat", ".fig", ".txt",
                                         ".csv", ".json", ".xml",  ".dat",   ".bin",          ".h",   ".hpp", ".c",
                                         ".cc",  ".cpp", ".cxx",   ".py",    ".sh",           ".bat"};
constexpr std::string_view kThunk[] = {".thunk"};
constexpr std::string_view kLibrary[] = {".dll", ".so", ".dylib", ".lib", ".a"};
constexpr std::string_view kClassFile[] = {".m"};

// Turns the type argument into a query. " DIR " becomes "dir" and gives Query::Dir, blank text
// gives Query::Default, a value without text fails with kTypeArg, and an unlisted word fails with
// kInvalidType.
qv::Result<Query, RuntimeError> query_of(const Value& type) {
    auto text = value_text(type);
    if (!text) return qv::fail(kErrors.row(kTypeArg));
    const std::string word = ascii_lower(qv::text::trim(*text));
    if (word.empty()) return Query::Default;
    for (const TypeWord& w : kTypeWords)
        if (w.word == word) return w.query;
    return qv::fail(kErrors.row(kInvalidType));
}

// Asks the registry for the name as given, then scans the builtins ignoring ASCII case. The length
// test comes first so that names of another length are not lower-cased for nothing.
bool is_registered_builtin(std::string_view name) {
    if (!marvex_builtins::find_builtins(name).empty()) return true;
    const std::string lower = ascii_lower(name);
    for (const marvex_builtins::BuiltinFunction* f : marvex_builtins::builtin_functions())
        if (f->name.size() == lower.size() && ascii_lower(f->name) == lower) return true;
    return false;
}

bool class_method_exists(std::string_view name) {
    // Splitting at the last dot keeps package parts with the class: "pkg.Shape.area" looks up
    // method "area" in class "pkg.Shape". Names such as "area", ".area" and "Shape." lack one of
    // the two halves and are false without a lookup.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    return marvex_builtins::lookup_method(name.substr(0, dot), name.substr(dot + 1)).has_value();
}

// The candidate lookups of one call: the name's bases in the search folders, found once.
class Lookup {
public:
    // Holds a view of the name, so the caller's string must outlive this object. The folder search
    // waits until a method needs the bases.
    explicit Lookup(std::string_view name) : name_(name), is_path_(ps::path_search_classify(name)) {}

    // The first file of the extension list (the name itself counts only when it ends with one of
    // the list's extensions, or for the general list).
    qv::Result<bool, RuntimeError> has_file(std::span<const std::string_view> extensions, bool general = false) {
        // A failed search is passed on as an error, so false means the search ran and found no
        // file.
        const std::optional<Path> file = QV_TRY(found_file(extensions, general));
        return file.has_value();
    }

    qv::Result<std::optional<Path>, RuntimeError> found_file(std::span<const std::string_view> extensions,
                                                             bool general = false) {
        // Must come before bases_ is dereferenced, because the optional stays empty until a search
        // succeeds.
        QV_CHECK(find_bases());
        const std::vector<Path>& bases = *bases_;
        const bool itself = general || ends_with_any(extensions);
        // A plain name may have extensions appended, but a path name only if it has none yet:
        // "./run" can lead to "./run.m", while "./run.m" is not tried as "./run.m.m". The empty
        // test protects bases[0].
        const bool extend = !is_path_ || (!bases.empty() && !ps::path_has_extension(bases[0]));
        return ps::first_file(bases, extensions, itself, extend);
    }

    qv::Result<std::optional<double>, RuntimeError> file_kind_code() {
        // The order decides the code when several files share a name: with foo.mexa64 and foo.m
        // both present the answer is 3. The general list must stay last, because it accepts the
        // name itself whatever its ending and would turn "model.slx" from 4 into 2.
        if (QV_TRY(has_file(kMex))) return 3.0;
        if (QV_TRY(has_file(kPcode))) return 6.0;
        if (QV_TRY(has_file(kSimulink))) return 4.0;
        if (QV_TRY(has_file(kGeneral, true))) return 2.0;
        // An empty result lets the default query go on to folders, while the "file" query turns it
        // into 0.
        return std::optional<double>();
    }

    // Uses the same stored bases as the file lookups, so a default query that has already looked
    // for files does not search again.
    qv::Result<bool, RuntimeError> folder_exists() {
        QV_CHECK(find_bases());
        for (const Path& p : *bases_)
            if (ps::folder_exists_async(p)) return true;
        return false;
    }

    // Tries the class registry first, then class folders, then a class file, so a registered class
    // is answered without a folder search.
    qv::Result<bool, RuntimeError> class_exists() {
        if (marvex_builtins::get_class(name_)) return true;
        auto folders = ps::class_folder_candidates(name_, kName);
        if (!folders) return qv::fail(kErrors.message(folders.error().message));
        for (const Path& p : *folders)
            if (ps::folder_exists_async(p)) return true;
        // An .m file alone is not enough, as it may hold a function or script; its content must
        // pass the "classdef" test. Only the first .m file found is read, so one in a later search
        // folder is not considered.
        auto file = QV_TRY(found_file(kClassFile));
        return file && ps::path_search_read(*file, "classdef");
    }

private:
    bool ends_with_any(std::span<const std::string_view> extensions) const {
        // Folding the name lets "RUN.MEXW64" match ".mexw64". The size test below must precede the
        // subtraction, which is unsigned and would wrap for a name shorter than the extension.
        const std::string lower = ascii_lower(name_);
        for (std::string_view ext : extensions)
            if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
                return true;
        return false;
    }

    // The name in each search folder (the expanded name alone for a path name).
    qv::Result<void, RuntimeError> find_bases() {
        // The bases are stored only on success, so a failed search is tried again by the next
        // call, whereas an empty list counts as a result and is kept.
        if (bases_) return {};
        auto bases = ps::search_path_candidates(name_, kName);
        if (!bases) return qv::fail(kErrors.message(bases.error().message));
        bases_ = std::move(*bases);
        return {};
    }

    std::string_view name_;
    bool is_path_;
    std::optional<std::vector<Path>> bases_;
};

// Validates and gathers the arguments, picks the query, then maps the first successful lookup to
// its code; 0 means nothing was found. Lookup errors are returned as failures and not as 0.
BuiltinResult exist_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 2) return qv::fail(kErrors.row(kTooManyInputs));
    args = QV_TRY(gather_args(std::move(args), kErrors));
    const Query query = args.size() == 2 ? QV_TRY(query_of(args[1])) : Query::Default;
    // Handles are settled before the name is read as text, because the first argument is then an
    // object that the text check would reject. Any other value, such as 5.0, gives 0 and no error.
    if (query == Query::Handle) {
        if (auto* h = args[0].get_if<HandleRef>()) return Value(marvex_builtins::is_handle_valid(h->target, h->valid) ? 1.0 : 0.0);
        if (auto* l = args[0].get_if<Listener>()) return Value(l->valid ? 1.0 : 0.0);
        return Value(0.0);
    }
    const auto name = value_text(args[0]);
    if (!name) return qv::fail(kErrors.row(kNameArg));
    // A pattern such as "*.m" denotes nothing, whatever the remaining query type, so it is
    // answered before any lookup.
    if (common::path_glob::contains_wildcard(*name)) return Value(0.0);
    Lookup lookup(*name);
    auto code = [](bool found, double c) { return Value(found ? c : 0.0); };
    switch (query) {
        case Query::Var: return code(common::workspace_lookup(*name).has_value(), 1);
        case Query::Builtin: return code(is_registered_builtin(*name), 5);
        // Methods share code 5 with builtins, just as thunks and libraries share 2 with general
        // files, so a code alone does not identify the query behind it.
        case Query::Method: return code(class_method_exists(*name), 5);
        case Query::Class: return code(QV_TRY(lookup.class_exists()), 8);
        case Query::Dir: return code(QV_TRY(lookup.folder_exists()), 7);
        case Query::File: return Value(QV_TRY(lookup.file_kind_code()).value_or(0.0));
        case Query::Mex: return code(QV_TRY(lookup.has_file(kMex)), 3);
        case Query::Pcode: return code(QV_TRY(lookup.has_file(kPcode)), 6);
        case Query::Simulink: return code(QV_TRY(lookup.has_file(kSimulink)), 4);
        case Query::Thunk: return code(QV_TRY(lookup.has_file(kThunk)), 2);
        case Query::Lib: return code(QV_TRY(lookup.has_file(kLibrary)), 2);
        case Query::Java:
        // Handle queries have already returned above; the label keeps the switch complete over
        // Query.
        case Query::Handle: return Value(0.0);
        case Query::Default: break;
    }
    // The order is the precedence: a variable named like a builtin gives 1, not 5. Classes come
    // before files because a class file Shape.m would otherwise be reported as 2.
    if (common::workspace_lookup(*name)) return Value(1.0);
    if (is_registered_builtin(*name)) return Value(5.0);
    if (QV_TRY(lookup.class_exists())) return Value(8.0);
    if (auto c = QV_TRY(lookup.file_kind_code())) return Value(*c);
    return code(QV_TRY(lookup.folder_exists()), 7);
}

// Constructing this object during static initialization registers the builtin. It receives the
// addresses of the signature, GPU and fusion records, which therefore need static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Determine whether variables, files, folders, or symbols exist.",
    .category = "io/repl_fs",
    .keywords = "exist,file,dir,var,builtin,class",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = exist_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::exist
