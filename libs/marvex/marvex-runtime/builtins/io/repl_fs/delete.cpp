// delete: removes files named by texts, string arrays, char rows or cells of them (with "*" and
// "?" patterns), or deletes handle objects and listeners. Every failure is raised.
#include <fmt/core.h>

#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtins/common/path_glob.hpp"
#include "marvex/marvex-runtime/builtins/introspection/listener_registry.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime::builtins::io::repl_fs::delete_files {

namespace {

namespace fs = marvex_filesystem;
namespace glob = common::path_glob;

constexpr std::string_view kName = "delete";

constexpr ParamDoc kOneInput[] = {
    {.name = "filename",
     .description = "Filename/pattern string, string array, char matrix, cell array of path strings, or handle input."},
};
constexpr ParamDoc kManyInputs[] = {
    {.name = "filename1", .description = "First filename/pattern/handle input."},
    {.name = "filenameN", .description = "Additional filename/pattern/handle inputs."},
};
constexpr ParamDoc kStatus[] = {
    {.name = "status",
     .description = "Always 0 on success; function primarily acts as a sink.",
     .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "status = delete(filename)", .inputs = kOneInput, .outputs = kStatus},
    {.form = "status = delete(filename1, filename2, ...)", .inputs = kManyInputs, .outputs = kStatus},
};
constexpr std::string_view kInvalidInput = "Marvex:delete:InvalidInput";
constexpr std::string_view kInvalidHandle = "Marvex:delete:InvalidHandle";
constexpr std::string_view kEmptyFilename = "Marvex:delete:EmptyFilename";
constexpr std::string_view kInvalidPattern = "Marvex:delete:InvalidPattern";
constexpr std::string_view kFileNotFound = "Marvex:DELETE:FileNotFound";
constexpr std::string_view kDirectories = "Marvex:delete:Directories";
constexpr std::string_view kPermissionDenied = "Marvex:DELETE:PermissionDenied";
constexpr ErrorRow kRows[] = {
    {"MX.DELETE.INVALID_INPUT", "Input arguments are missing or contain unsupported filename value types.",
     "delete: invalid input", kInvalidInput},
    {"MX.DELETE.INVALID_HANDLE",
     "Handle deletion inputs are mixed with filename inputs or contain unsupported handle values.",
     "delete: invalid handle input", kInvalidHandle},
    {"MX.DELETE.EMPTY_FILENAME", "A filename input is empty after trimming.", "delete: filename cannot be empty",
     kEmptyFilename},
    {"MX.DELETE.INVALID_PATTERN", "Wildcard pattern parsing or structure validation fails.",
     "delete: invalid wildcard pattern", kInvalidPattern},
    {"MX.DELETE.FILE_NOT_FOUND", "Target path does not exist or pattern matches no files.", "delete: file not found",
     kFileNotFound},
    {"MX.DELETE.IS_DIRECTORY", "Target path is a directory instead of a file.", "delete: cannot delete directories",
     kDirectories},
    {"MX.DELETE.OS_ERROR", "Underlying filesystem operation fails while deleting files.",
     "delete: filesystem deletion failed", kPermissionDenied},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io"},
    .name = kName,
    .notes = "Host-only filesystem operation. GPU-resident path values are gathered automatically before deletion.",
    .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Filesystem side-effects are executed immediately; metadata registered for completeness."};

using Status = qv::Status<RuntimeError>;

RuntimeError fail(std::string message, std::string_view identifier) {
    return kErrors.message(std::move(message), identifier);
}
RuntimeError empty_name() {
    return fail("delete: filename cannot be empty", kEmptyFilename);
}

bool is_handle(const Value& v) {
    return v.is<HandleRef>() || v.is<Listener>();
}

bool is_all_handles(const Value& v) {
    if (is_handle(v)) return true;
    if (auto* c = v.get_if<CellArray>()) {
        for (const GcPtr& p : c->data)
            if (!p || !is_all_handles(*p)) return false;
        return true;
    }
    return false;
}

bool has_any_handle(const Value& v) {
    if (is_handle(v)) return true;
    if (auto* c = v.get_if<CellArray>()) {
        for (const GcPtr& p : c->data)
            if (p && has_any_handle(*p)) return true;
    }
    return false;
}

Status collect_delete_names(const Value& v, std::vector<std::string>& names) {
    if (auto* s = v.get_if<std::string>()) {
        if (s->empty()) return qv::fail(empty_name());
        names.push_back(*s);
        return {};
    }
    if (auto* sa = v.get_if<StringArray>()) {
        for (const std::string& s : sa->data) {
            if (s.empty()) return qv::fail(empty_name());
            names.push_back(s);
        }
        return {};
    }
    if (auto* c = v.get_if<CharArray>()) {
        if (c->rows == 0 || c->cols == 0) return {};
        for (uint64_t r = 0; r < c->rows; ++r) {
            uint64_t n = c->cols;
            while (n > 0 && marvex_builtins::is_unicode_space(c->data[r * c->cols + n - 1])) --n;
            if (n == 0) return qv::fail(empty_name());
            names.push_back(marvex_builtins::encode_utf8({c->data.begin() + r * c->cols, n}));
        }
        return {};
    }
    if (auto* cell = v.get_if<CellArray>()) {
        for (const GcPtr& p : cell->data) QV_CHECK(collect_delete_names(p ? *p : empty_matrix_value(), names));
        return {};
    }
    return qv::fail(fail(
        "delete: filename must be a character vector, string scalar, string array, or cell array of character vectors",
        kInvalidInput));
}

// An unmatched close, or an open left at the end; a backslash skips the next character.
bool has_unbalanced_pair(std::string_view text, char open, char close) {
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == open) ++depth;
        if (c == close) {
            if (depth == 0) return true;
            --depth;
        }
    }
    return depth != 0;
}

