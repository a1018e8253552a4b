/*
 * Turns the arguments of a variable listing into a sorted list of names and values from the
 * workspace or a MAT-file. select_who_variables drives the work: parse_who_arguments splits the
 * arguments into options, names and compiled regular expressions, resolve_mat_path settles the
 * file name, and names then become matchers that filter the source. Arguments and patterns are
 * checked before any variable is read, so a bad pattern fails without touching the file. The
 * caller's BuiltinErrors is passed all the way down, so messages name the builtin that was called.
 */
#include "marvex/marvex-runtime/builtins/introspection/who_selection.hpp"

#include <algorithm>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/mat_file_variables.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/introspection/wildcard_pattern.hpp"

namespace marvex_runtime::builtins::introspection {

using marvex_builtins::error_with_builtin;
using marvex_builtins::error_with_regex_source;

namespace {

// Leading blanks and tabs stay. Text made of blanks alone becomes empty.
std::string strip_trailing_blanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// A String, a one-element StringArray or a one-row CharArray, trailing blanks and NULs removed.
std::optional<std::string> scalar_text(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return strip_trailing_blanks(*s);
    if (auto* sa = v.get_if<StringArray>(); sa && sa->data.size() == 1) return strip_trailing_blanks(sa->data[0]);
    if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) return strip_trailing_blanks(c->row_text(0));
    return std::nullopt;
}

// Any text that starts with "-" counts, known option or not, and comes back in lower case. A cell
// is not scalar text, so a pattern that starts with "-" can still be given inside one.
std::optional<std::string> option_word(const Value& v) {
    auto text = scalar_text(v);
    if (!text || text->empty() || (*text)[0] != '-') return std::nullopt;
    return ascii_lower(*text);
}

// Only the part after the last "/" counts: "run.1/vars" has no extension. A dot in first place
// doesn't count either, so ".vars" has none, while "vars.dat" has one.
bool last_component_has_extension(std::string_view path) {
    const size_t slash = path.rfind('/');
    std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = leaf.rfind('.');
    return dot != std::string_view::npos && dot > 0 && leaf != "..";
}

// An exact name, or a wildcard pattern when the selection holds "*", "?" or "[".
struct NameMatcher {
    std::string exact;
    std::optional<WildcardPattern> pattern;
    // The pattern is tested first because exact is left empty when a pattern is set.
    bool matches(const std::string& name) const { return pattern ? pattern->matches(name) : exact == name; }
};

// One match of either kind is enough. With both lists empty the answer is false, so the caller
// must not ask when nothing was selected, or no variable would be left.
bool selected(const std::vector<NameMatcher>& matchers, const std::vector<common::regex::Regex>& patterns,
              const std::string& name) {
    for (const NameMatcher& m : matchers) {
        if (m.matches(name)) return true;
    }
    for (const common::regex::Regex& re : patterns) {
        if (re.search(name)) return true;
    }
    return false;
}

}  // namespace

// globals is filled only for the workspace, so for a MAT-file this is false for every name.
bool WhoSelection::is_global(const std::string& name) const {
    return std::find(globals.begin(), globals.end(), name) != globals.end();
}

// Flattens one argument into a list of texts. Strings and string arrays are taken as they are,
// while char rows and cell members lose their trailing blanks. An empty array gives an empty list,
// not an error.
qv::Result<std::vector<std::string>, RuntimeError> parse_selection(const BuiltinErrors& errors, const Value& v) {
    if (auto* s = v.get_if<std::string>()) return std::vector<std::string>{*s};
    if (auto* sa = v.get_if<StringArray>()) return std::vector<std::string>(sa->data.begin(), sa->data.end());
    if (auto* c = v.get_if<CharArray>()) {
        std::vector<std::string> rows;
        // The rows of a char matrix have equal length, so short names are padded: "x  " under
        // "abc" has to become "x" to match a variable.
        for (uint64_t r = 0; r < c->rows; ++r) rows.push_back(strip_trailing_blanks(c->row_text(r)));
        return rows;
    }
    if (auto* cell = v.get_if<CellArray>()) {
        std::vector<std::string> texts;
        const View2d view = cell->view();
        // If this is 0 the loop doesn't run, so the remainder and division by it below are never
        // reached.
        const uint64_t page_size = view.rows * view.cols;
        for (uint64_t k = 0; k < page_size * view.pages; ++k) {
            // Storage order is column-major; the handles are kept row-major.
            const uint64_t in_page = k % page_size;
            // In a page of 2 rows and 3 columns, k = 3 gives row 3 % 2 = 1 and column 3 / 2 = 1,
            // so the walk goes down each column before the next one.
            const GcPtr& h = cell->data[row_major_index(view, in_page % view.rows, in_page / view.rows, k / page_size)];
            // A null handle is read as an empty matrix instead of being dereferenced.
            Value element = h ? *h : empty_matrix_value();
            auto text = scalar_text(element);
            if (!text) {
                // A member that is not text gets a second try after gathering. If the gather
                // fails, its own error is dropped and the member type error below is reported.
                BuiltinResult host = gather_if_needed(element);
                if (host) text = scalar_text(*host);
            }
            if (!text) return qv::fail(errors.row(kWhoSelectorCellMemberType));
            texts.push_back(std::move(*text));
        }
        return texts;
    }
    if (v.is<GpuTensorHandle>()) {
        // Calls itself once more with the gathered value. Arguments that come through
        // parse_who_arguments are gathered already.
        BuiltinResult host = gather_if_needed(v);
        if (!host) return qv::fail(error_with_builtin(std::move(host).error(), errors.builtin()));
        return parse_selection(errors, *host);
    }
    return qv::fail(errors.row(kWhoSelectorArgType));
}

