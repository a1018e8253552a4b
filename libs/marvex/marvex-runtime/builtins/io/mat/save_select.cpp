// save's selection of variables: names, '-struct' fields and '-regexp' patterns, from the workspace.
#include <algorithm>
#include <unordered_set>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/regex.hpp"
#include "marvex/marvex-runtime/builtins/common/workspace_hooks.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_file.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/save_select.hpp"

namespace marvex_runtime::builtins::io::save {

// Turns save's option arguments into the name and value pairs to write. parse_options sorts the
// arguments into a SaveRequest, select resolves that request against the workspace, and
// without_duplicates reduces repeated names; selected_variables runs them in this order and is the
// entry point. Named variables are looked up one by one, while patterns and an empty request read
// a Snapshot of the whole workspace. Values pass through host on the way, so device data is
// gathered before it reaches the result.
Res<Value> host(const Value& v) {
    BuiltinResult h = gather_if_needed(v);
    if (!h) return qv::fail(std::move(h).error());
    return std::move(*h);
}

namespace {

// One '-struct' option. Without a value, fields stands for the whole struct; with one, it is a
// non-empty list.
struct StructExport {
    std::string struct_name;
    std::optional<Names> fields;
};

// The parsed options, grouped by kind, so the order between kinds on the command line is lost.
// With names, struct_exports and patterns all empty it stands for the whole workspace.
struct SaveRequest {
    Names names;
    std::vector<StructExport> struct_exports;
    Names patterns;
    bool append = false;
};

// Reads one argument as a list of names. A string gives one name, a string array one per element,
// and a character matrix one per row that is not blank: rows "ab ", "   " and "c  " give ab and c.
// The list can be empty, and callers decide what that means.
Res<Names> extract_variable_names(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return Names{*s};
    if (auto* sa = v.get_if<StringArray>()) return Names(sa->data.begin(), sa->data.end());
    if (auto* c = v.get_if<CharArray>()) {
        Names rows;
        for (uint64_t r = 0; r < c->rows; ++r) {
            std::string row = mat::without_trailing_blanks(c->row_text(r));
            if (!row.empty()) rows.push_back(std::move(row));
        }
        // A matrix with rows but no text is an error, whereas one with zero rows yields an empty
        // list.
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

// Walks the arguments once, with i at the next unread one. '-struct' and '-regexp' also consume
// the arguments that follow them, up to the next option. For example "x", "-struct", "s", "a",
// "-regexp", "^t" gives the name x, an export of field a from s, and the pattern ^t.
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
            // A two-row character matrix, for instance, holds two names and is refused here.
            if (name.size() != 1) {
                return qv::fail(
                    kErrors.message("save: '-struct' requires a single struct variable name", kInvalidOption));
            }
            StructExport ex{std::move(name[0]), std::nullopt};
            i += 2;
            Names fields;
            // Field names run up to the next option, the end, or an argument without names. The
            // break leaves i in place, and the outer loop then steps over that argument.
            while (i < args.size() && !mat::option_token(args[i])) {
                Names more = QV_TRY(extract_variable_names(args[i]));
                if (more.empty()) break;  // scanned next as a plain name argument
                for (std::string& f : more) fields.push_back(std::move(f));
                ++i;
            }
            // Left unset when no field was named, which select reads as every field.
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
                // Stricter than '-struct': an argument without names is an error here.
                if (more.empty()) {
                    return qv::fail(
                        kErrors.message("save: '-regexp' requires pattern strings or character rows", kInvalidOption));
                }
                for (std::string& p : more) patterns.push_back(std::move(p));
                ++i;
            }
            // Reached when another option directly follows, as in '-regexp', '-append'.
            if (patterns.empty()) {
                return qv::fail(kErrors.message("save: '-regexp' requires at least one pattern", kInvalidOption));
            }
            // Patterns of several '-regexp' options add up, and a variable needs to match just one
            // of them.
            for (std::string& p : patterns) req.patterns.push_back(std::move(p));
        } else {
            return qv::fail(kErrors.message("save: unsupported option '" + *word + "'", kInvalidOption));
        }
    }
    return req;
}

Res<Value> lookup_variable(const std::string& name) {
    auto v = common::workspace_lookup(name);
    if (!v)
        return qv::fail(kErrors.message("save: variable '" + name + "' was not found in the workspace", kSelection));
    return host(*v);
}

// The workspace, read and gathered on first use and then kept, so requests that name their
// variables don't pay for it.
class Snapshot {
public:
    // The pointer leads into this object, so it must not be used after the Snapshot is gone.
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

// Resolves the request in a fixed order: names, then struct fields, then pattern matches. Names
// may repeat in the result, and the order decides which value without_duplicates keeps.
Res<Variables> select(const SaveRequest& req, Snapshot& snapshot) {
    Variables out;
    if (req.names.empty() && req.struct_exports.empty() && req.patterns.empty()) {
        return *QV_TRY(snapshot.get());
    }
    for (const std::string& name : req.names) out.emplace_back(name, QV_TRY(lookup_variable(name)));
    for (const StructExport& ex : req.struct_exports) {
        // This local copy owns the struct that s and field point into, so it has to live through
        // the whole iteration.
        const Value v = QV_TRY(lookup_variable(ex.struct_name));
        const StructValue* s = v.get_if<StructValue>();
        if (!s) return qv::fail(kErrors.message("save: variable '" + ex.struct_name + "' is not a struct", kSelection));
        if (!ex.fields) {
            for (const auto& [name, field] : s->fields) out.emplace_back(name, QV_TRY(host(field)));
            continue;
        }
        for (const std::string& name : *ex.fields) {
            // One missing field fails the whole save; fields found before it are dropped with out.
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
        // Compiling the patterns ahead of the matching reports a bad one even if no variable would
        // have been tested against it.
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
                    // Stops at the first matching pattern, so a variable that several patterns
                    // match is added once.
                    break;
                }
            }
        }
        // Fails even if names or struct fields have already selected something.
        if (!matched) return qv::fail(kErrors.message("save: no variables matched '-regexp' patterns", kSelection));
    }
    return out;
}

// Each name once, at the position of its last occurrence.
Variables without_duplicates(Variables vars) {
    std::unordered_set<std::string> seen;
    Variables out;
    // Walking backwards meets the last occurrence first: x=1, y=2, x=3 collects x=3 and y=2, and
    // the reversal gives y=2, x=3. Testing k before the decrement lets the unsigned index stop at
    // zero.
    for (size_t k = vars.size(); k-- > 0;) {
        if (seen.insert(vars[k].first).second) out.push_back(std::move(vars[k]));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

Res<Variables> selected_variables(std::span<const Value> options) {
    const SaveRequest req = QV_TRY(parse_options(options));
    // Comes after parsing, so malformed options are reported first, and before any workspace
    // access.
    if (req.append) return qv::fail(kErrors.message("save: -append is not supported yet", "Marvex:save:Unsupported"));
    Snapshot snapshot;
    Variables vars = without_duplicates(QV_TRY(select(req, snapshot)));
    // Happens, for example, with an empty workspace or with '-struct' on a struct that has no
    // fields.
    if (vars.empty()) return qv::fail(kErrors.message("save: no variables selected", kSelection));
    return vars;
}

}  // namespace marvex_runtime::builtins::io::save