Status delete_one_file(const Path& path, const std::string& text) {
    auto meta = fs::metadata(path);
    if (!meta) {
        if (meta.error().kind() == fs::FsErrorKind::NotFound)
            return qv::fail(fail("delete: cannot delete '" + text + "' because it does not exist", kFileNotFound));
        return qv::fail(
            fail("delete: unable to delete '" + text + "' (" + meta.error().to_string() + ")", kPermissionDenied));
    }
    if (meta->file_type == fs::FsFileType::Dir)
        return qv::fail(
            fail("delete: cannot delete '" + text + "' because it is a directory (use rmdir instead)", kDirectories));
    auto removed = fs::remove_file(path);
    if (!removed)
        return qv::fail(
            fail("delete: unable to delete '" + text + "' (" + removed.error().to_string() + ")", kPermissionDenied));
    return {};
}

Status delete_pattern(const Path& expanded, const std::string& name) {
    const std::string& pattern_text = expanded.native();
    if (has_unbalanced_pair(pattern_text, '[', ']') || has_unbalanced_pair(pattern_text, '{', '}'))
        return qv::fail(fail("delete: invalid wildcard pattern '" + name + "'", kInvalidPattern));
    auto pattern = glob::PathPattern::compile(pattern_text);
    if (!pattern)
        return qv::fail(
            fail("delete: invalid wildcard pattern '" + name + "' (" + pattern.error().message + ")", kInvalidPattern));
    auto matches = pattern->matches();
    if (!matches)
        return qv::fail(fail("delete: unable to delete '" + glob::path_text(matches.error().folder) + "' (" +
                                 matches.error().error.to_string() + ")",
                             kPermissionDenied));
    if (matches->empty())
        return qv::fail(fail("delete: cannot delete '" + name + "' because it does not exist", kFileNotFound));
    for (const std::string& m : *matches) QV_CHECK(delete_one_file(m, glob::lossy_utf8(m)));
    return {};
}

struct HandleDeletion {
    size_t count = 0;
    Value last;

    Status remove(const Value& v) {
        if (auto* c = v.get_if<CellArray>()) {
            for (const GcPtr& p : c->data) QV_CHECK(remove(p ? *p : empty_matrix_value()));
            return {};
        }
        if (auto* h = v.get_if<HandleRef>()) {
            if (auto method = marvex_builtins::lookup_method(h->class_name, "delete")) {
                const Value arg[] = {v};
                auto called = resolve_user_function(method->def.function_name, arg, 0);
                if (!called)
                    return qv::fail(fail("delete: unresolved handle delete method '" + method->def.function_name + "'",
                                         kInvalidHandle));
                if (!*called) return qv::fail(std::move(*called).error());
            }
            if (h->target)
                if (auto* obj = h->target->get_if<ObjectInstance>())
                    obj->properties.insert(std::string(marvex_builtins::kHandleValidProperty), Value(false));
            HandleRef deleted = *h;
            deleted.valid = false;
            last = Value(std::move(deleted));
            ++count;
            return {};
        }
        if (auto* l = v.get_if<Listener>()) {
            introspection::disable_listener(l->id);
            Listener deleted = *l;
            deleted.enabled = deleted.valid = false;
            last = Value(std::move(deleted));
            ++count;
            return {};
        }
        return qv::fail(fail("delete: unsupported handle input " + v.fmt_debug(), kInvalidHandle));
    }
};

BuiltinResult delete_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(fail("delete: missing filename input", kInvalidInput));
    args = QV_TRY(gather_args(std::move(args), kErrors));
    if (std::all_of(args.begin(), args.end(), is_all_handles)) {
        HandleDeletion deletion;
        for (const Value& v : args) QV_CHECK(deletion.remove(v));
        return deletion.count == 1 ? std::move(deletion.last) : Value(0.0);
    }
    if (std::any_of(args.begin(), args.end(), has_any_handle))
        return qv::fail(fail("delete: cannot mix handle and filename inputs", kInvalidHandle));
    std::vector<std::string> names;
    for (const Value& v : args) QV_CHECK(collect_delete_names(v, names));
    for (const std::string& name : names) {
        const Path expanded = QV_TRY(expand_home(name, kErrors, kInvalidInput));
        if (expanded.empty()) return qv::fail(empty_name());
        if (glob::contains_wildcard(expanded.native()))
            QV_CHECK(delete_pattern(expanded, name));
        else
            QV_CHECK(delete_one_file(expanded, name));
    }
    return Value(0.0);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Remove files.",
    .category = "io/repl_fs",
    .keywords = "delete,remove file,wildcard delete,cleanup,temporary files,MATLAB delete",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = delete_builtin,
    .signature = &kSignature,
    .marks = {true, true},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::repl_fs::delete_files
