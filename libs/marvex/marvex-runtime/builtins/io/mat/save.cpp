// save: workspace variables to a MAT-file, through the host's workspace hooks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "common/text/utf8.hpp"
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/regex.hpp"
#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-runtime/builtins/common/workspace_hooks.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_file.hpp"

namespace marvex_runtime::builtins::io::save {

namespace {

constexpr std::string_view kName = "save";

constexpr ParamDoc kFilename = {.default_value = "\"matlab.mat\"",
                                .name = "filename",
                                .description = "MAT-file output path.",
                                .kind = ParamKind::Text};
constexpr ParamDoc kOutputs[] = {
    {.name = "status", .description = "Zero status code on success.", .kind = ParamKind::Number}};
constexpr ParamDoc kFileOnly[] = {kFilename};
constexpr ParamDoc kFileNames[] = {
    kFilename, {.name = "varName", .description = "Workspace variable names to persist.", .kind = ParamKind::Text}};
constexpr ParamDoc kFileStruct[] = {
    kFilename,
    {.default_value = "\"-struct\"",
     .name = "option",
     .description = "Struct field export option.",
     .kind = ParamKind::Text},
    {.name = "structVar", .description = "Workspace struct variable name.", .kind = ParamKind::Text}};
constexpr ParamDoc kFileRegexp[] = {kFilename,
                                    {.default_value = "\"-regexp\"",
                                     .name = "option",
                                     .description = "Regex selection option.",
                                     .kind = ParamKind::Text},
                                    {.name = "pattern",
                                     .description = "Regex patterns matched against workspace variable names.",
                                     .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {
    {.form = "status = save()", .outputs = kOutputs},
    {.form = "status = save(filename)", .inputs = kFileOnly, .outputs = kOutputs},
    {.form = "status = save(filename, varName1, varName2, ...)", .inputs = kFileNames, .outputs = kOutputs},
    {.form = "status = save(filename, \"-struct\", structVar, field1, ...)",
     .inputs = kFileStruct,
     .outputs = kOutputs},
    {.form = "status = save(filename, \"-regexp\", pattern1, ...)", .inputs = kFileRegexp, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.SAVE.INVALID_ARGUMENT",
     .condition = "Arguments do not match supported save invocation forms.",
     .message = "save: invalid argument",
     .identifier = "Marvex:save:InvalidArgument"},
    {.code = "MX.SAVE.INVALID_OPTION",
     .condition = "Option token or option value is invalid.",
     .message = "save: invalid option",
     .identifier = "Marvex:save:InvalidOption"},
    {.code = "MX.SAVE.SELECTION",
     .condition = "Requested variables or struct fields cannot be resolved.",
     .message = "save: variable selection failed",
     .identifier = "Marvex:save:Selection"},
    {.code = "MX.SAVE.FILENAME",
     .condition = "Filename is invalid or cannot be normalized.",
     .message = "save: invalid filename",
     .identifier = "Marvex:save:Filename"},
    {.code = "MX.SAVE.IO",
     .condition = "MAT-file cannot be written or finalized.",
     .message = "save: MAT-file I/O failure",
     .identifier = "Marvex:save:Io"},
    {.code = "MX.SAVE.UNSUPPORTED",
     .condition = "Unsupported save mode or value type is requested.",
     .message = "save: unsupported operation",
     .identifier = "Marvex:save:Unsupported"},
    {.code = "MX.SAVE.WORKSPACE",
     .condition = "Workspace state is unavailable.",
     .message = "save: workspace state unavailable",
     .identifier = "Marvex:save:Workspace"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr std::string_view kInvalidArgument = "Marvex:save:InvalidArgument";
constexpr std::string_view kInvalidOption = "Marvex:save:InvalidOption";
constexpr std::string_view kSelection = "Marvex:save:Selection";

constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io-save"},
                             .name = kName,
                             .notes = "Performs synchronous host I/O; no GPU execution path is involved.",
                             .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Sink operation that terminates fusion graphs before serialisation."};

using Names = std::vector<std::string>;
using Variables = std::vector<std::pair<std::string, Value>>;
template <class T>
using Res = qv::Result<T, RuntimeError>;

struct StructExport {
    std::string struct_name;
    std::optional<Names> fields;
};

struct SaveRequest {
    Names names;
    std::vector<StructExport> struct_exports;
    Names patterns;
    bool append = false;
};

Res<Names> extract_variable_names(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return Names{*s};
    if (auto* sa = v.get_if<StringArray>()) return Names(sa->data.begin(), sa->data.end());
    if (auto* c = v.get_if<CharArray>()) {
        Names rows;
        for (uint64_t r = 0; r < c->rows; ++r) {
            std::string row = mat::without_trailing_blanks(c->row_text(r));
            if (!row.empty()) rows.push_back(std::move(row));
        }
        if (c->rows > 0 && rows.empty()) {
            return qv::fail(kErrors.message(
                "save: character arrays used for variable names must contain non-empty rows", kInvalidArgument));
        }
        return rows;
    }
    if (auto* cell = v.get_if<CellArray>()) {
        if (auto texts = mat::cell_texts(*cell)) return std::move(*texts);
        return qv::fail(kErrors.message("save: cell arrays must contain string scalars when specifying variable names",
                                        kInvalidArgument));
    }
    return qv::fail(kErrors.message(
        "save: variable names must be strings, character arrays, string arrays, or cell arrays of strings",
        kInvalidArgument));
}

Res<SaveRequest> parse_options(std::span<const Value> args) {
    SaveRequest req;
    size_t i = 0;
    while (i < args.size()) {
        auto word = mat::option_token(args[i]);
        if (!word) {
            for (std::string& n : QV_TRY(extract_variable_names(args[i]))) req.names.push_back(std::move(n));
            ++i;
        } else if (*word == "-append") {
            req.append = true;
            ++i;
        } else if (*word == "-struct") {
            if (i + 1 >= args.size()) {
                return qv::fail(kErrors.message("save: '-struct' requires a struct variable name", kInvalidOption));
            }
            Names name = QV_TRY(extract_variable_names(args[i + 1]));
            if (name.size() != 1) {
                return qv::fail(
                    kErrors.message("save: '-struct' requires a single struct variable name", kInvalidOption));
            }
            StructExport ex{std::move(name[0]), std::nullopt};
            i += 2;
            Names fields;
            while (i < args.size() && !mat::option_token(args[i])) {
                Names more = QV_TRY(extract_variable_names(args[i]));
                if (more.empty()) break;  // scanned next as a plain name argument
                for (std::string& f : more) fields.push_back(std::move(f));
                ++i;
            }
            if (!fields.empty()) ex.fields = std::move(fields);
            req.struct_exports.push_back(std::move(ex));
        } else if (*word == "-regexp") {
            if (i + 1 >= args.size()) {
                return qv::fail(kErrors.message("save: '-regexp' requires at least one pattern", kInvalidOption));
            }
            ++i;
            Names patterns;
            while (i < args.size() && !mat::option_token(args[i])) {
                Names more = QV_TRY(extract_variable_names(args[i]));
                if (more.empty()) {
                    return qv::fail(
                        kErrors.message("save: '-regexp' requires pattern strings or character rows", kInvalidOption));
                }
                for (std::string& p : more) patterns.push_back(std::move(p));
                ++i;
            }
            if (patterns.empty()) {
                return qv::fail(kErrors.message("save: '-regexp' requires at least one pattern", kInvalidOption));
            }
            for (std::string& p : patterns) req.patterns.push_back(std::move(p));
        } else {
            return qv::fail(kErrors.message("save: unsupported option '" + *word + "'", kInvalidOption));
        }
    }
    return req;
}

Res<Value> host(const Value& v) {
    BuiltinResult h = gather_if_needed(v);
    if (!h) return qv::fail(std::move(h).error());
    return std::move(*h);
}

Res<Value> lookup_variable(const std::string& name) {
    auto v = common::workspace_lookup(name);
    if (!v)
        return qv::fail(kErrors.message("save: variable '" + name + "' was not found in the workspace", kSelection));
    return host(*v);
}

class Snapshot {
public:
    Res<const Variables*> get() {
        if (!taken_) {
            auto vars = common::workspace_snapshot();
            if (!vars) {
                return qv::fail(kErrors.message("save: workspace state unavailable", "Marvex:save:Workspace"));
            }
            for (auto& [name, v] : *vars) vars_.emplace_back(name, QV_TRY(host(v)));
            taken_ = true;
        }
        return &vars_;
    }

private:
    bool taken_ = false;
    Variables vars_;
};

Res<Variables> select(const SaveRequest& req, Snapshot& snapshot) {
    Variables out;
    if (req.names.empty() && req.struct_exports.empty() && req.patterns.empty()) {
        return *QV_TRY(snapshot.get());
    }
    for (const std::string& name : req.names) out.emplace_back(name, QV_TRY(lookup_variable(name)));
    for (const StructExport& ex : req.struct_exports) {
        const Value v = QV_TRY(lookup_variable(ex.struct_name));
        const StructValue* s = v.get_if<StructValue>();
        if (!s) return qv::fail(kErrors.message("save: variable '" + ex.struct_name + "' is not a struct", kSelection));
        if (!ex.fields) {
            for (const auto& [name, field] : s->fields) out.emplace_back(name, QV_TRY(host(field)));
            continue;
        }
        for (const std::string& name : *ex.fields) {
            const Value* field = s->fields.find(name);
            if (!field) {
                return qv::fail(kErrors.message(
                    "save: struct '" + ex.struct_name + "' does not have a field named '" + name + "'", kSelection));
            }
            out.emplace_back(name, QV_TRY(host(*field)));
        }
    }
    if (!req.patterns.empty()) {
        const Variables& vars = *QV_TRY(snapshot.get());
        std::vector<common::regex::Regex> compiled;
        for (const std::string& p : req.patterns) {
            auto re = common::regex::Regex::compile(p);
            if (!re) {
                const std::string engine = re.error().text();
                return qv::fail(marvex_builtins::error_with_regex_source(
                    kErrors.message("save: invalid regular expression '" + p + "': " + engine, kInvalidOption),
                    engine));
            }
            compiled.push_back(std::move(*re));
        }
        bool matched = false;
        for (const auto& [name, v] : vars) {
            for (const auto& re : compiled) {
                if (re.search(name)) {
                    out.emplace_back(name, v);
                    matched = true;
                    break;
                }
            }
        }
        if (!matched) return qv::fail(kErrors.message("save: no variables matched '-regexp' patterns", kSelection));
    }
    return out;
}

// Each name once, at the position of its last occurrence.
Variables without_duplicates(Variables vars) {
    std::unordered_set<std::string> seen;
    Variables out;
    for (size_t k = vars.size(); k-- > 0;) {
        if (seen.insert(vars[k].first).second) out.push_back(std::move(vars[k]));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Output through one 8192-byte buffer; pieces at least as large as the buffer go straight to the file.
class Writer {
public:
    explicit Writer(marvex_filesystem::FsFile& file) : file_(file) { buf_.reserve(kSize); }
    ~Writer() {
        if (!buf_.empty()) (void)file_.write_all(buf_);
    }

    marvex_filesystem::FsStatus write(std::span<const uint8_t> piece) {
        if (piece.size() > kSize - buf_.size()) QV_CHECK(write_out());
        if (piece.size() >= kSize) return file_.write_all(piece);
        buf_.insert(buf_.end(), piece.begin(), piece.end());
        return {};
    }

    marvex_filesystem::FsStatus finish() {
        QV_CHECK(write_out());
        return file_.flush();
    }

private:
    static constexpr size_t kSize = 8192;
    marvex_filesystem::FsStatus write_out() {
        if (buf_.empty()) return {};
        auto st = file_.write_all(buf_);
        buf_.clear();
        return st;
    }

    marvex_filesystem::FsFile& file_;
    std::vector<uint8_t> buf_;
};

BuiltinResult save_builtin(std::vector<Value> args) {
    for (Value& a : args) a = QV_TRY(host(a));
    Value file = Value::from_str("matlab.mat");
    std::span<const Value> options(args);
    if (!args.empty() && !mat::option_token(args[0])) {
        file = args[0];
        options = options.subspan(1);
    } else {
        auto env = marvex_filesystem::environment::env_var("MARVEX_SAVE_DEFAULT_PATH");
        if (env && qv::text::is_valid_utf8(*env)) file = Value::from_str(*env);
    }
    const SaveRequest req = QV_TRY(parse_options(options));
    if (req.append) return qv::fail(kErrors.message("save: -append is not supported yet", "Marvex:save:Unsupported"));
    Snapshot snapshot;
    Variables vars = without_duplicates(QV_TRY(select(req, snapshot)));
    if (vars.empty()) return qv::fail(kErrors.message("save: no variables selected", kSelection));

    std::vector<std::pair<std::string, mat::MatArray>> arrays;
    arrays.reserve(vars.size());
    for (auto& [name, v] : vars) arrays.emplace_back(name, QV_TRY(mat::value_to_mat_array(v)));

    auto text = common::value_as_text(file);
    if (!text) {
        return qv::fail(
            kErrors.message("save: filename must be a character vector or string scalar", "Marvex:save:Filename"));
    }
    const std::string path = mat::mat_path(std::move(*text));
    marvex_filesystem::OpenFlags flags;
    flags.write = flags.truncate = flags.create = true;
    auto opened = marvex_filesystem::open_blocking(marvex_filesystem::Path(path), flags);
    if (!opened) {
        return qv::fail(
            mat::save_io_error("save: failed to open '" + path + "': " + opened.error().to_string(), opened.error()));
    }
    Writer out(**opened);
    const auto header = mat::mat_file_header();
    (void)out.write(header);
    for (const auto& [name, array] : arrays) {
        const std::vector<uint8_t> body = QV_TRY(mat::encode_mat_array(array, name));
        if (body.size() > UINT32_MAX) {
            return qv::fail(kErrors.message("save: data too large for MAT-file", "Marvex:save:Io"));
        }
        const uint32_t tag[2] = {mat::kMiMatrix, static_cast<uint32_t>(body.size())};
        auto st = out.write({reinterpret_cast<const uint8_t*>(tag), sizeof tag});
        if (st) st = out.write(body);
        if (!st) return qv::fail(mat::save_io_error("save: write failed: " + st.error().to_string(), st.error()));
    }
    if (auto st = out.finish(); !st) {
        return qv::fail(mat::save_io_error("save: flush failed: " + st.error().to_string(), st.error()));
    }
    return Value(0.0);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Save workspace variables to a MAT-file.",
    .category = "io/mat",
    .keywords = "save,mat,workspace",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = save_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::save