qv::Result<WhoOptions, RuntimeError> parse_who_arguments(const BuiltinErrors& errors, BuiltinArgs args) {
    // All arguments are gathered in place before the first is interpreted, because the option test
    // and the look-ahead below read them as host values.
    for (Value& a : args) {
        BuiltinResult host = gather_if_needed(a);
        if (!host) return qv::fail(error_with_builtin(std::move(host).error(), errors.builtin()));
        a = std::move(*host);
    }
    WhoOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        if (auto word = option_word(args[i])) {
            if (*word == "-file") {
                // Checked before the duplicate test, so a second "-file" at the very end is
                // reported as lacking its file name.
                if (i + 1 >= args.size()) return qv::fail(errors.row(kWhoFileRequiresFilename));
                if (options.file) return qv::fail(errors.row(kWhoFileDuplicate));
                // The next argument is taken whatever it holds, so a file name may start with "-".
                // Advancing i also keeps the loop from reading the moved-out value.
                options.file = std::move(args[++i]);
                continue;
            }
            if (*word == "-regexp") {
                if (i + 1 >= args.size()) return qv::fail(errors.row(kWhoRegexpRequiresPattern));
                // Takes every argument up to the next option as a pattern. In ("-regexp", "^a",
                // "b") the "b" is a pattern too, so plain names have to come before "-regexp".
                while (i + 1 < args.size() && !option_word(args[i + 1])) {
                    const std::vector<std::string> texts = QV_TRY(parse_selection(errors, args[++i]));
                    if (texts.empty()) return qv::fail(errors.row(kWhoRegexpEmptyPattern));
                    for (const std::string& text : texts) {
                        auto re = common::regex::Regex::compile(text);
                        if (!re) {
                            const std::string engine = re.error().text();
                            return qv::fail(error_with_regex_source(
                                errors.message(std::string(errors.builtin()) + ": invalid regular expression '" +
                                               text + "': " + engine),
                                engine));
                        }
                        options.patterns.push_back(std::move(*re));
                    }
                }
                continue;
            }
            return qv::fail(errors.message(std::string(errors.builtin()) + ": unsupported option '" + *word + "'"));
        }
        std::vector<std::string> texts = QV_TRY(parse_selection(errors, args[i]));
        // "global" is a keyword only as a lone text, in any case, ahead of names, patterns and a
        // file. In ("x", "global") it is an ordinary name and selects a variable called global.
        if (texts.size() == 1 && ascii_lower(texts[0]) == "global" && options.names.empty() &&
            options.patterns.empty() && !options.file) {
            options.global = true;
            continue;
        }
        for (std::string& t : texts) options.names.push_back(std::move(t));
    }
    return options;
}

qv::Result<std::string, RuntimeError> resolve_mat_path(const BuiltinErrors& errors, const Value& file) {
    auto text = common::value_as_text(file);
    if (!text) return qv::fail(errors.row(kWhoFilenameArgType));
    // "vars" becomes "vars.mat", while "vars.dat" is left alone.
    if (!last_component_has_extension(*text)) text->append(".mat");
    return *text;
}

qv::Result<WhoSelection, RuntimeError> select_who_variables(const BuiltinErrors& errors, BuiltinArgs args) {
    WhoOptions options = QV_TRY(parse_who_arguments(errors, std::move(args)));
    std::optional<std::string> path;
    if (options.file) path = QV_TRY(resolve_mat_path(errors, *options.file));

    std::vector<NameMatcher> matchers;
    // Names without a wildcard character are moved into their matcher and compared exactly. The
    // others are left intact by compile's caller, as the error message still needs the text.
    for (std::string& name : options.names) {
        if (name.find_first_of("*?[") == std::string::npos) {
            matchers.push_back({std::move(name), std::nullopt});
            continue;
        }
        auto pattern = WildcardPattern::compile(name);
        if (!pattern) {
            const std::string reason = pattern.error().text();
            return qv::fail(error_with_source(
                errors.message(std::string(errors.builtin()) + ": invalid pattern '" + name + "': " + reason),
                new_runtime_error(reason)));
        }
        matchers.push_back({std::string(), std::move(*pattern)});
    }

    WhoSelection out;
    common::WorkspaceVariables source;
    if (path) {
        source = QV_TRY(common::read_mat_file_variables(*path, errors.builtin()));
    } else {
        // Without a workspace snapshot the listing is empty rather than an error.
        source = common::workspace_snapshot().value_or(common::WorkspaceVariables{});
        out.globals = common::workspace_global_names();
    }

    // An empty cell as selector adds no names, so it lists everything, just like a call without
    // arguments.
    const bool filtered = !matchers.empty() || !options.patterns.empty();
    std::vector<size_t> kept;
    for (size_t i = 0; i < source.size(); ++i) {
        const std::string& name = source[i].first;
        if (filtered && !selected(matchers, options.patterns, name)) continue;
        // Narrows the selection further: with "global" and a name given, a variable has to meet
        // both conditions.
        if (options.global && !out.is_global(name)) continue;
        kept.push_back(i);
    }
    // Sorts indices, so names and values stay in place while they are compared. The order is by
    // bytes, which puts "B" before "a", and equal names keep their source order.
    std::stable_sort(kept.begin(), kept.end(), [&](size_t a, size_t b) { return source[a].first < source[b].first; });
    out.variables.reserve(kept.size());
    // Each index occurs once in kept, so no entry is moved from twice.
    for (size_t i : kept) out.variables.push_back(std::move(source[i]));
    return out;
}

}  // namespace marvex_runtime::builtins::introspection
