/*
 * Matches a pattern against one or many texts and builds the requested outputs from the stored
 * matches. evaluate_regexp has to run first: it parses the options, reads the subject into a list
 * of texts, compiles the pattern once and fills one result per text. regexp_single_value and
 * regexp_output_list then choose the output kinds and share assemble_regexp_outputs. Tokens and
 * split pieces are recorded only if the parsed selection names a kind that needs them, so outputs
 * have to be built from that same selection.
 */
#include "marvex/marvex-runtime/builtins/strings/regex/regexp_evaluation.hpp"

#include <algorithm>
#include <limits>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"

namespace marvex_runtime::builtins::strings::regex {

namespace {

using builtins::common::keyword_from_value;
using builtins::common::value_as_text;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The text brings its own ": ", giving messages such as "regexp: unrecognised option 'foo'".
RuntimeError failure(std::string_view builtin, std::string_view text) {
    return regex_error(builtin, std::string(builtin) + std::string(text));
}

struct SelectorWord {
    std::string_view word;
    RegexpOutputKind kind;
};
// The words are lower case because option text is compared after lower-casing, so tokenExtents is
// found as well.
constexpr SelectorWord kSelectors[] = {
    {"start", RegexpOutputKind::Start},   {"end", RegexpOutputKind::End},
    {"match", RegexpOutputKind::Match},   {"tokens", RegexpOutputKind::Tokens},
    {"tokenextents", RegexpOutputKind::TokenExtents}, {"names", RegexpOutputKind::Names},
    {"split", RegexpOutputKind::Split},
};

// Exactly "on" or "off" after ASCII lower-casing; anything else, or no value, is neither.
std::optional<bool> on_off(const Value* v) {
    // A null pointer means the option was the last argument; parse_options reports it with the
    // same message as a wrong value.
    if (!v) return std::nullopt;
    const auto word = keyword_from_value(*v);
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

// Options are read left to right and a later setting replaces an earlier one:
// 'dotall','on','dotexceptnewline','on' ends with dotall false. Words that take a value move i one
// step further.
qv::Result<RegexpOptions, RuntimeError> parse_options(std::string_view builtin, std::span<const Value> values) {
    RegexpOptions o;
    for (size_t i = 0; i < values.size(); ++i) {
        const auto word = keyword_from_value(values[i]);
        if (!word) return qv::fail(failure(builtin, ": expected option string, got " + values[i].fmt_debug()));
        const Value* next = i + 1 < values.size() ? &values[i + 1] : nullptr;
        bool selector = false;
        for (const SelectorWord& s : kSelectors) {
            if (*word == s.word) {
                // Order and repeats are kept, since the selection is also the order of the
                // outputs: 'match','start','match' asks for three.
                o.selection.push_back(s.kind);
                selector = true;
                break;
            }
        }
        if (selector) continue;
        if (*word == "once") {
            o.once = true;
        } else if (*word == "ignorecase") {
            o.ignorecase = true;
        } else if (*word == "matchcase") {
            o.ignorecase = false;
        } else if (*word == "forcecelloutput") {
            o.forcecelloutput = true;
        } else if (*word == "emptymatch") {
            const auto policy = next ? keyword_from_value(*next) : std::nullopt;
            if (!policy) return qv::fail(failure(builtin, ": expected 'allow' or 'remove' after 'emptymatch'"));
            if (*policy != "allow" && *policy != "remove") {
                return qv::fail(failure(
                    builtin, ": invalid emptymatch policy '" + *policy + "', expected 'allow' or 'remove'"));
            }
            o.emptymatch = *policy == "allow";
            // Steps over the policy word, which would otherwise be read as an option and rejected.
            ++i;
        } else if (*word == "dotall" || *word == "dotexceptnewline" || *word == "lineanchors") {
            const auto on = on_off(next);
            if (!on) {
                // The word was lower-cased for matching, so the message restores its mixed-case
                // spelling.
                const std::string_view shown = *word == "dotexceptnewline" ? "dotExceptNewline" : std::string_view(*word);
                return qv::fail(failure(builtin, ": expected 'on' or 'off' after '" + std::string(shown) + "'"));
            }
            if (*word == "lineanchors") {
                o.lineanchors = *on;
            } else {
                // Both words set one flag with opposite senses: 'dotexceptnewline','off' is the
                // same as 'dotall','on'.
                o.dotall = *word == "dotall" ? *on : !*on;
            }
            ++i;
        } else if (*word == "warnings") {
            // The following value is skipped unread, and the word may also stand last without one.
            if (next) ++i;
        } else {
            return qv::fail(failure(builtin, ": unrecognised option '" + *word + "'"));
        }
    }
    return o;
}

// The subject's texts row by row, with the shape of cell outputs.
qv::Result<RegexpEvaluation, RuntimeError> read_subject(std::string_view builtin, Value subject,
                                                        RegexpOptions options) {
    RegexpEvaluation ev;
    ev.builtin = std::string(builtin);
    // Holds for a single text only; the array, char-row and cell cases below turn cell output on
    // regardless of the option.
    ev.cell_output = options.forcecelloutput;
    switch (subject.kind()) {
        case Value::Kind::String: ev.texts.push_back(std::move(subject.as<std::string>())); break;
        case Value::Kind::StringArray: {
            const StringArray& sa = subject.as<StringArray>();
            const Shape& shape = sa.shape;
            // A 1-by-1 string array counts as one text, so it gives plain outputs unless cells are
            // forced.
            if (shape.size() >= 2 && shape[0] == 1 && shape[1] == 1 && sa.data.size() == 1) {
                ev.kind = RegexpSubjectKind::ScalarStringArray;
                ev.texts.push_back(sa.data[0]);
                break;
            }
            ev.kind = RegexpSubjectKind::StringArray;
            // Missing dimensions count as 1, so a shape of just {3} is read as 3-by-1.
            ev.rows = shape.empty() ? 1 : shape[0];
            ev.cols = shape.size() < 2 ? 1 : shape[1];
            ev.cell_output = true;
            // A zero in a later dimension leaves too few elements: 2-by-3-by-0 has rows * cols = 6
            // but no data. The shape is kept for an empty cell, and the indexing below, which
            // would run past the data, is avoided.
            if (sa.data.size() < ev.rows * ev.cols) {
                ev.empty_shape = shape;
                break;
            }
            ev.texts.reserve(ev.rows * ev.cols);
            // String arrays are stored by column and texts by row. For 2-by-3 the order read is 0,
            // 2, 4, then 1, 3, 5.
            for (uint64_t r = 0; r < ev.rows; ++r)
                for (uint64_t c = 0; c < ev.cols; ++c) ev.texts.push_back(sa.data[r + c * ev.rows]);
            break;
        }
        case Value::Kind::CharArray: {
            const CharArray& chars = subject.as<CharArray>();
            if (chars.rows == 1) {
                ev.texts.push_back(chars.row_text(0));
                break;
            }
            ev.kind = RegexpSubjectKind::CharRows;
            ev.rows = chars.rows;
            // A char array without rows gives 0-by-0 outputs rather than 0-by-1.
            ev.cols = chars.rows == 0 ? 0 : 1;
            ev.cell_output = true;
            for (uint64_t r = 0; r < chars.rows; ++r) ev.texts.push_back(chars.row_text(r));
            break;
        }
        case Value::Kind::Cell: {
            const CellArray& cell = subject.as<CellArray>();
            ev.kind = RegexpSubjectKind::CellArray;
            ev.rows = cell.rows;
            ev.cols = cell.cols;
            ev.cell_output = true;
            if (cell.data.size() < ev.rows * ev.cols) ev.empty_shape = cell.shape;
            ev.texts.reserve(cell.data.size());
            // Stands in for null slots, which then go through the same text test as the others. It
            // is declared outside the loop because element refers to it.
            const Value empty = empty_matrix_value();
            for (const GcPtr& p : cell.data) {
                const Value& element = p ? *p : empty;
                auto text = value_as_text(element);
                if (!text) {
                    return qv::fail(failure(builtin, ": cell array elements must be character vectors or string "
                                                     "scalars, got " + element.fmt_debug()));
                }
                ev.texts.push_back(std::move(*text));
            }
            break;
        }
        default:
            return qv::fail(failure(builtin,
                                    ": expected char vector, string, string array, or cell array of char vectors, "
                                    "got " + subject.fmt_debug()));
    }
    ev.options = std::move(options);
    return ev;
}

// Characters before a byte offset, counted on from the previous offset asked for (either way), so
// that a left-to-right walk over the matches reads the text once.
class CharCounter {
public:
    explicit CharCounter(std::string_view text) : text_(text) {}
    // Moving back is needed because a group is asked for after the end of its whole match. In
    // "aéb", before(3) gives 2; before(1) then takes off the one character in bytes 1 to 2 and
    // gives 1.
    double before(size_t offset) {
        if (offset >= byte_) {
            chars_ += lead_bytes(byte_, offset);
        } else {
            chars_ -= lead_bytes(offset, byte_);
        }
        byte_ = offset;
        return static_cast<double>(chars_);
    }

private:
    size_t lead_bytes(size_t from, size_t to) const {
        size_t n = 0;
        // UTF-8 continuation bytes have 10 as their top two bits; counting the other bytes counts
        // each character once, at its first byte.
        for (size_t i = from; i < to; ++i) n += (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80;
        return n;
    }
    std::string_view text_;
    size_t byte_ = 0;
    // Invariant: chars_ is the number of characters that begin in the first byte_ bytes of text_.
    size_t chars_ = 0;
};

// False for an empty selection, which suits the default outputs: they need neither tokens nor
// pieces.
bool selects(const RegexpOptions& o, std::initializer_list<RegexpOutputKind> kinds) {
    for (RegexpOutputKind k : o.selection)
        for (RegexpOutputKind want : kinds)
            if (k == want) return true;
    return false;
}

// Runs the matcher over one text and records character positions for the caller next to byte spans
// for cutting text. A matching error drops everything recorded so far for this text.
qv::Result<RegexpSubjectResult, RuntimeError> match_text(const RegexpEvaluation& ev, engine::Matcher& matcher,
                                                         std::string_view text, bool keep_tokens) {
    const RegexpOptions& o = ev.options;
    const size_t groups = ev.group_count;
    RegexpSubjectResult r;
    size_t last = 0;
    // per_text_value dereferences pieces for the split output, so this condition has to cover each
    // request for it.
    if (selects(o, {RegexpOutputKind::Split})) r.pieces.emplace();
    CharCounter chars(text);
    matcher.begin(text);
    while (true) {
        auto found = matcher.next();
        if (!found) return qv::fail(match_error(ev.builtin, found.error()));
        if (!*found) break;
        const std::span<const engine::Span> spans = matcher.groups();
        const engine::Span whole = spans[0];
        // Skipped before anything is recorded, so a dropped empty match does not split the text
        // either. With 'once' the search goes on to the first match that is kept.
        if (whole.empty() && !o.emptymatch) continue;
        if (r.pieces) {
            r.pieces->push_back({last, whole.start});
            last = whole.end;
        }
        // The count before the first byte plus 1 is the 1-based start; the count before the end
        // byte is already the inclusive end. For é in "aéb", bytes 1 to 3, both are 2. An empty
        // match at the front gives start 1 and end 0.
        const double start = 1 + chars.before(whole.start);
        r.matches.push_back({start, chars.before(whole.end), whole});
        if (keep_tokens) {
            for (size_t g = 1; g <= groups; ++g) {
                const engine::Span s = spans[g];
                if (s.took_part()) {
                    const double token_start = 1 + chars.before(s.start);
                    r.tokens.push_back({token_start, chars.before(s.end), s});
                } else {
                    // A group that took no part still fills its place, because tokens_of finds
                    // groups by position alone.
                    r.tokens.push_back({kNaN, kNaN, {}});
                }
            }
        }
        // With empty matches allowed, the one where this match ends is added unless already there.
        const size_t n = r.matches.size();
        const bool recorded = n >= 2 && r.matches[n - 2].bytes.start == whole.end && r.matches[n - 2].bytes.empty();
        if (o.emptymatch && !o.once && !whole.empty() && !recorded) {
            const double at = chars.before(whole.end);
            // After a match ending at byte 2 of ASCII text, the added entry has start 3 and end 2.
            // It cuts no split piece.
            r.matches.push_back({at + 1, at, {whole.end, whole.end}});
            // The added match needs a full set of group entries too, or the tokens of later
            // matches would shift.
            if (keep_tokens) r.tokens.insert(r.tokens.end(), groups, RegexpToken{at + 1, at, {}});
        }
        if (o.once) break;
    }
    // Closes the split with the text after the last cut. For "a,b" and a comma pattern the pieces
    // are bytes 0 to 1 and 2 to 3; without a match the whole text is the one piece.
    if (r.pieces) r.pieces->push_back({last, text.size()});
    return r;
}

// ---------------------------------------------------------------------------------------------
// Output values

std::string span_text(std::string_view text, engine::Span s) {
    // A group that took no part has no span to cut, so it reads as empty text.
    return s.took_part() ? std::string(text.substr(s.start, s.end - s.start)) : std::string();
}

Built<Value> row_cell(std::vector<Value> values) {
    // Taken before the vector is moved into the call, where its size could no longer be relied on.
    const uint64_t n = values.size();
    return make_gc_cell_value(std::move(values), {1, n});
}

Built<Value> positions(const RegexpSubjectResult& r, bool ends) {
    std::vector<double> data;
    data.reserve(r.matches.size());
    for (const RegexpMatch& m : r.matches) data.push_back(ends ? m.end : m.start);
    // One match gives a plain number; none gives a 1-by-0 tensor and several a 1-by-N row.
    if (data.size() == 1) return Value(data[0]);
    const uint64_t n = data.size();
    auto t = make_tensor(std::move(data), {1, n});
    if (!t) return qv::fail(std::move(t).error());
    return Value(std::move(t).value());
}

// Tokens lie in one flat list, group_count per match: with 2 groups, match 3 owns entries 6 and 7.
// Valid only when match_text was told to keep tokens.
std::span<const RegexpToken> tokens_of(const RegexpEvaluation& ev, const RegexpSubjectResult& r, size_t m) {
    return std::span<const RegexpToken>(r.tokens).subspan(m * ev.group_count, ev.group_count);
}

Built<Value> token_texts(const RegexpEvaluation& ev, std::string_view text, const RegexpSubjectResult& r, size_t m) {
    std::vector<Value> values;
    values.reserve(ev.group_count);
    for (const RegexpToken& t : tokens_of(ev, r, m)) values.emplace_back(span_text(text, t.bytes));
    return row_cell(std::move(values));
}

Built<Value> token_extents(const RegexpEvaluation& ev, const RegexpSubjectResult& r, size_t m) {
    const std::span<const RegexpToken> tokens = tokens_of(ev, r, m);
    std::vector<double> data(2 * tokens.size());
    for (size_t g = 0; g < tokens.size(); ++g) {
        // The tensor is filled by column, starts first and then ends. Two groups give s1, s2, e1,
        // e2, which reads as the rows s1 e1 and s2 e2.
        data[g] = tokens[g].start;
        data[tokens.size() + g] = tokens[g].end;
    }
    auto t = make_tensor(std::move(data), {tokens.size(), 2});
    if (!t) return qv::fail(std::move(t).error());
    return Value(std::move(t).value());
}

// The named groups' texts of match m, or every one empty when there is no match.
Value names_struct(const RegexpEvaluation& ev, std::string_view text, const RegexpSubjectResult& r,
                   std::optional<size_t> m) {
    StructValue s = make_struct_value();
    for (size_t k = 0; k < ev.group_names.size(); ++k) {
        std::string field;
        if (m) {
            const std::span<const RegexpToken> tokens = tokens_of(ev, r, *m);
            // Several groups may share a name; the first that took part supplies the text. Group
            // numbers start at 1 and tokens at 0, hence g - 1.
            for (size_t g : ev.named_groups[k]) {
                if (!tokens[g - 1].bytes.took_part()) continue;
                field = span_text(text, tokens[g - 1].bytes);
                break;
            }
        }
        // Inserted even when no group took part, so the struct has the same fields for each match.
        s.insert(ev.group_names[k], Value(std::move(field)));
    }
    return Value(std::move(s));
}

// Each match's value as a 1-by-N cell.
template <class Each>
Built<Value> per_match(const RegexpSubjectResult& r, Each each) {
    std::vector<Value> values;
    values.reserve(r.matches.size());
    for (size_t m = 0; m < r.matches.size(); ++m) {
        auto v = each(m);
        if (!v) return qv::fail(std::move(v).error());
        values.push_back(std::move(v).value());
    }
    return row_cell(std::move(values));
}

// 'once' removes the per-match cell level: match gives text instead of a cell of texts, and tokens
// one cell instead of a cell of cells. Positions need no such case, as a single match is already a
// plain number. Split is a cell either way.
Built<Value> per_text_value(const RegexpEvaluation& ev, size_t index, RegexpOutputKind kind) {
    const std::string_view text = ev.texts[index];
    const RegexpSubjectResult& r = ev.results[index];
    const bool once = ev.options.once;
    const bool any = !r.matches.empty();
    switch (kind) {
        case RegexpOutputKind::Start: return positions(r, false);
        case RegexpOutputKind::End: return positions(r, true);
        case RegexpOutputKind::Match:
            if (once) return Value(any ? span_text(text, r.matches[0].bytes) : std::string());
            return per_match(r, [&](size_t m) -> Built<Value> { return Value(span_text(text, r.matches[m].bytes)); });
        case RegexpOutputKind::Tokens:
            // Without a match the 'once' forms keep their kind: a 1-by-0 cell here, empty text for
            // match, a 0-by-2 tensor for extents and a struct of empty fields for names.
            if (once) return any ? token_texts(ev, text, r, 0) : row_cell({});
            return per_match(r, [&](size_t m) { return token_texts(ev, text, r, m); });
        case RegexpOutputKind::TokenExtents:
            if (once) {
                if (any) return token_extents(ev, r, 0);
                return Value(marvex_builtins::make_zeros_tensor({0, 2}));
            }
            return per_match(r, [&](size_t m) { return token_extents(ev, r, m); });
        case RegexpOutputKind::Names:
            if (once) return names_struct(ev, text, r, any ? std::optional<size_t>(0) : std::nullopt);
            return per_match(r, [&](size_t m) -> Built<Value> { return names_struct(ev, text, r, m); });
        case RegexpOutputKind::Split: {
            std::vector<Value> pieces;
            pieces.reserve(r.pieces->size());
            for (const engine::Span& s : *r.pieces) pieces.emplace_back(span_text(text, s));
            return row_cell(std::move(pieces));
        }
    }
    return Value();
}

Built<Value> output_value(const RegexpEvaluation& ev, RegexpOutputKind kind) {
    // Index 0 exists here, because the subjects that leave cell_output unset add exactly one text.
    if (!ev.cell_output) return per_text_value(ev, 0, kind);
    // Has to come before the loop: rows * cols can be 6 here while no result is stored.
    if (ev.empty_shape) return make_gc_cell_value({}, *ev.empty_shape);
    std::vector<Value> values;
    const uint64_t n = ev.rows * ev.cols;
    values.reserve(n);
    for (uint64_t k = 0; k < n; ++k) {
        auto v = per_text_value(ev, k, kind);
        if (!v) return v;
        values.push_back(std::move(v).value());
    }
    return make_gc_cell_value(std::move(values), {ev.rows, ev.cols});
}

}  // namespace

// Option values, not argument types, decide what the call returns, so the arguments are ignored.
Type regex_any_type(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    return Type::Any{};
}

qv::Result<RegexpEvaluation, RuntimeError> evaluate_regexp(std::string_view builtin, Value subject, Value pattern,
                                                           std::span<const Value> options) {
    subject = QV_TRY(host_argument(builtin, std::move(subject)));
    pattern = QV_TRY(host_argument(builtin, std::move(pattern)));
    // Parsed before the subject is read, which needs forcecelloutput, and before the pattern is
    // compiled, which needs the flags. With several bad arguments, the option error is therefore
    // reported first.
    RegexpOptions parsed = QV_TRY(parse_options(builtin, options));
    RegexpEvaluation ev = QV_TRY(read_subject(builtin, std::move(subject), std::move(parsed)));
    const auto pattern_text = value_as_text(pattern);
    if (!pattern_text)
        return qv::fail(failure(builtin, ": expected char vector or string pattern, got " + pattern.fmt_debug()));
    const RegexpOptions& o = ev.options;
    const engine::Regex re = QV_TRY(compile_pattern(
        builtin, *pattern_text, {.caseless = o.ignorecase, .multiline = o.lineanchors, .dotall = o.dotall}));
    // Has to be set before matching, since both the storing and the slicing of tokens depend on
    // it.
    ev.group_count = re.group_count();
    const std::span<const std::string> names = re.group_names();
    // Entry 0 belongs to the whole match, so named groups are looked for from 1.
    for (size_t g = 1; g < names.size(); ++g) {
        if (names[g].empty()) continue;
        const auto seen = std::find(ev.group_names.begin(), ev.group_names.end(), names[g]);
        if (seen != ev.group_names.end()) {
            // A repeated name adds its group to the existing entry. If groups 1 and 2 are both
            // called n, there is one name with the list 1, 2, and ascending order decides which is
            // tried first.
            ev.named_groups[static_cast<size_t>(seen - ev.group_names.begin())].push_back(g);
            continue;
        }
        ev.group_names.push_back(names[g]);
        // group_names and named_groups grow together; names_struct reads them with one index.
        ev.named_groups.push_back({g});
    }
    const bool keep_tokens =
        selects(o, {RegexpOutputKind::Tokens, RegexpOutputKind::TokenExtents, RegexpOutputKind::Names});
    engine::Matcher matcher(re);
    ev.results.reserve(ev.texts.size());
    // Results follow the order of texts, because per_text_value pairs them by index and cuts its
    // strings out of ev.texts with the stored byte spans.
    for (const std::string& text : ev.texts) ev.results.push_back(QV_TRY(match_text(ev, matcher, text, keep_tokens)));
    return ev;
}

qv::Result<std::vector<Value>, RuntimeError> assemble_regexp_outputs(const RegexpEvaluation& ev,
                                                                     std::span<const RegexpOutputKind> kinds) {
    std::vector<Value> values;
    values.reserve(kinds.size());
    for (RegexpOutputKind kind : kinds) {
        auto v = output_value(ev, kind);
        // Value builders fail with bare text; the builtin's name is added here, once for all
        // output kinds.
        if (!v) return qv::fail(failure(ev.builtin, ": " + v.error()));
        values.push_back(std::move(v).value());
    }
    return values;
}

BuiltinResult regexp_single_value(const RegexpEvaluation& ev) {
    static constexpr RegexpOutputKind kStart[] = {RegexpOutputKind::Start};
    const std::span<const RegexpOutputKind> kinds =
        ev.options.selection.empty() ? std::span<const RegexpOutputKind>(kStart) : ev.options.selection;
    std::vector<Value> values = QV_TRY(assemble_regexp_outputs(ev, kinds));
    // One kind is returned as it is; two or more, such as 'match' and 'tokens', are packed into a
    // 1-by-N cell in selection order.
    if (values.size() == 1) return std::move(values[0]);
    auto cell = row_cell(std::move(values));
    if (!cell) return qv::fail(failure(ev.builtin, ": " + cell.error()));
    return std::move(cell).value();
}

BuiltinResult regexp_output_list(const RegexpEvaluation& ev, size_t n) {
    static constexpr RegexpOutputKind kDefault[] = {RegexpOutputKind::Start, RegexpOutputKind::End,
                                                    RegexpOutputKind::Match};
    std::span<const RegexpOutputKind> kinds =
        ev.options.selection.empty() ? std::span<const RegexpOutputKind>(kDefault) : ev.options.selection;
    // Values past the n-th would be dropped: they are not built.
    kinds = kinds.first(std::min(n, kinds.size()));
    auto list = builtins::common::make_output_list(n, QV_TRY(assemble_regexp_outputs(ev, kinds)));
    if (!list) return qv::fail(failure(ev.builtin, ": " + list.error()));
    return std::move(list).value();
}

}  // namespace marvex_runtime::builtins::strings::regex
