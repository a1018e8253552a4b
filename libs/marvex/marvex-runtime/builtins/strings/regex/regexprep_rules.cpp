/*
 * Flattens a subject into a list of texts, edits each one in place and rebuilds the same kind of
 * container from the list. The subject has to be read first, because its row and column counts
 * decide whether a list of patterns or replacements is run in order on each text or paired with
 * the elements. The pairing yields a plan that owns the compiled patterns, and the rules in it
 * only point at them. The whole plan is built before any text is edited, so a bad pattern or a
 * size mismatch fails with nothing half done. One scratch buffer passes from rule to rule during
 * the editing.
 */
#include "marvex/marvex-runtime/builtins/strings/regex/regexprep_rules.hpp"

#include <memory>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/regex/pattern.hpp"
#include "marvex/marvex-runtime/builtins/strings/regex/replacement.hpp"

namespace marvex_runtime::builtins::strings::regex {

namespace {

using builtins::common::value_as_text;

constexpr std::string_view kName = "regexprep";

RuntimeError failure(std::string_view text) {
    return regex_error(kName, std::string(kName) + std::string(text));
}

// Scalar and Sequence arguments can feed one rule list shared by all texts, while Elementwise
// means one text per element. The same list can be either: {'a', 'b'} is a Sequence for the
// subject 'abc' and Elementwise for a 1-by-2 cell.
enum class SpecForm : uint8_t { Scalar, Sequence, Elementwise };

// A pattern or replacement argument. Elementwise texts keep their container's storage order
// (column-major for a string array) and pair with the subject's elements by row and column.
struct TextSpec {
    SpecForm form = SpecForm::Scalar;
    std::vector<std::string> texts;
    bool column_major = false;
};

// A null slot of a cell is read as an empty matrix, so callers never dereference null and
// value_as_text decides whether the element is acceptable.
Value element_or_empty(const GcPtr& p) {
    return p ? *p : empty_matrix_value();
}

// Classifies an argument by its container and by how its size compares with the subject's; `label`
// serves the error messages only.
qv::Result<TextSpec, RuntimeError> read_spec(const Value& v, const TextSubject& subject, std::string_view label) {
    TextSpec spec;
    switch (v.kind()) {
        case Value::Kind::String: spec.texts.push_back(v.as<std::string>()); break;
        case Value::Kind::StringArray: {
            const StringArray& sa = v.as<StringArray>();
            // Missing extents count as 1. Just the first two extents are compared with the
            // subject, so a 1-by-2-by-2 array is Elementwise for a 1-by-2 subject although it
            // holds four texts; build_rules refuses it by its count.
            const uint64_t d = sa.shape.empty() ? 1 : sa.shape[0];
            const uint64_t e = sa.shape.size() < 2 ? 1 : sa.shape[1];
            // A 1-by-1 string array acts as a plain string. A 1-by-1 cell is not reduced in this
            // way and stays a one-text list.
            if (d == 1 && e == 1 && !sa.data.empty()) {
                spec.texts.push_back(sa.data[0]);
                break;
            }
            spec.texts.assign(sa.data.begin(), sa.data.end());
            const bool same_size = d == subject.rows && e == subject.cols;
            spec.form = same_size ? SpecForm::Elementwise : SpecForm::Sequence;
            spec.column_major = true;
            break;
        }
        case Value::Kind::CharArray: {
            const CharArray& chars = v.as<CharArray>();
            // No rows at all means an empty string. Several rows always form a Sequence, even when
            // the subject has as many elements as there are rows.
            if (chars.rows <= 1) {
                spec.texts.push_back(chars.rows == 1 ? chars.row_text(0) : std::string());
                break;
            }
            spec.form = SpecForm::Sequence;
            for (uint64_t r = 0; r < chars.rows; ++r) spec.texts.push_back(chars.row_text(r));
            break;
        }
        case Value::Kind::Cell: {
            const CellArray& cell = v.as<CellArray>();
            for (const GcPtr& p : cell.data) {
                const Value element = element_or_empty(p);
                auto text = value_as_text(element);
                if (!text) {
                    return qv::fail(failure(": " + std::string(label) +
                                            " cell elements must be character vectors or string scalars, got " +
                                            element.fmt_debug()));
                }
                spec.texts.push_back(std::move(*text));
            }
            // An empty cell against a 1-by-1 subject differs in size and becomes a Sequence
            // without texts, which build_rules takes as nothing to do.
            const bool same_size = cell.rows == subject.rows && cell.cols == subject.cols;
            spec.form = same_size ? SpecForm::Elementwise : SpecForm::Sequence;
            break;
        }
        default:
            return qv::fail(failure(": expected char vector, string array, or cell array for " + std::string(label) +
                                    ", got " + v.fmt_debug()));
    }
    return spec;
}

// The position in `spec` of the text that serves subject text k: the same row and column of the
// same page, whatever the storage order of either container.
size_t spec_index(const TextSpec& spec, const TextSubject& subject, size_t k) {
    const bool subject_column_major = subject.kind == TextSubjectKind::StringArray;
    const uint64_t rows = subject.rows, cols = subject.cols, page = rows * cols;
    // With equal storage orders the index carries over unchanged. An empty page also returns here,
    // which keeps the divisions below from dividing by zero.
    if (spec.column_major == subject_column_major || page == 0) return k;
    // For a string array subject of 2 rows and 3 columns, k = 3 is row 1, column 1, and a
    // row-by-row list holds that place at 1 * 3 + 1 = 4. The last line is the inverse: k = 4 gives
    // 4 / 3 + (4 % 3) * 2 = 3.
    const uint64_t base = k / page * page, q = k % page;
    if (subject_column_major) return base + (q % rows) * cols + q / rows;
    return base + (q / cols) + (q % cols) * rows;
}

// The matcher is built from the member `re`, so `re` must stay declared first: members are
// initialised in declaration order. Rules that share a pattern also share this matcher, so a text
// has to be finished before the next one begins.
struct CompiledPattern {
    explicit CompiledPattern(engine::Regex r) : re(std::move(r)), matcher(re) {}
    engine::Regex re;
    engine::Matcher matcher;
};

// The pattern is borrowed from RulePlan::patterns, so a rule must not outlive its plan.
struct Rule {
    CompiledPattern* pattern;
    ReplacementTemplate replacement;
};

// The rules of every element: one shared list, or one rule per element.
struct RulePlan {
    // Held through unique_ptr so that the addresses kept in the rules survive growth of the vector
    // and a move of the plan.
    std::vector<std::unique_ptr<CompiledPattern>> patterns;
    std::vector<Rule> shared;
    std::vector<Rule> per_element;
    bool elementwise = false;

    // For an elementwise plan k must be below the number of texts, as build_rules makes exactly
    // one rule for each. An empty shared list leaves the text as it is.
    std::span<Rule> rules_of(size_t k) {
        return elementwise ? std::span<Rule>(&per_element[k], 1) : std::span<Rule>(shared);
    }
};

class RuleBuilder {
public:
    RuleBuilder(RulePlan& plan, const RegexprepOptions& o) : plan_(plan), options_(o) {}

    // The plan takes ownership of the compiled pattern, and the returned pointer stays valid as
    // long as the plan keeps it.
    qv::Result<CompiledPattern*, RuntimeError> compile(const std::string& pattern) {
        engine::Regex re = QV_TRY(compile_pattern(
            kName, pattern,
            {.caseless = options_.ignore_case, .multiline = options_.line_anchors, .dotall = options_.dot_all}));
        plan_.patterns.push_back(std::make_unique<CompiledPattern>(std::move(re)));
        return plan_.patterns.back().get();
    }
    // The template is made against the compiled regex, so the pattern has to be compiled before
    // its replacement is prepared.
    static Rule rule(CompiledPattern* p, const std::string& replacement) {
        return Rule{p, ReplacementTemplate(translate_replacement(replacement), p->re)};
    }

private:
    RulePlan& plan_;
    const RegexprepOptions& options_;
};

// Checks which forms may be combined, then lays out the rules. A scalar pattern takes any
// replacement form with a fitting count, a pattern sequence takes a scalar or an equally long
// sequence, and elementwise patterns take a scalar or elementwise replacements.
qv::Result<RulePlan, RuntimeError> build_rules(const TextSpec& p, const TextSpec& r, const TextSubject& subject,
                                               const RegexprepOptions& options) {
    RulePlan plan;
    RuleBuilder builder(plan, options);
    // Counts the texts really held, not rows times columns: a 2-by-2-by-0 string array has none,
    // although its first two extents multiply to 4.
    const size_t n = subject.texts.size();
    const auto elementwise_size = [&](const TextSpec& spec, std::string_view message) -> qv::Status<RuntimeError> {
        if (spec.texts.size() != n) return qv::fail(failure(message));
        return qv::Ok{};
    };
    if (p.form == SpecForm::Scalar) {
        // A sequence of one text is accepted as if it were scalar, so {'X'} can serve a whole cell
        // of subjects.
        if (r.form == SpecForm::Sequence && r.texts.size() != 1)
            return qv::fail(failure(": replacement sequence must match pattern sequence length"));
        if (r.form == SpecForm::Elementwise) QV_CHECK(elementwise_size(r, ": replacement array must match the subject size"));
        CompiledPattern* compiled = QV_TRY(builder.compile(p.texts[0]));
        if (r.form != SpecForm::Elementwise) {
            plan.shared.push_back(RuleBuilder::rule(compiled, r.texts[0]));
            return plan;
        }
        // One compiled pattern serves all elements here, and only the replacement template differs
        // from one to the next.
        plan.elementwise = true;
        plan.per_element.reserve(n);
        for (size_t k = 0; k < n; ++k)
            plan.per_element.push_back(RuleBuilder::rule(compiled, r.texts[spec_index(r, subject, k)]));
        return plan;
    }
    if (p.form == SpecForm::Sequence) {
        // Returns before the replacement is checked, so an empty pattern list leaves the subject
        // unchanged even beside two replacements.
        if (p.texts.empty()) return plan;
        if (r.form == SpecForm::Sequence && r.texts.size() != p.texts.size())
            return qv::fail(failure(": pattern and replacement sequence lengths must match"));
        if (r.form == SpecForm::Elementwise)
            return qv::fail(failure(": element-wise replacements require element-wise patterns"));
        // Rules keep the order of the list, and each works on the previous one's result: 'abc'
        // with {'a', 'b'} and {'b', 'c'} becomes 'bbc', then 'ccc'.
        for (size_t i = 0; i < p.texts.size(); ++i) {
            CompiledPattern* compiled = QV_TRY(builder.compile(p.texts[i]));
            plan.shared.push_back(RuleBuilder::rule(compiled, r.texts[r.form == SpecForm::Scalar ? 0 : i]));
        }
        return plan;
    }
    QV_CHECK(elementwise_size(p, ": pattern array must match the subject size"));
    if (r.form == SpecForm::Sequence)
        return qv::fail(failure(": replacement sequence is incompatible with element-wise patterns"));
    if (r.form == SpecForm::Elementwise) QV_CHECK(elementwise_size(r, ": replacement array must match the subject size"));
    plan.elementwise = true;
    plan.per_element.reserve(n);
    // Pattern and replacement are looked up separately because their containers may have different
    // storage orders.
    for (size_t k = 0; k < n; ++k) {
        CompiledPattern* compiled = QV_TRY(builder.compile(p.texts[spec_index(p, subject, k)]));
        const std::string& replacement = r.texts[r.form == SpecForm::Scalar ? 0 : spec_index(r, subject, k)];
        plan.per_element.push_back(RuleBuilder::rule(compiled, replacement));
    }
    return plan;
}

// A case-adjusted expansion is at most this many times as long as the expansion (full case mappings).
constexpr uint64_t kCaseGrowth = 3;

// The largest result one rule can give on a text of n bytes: a match at every position (n + 1 of
// them), each expansion its longest; saturating.
uint64_t result_bound(const Rule& rule, uint64_t n, const RegexprepOptions& o) {
    uint64_t expansion = rule.replacement.longest_expansion(n), total = 0;
    if (o.preserve_case && __builtin_mul_overflow(expansion, kCaseGrowth, &expansion)) return UINT64_MAX;
    if (__builtin_mul_overflow(expansion, o.once ? 1 : n + 1, &total) || __builtin_add_overflow(total, n, &total))
        return UINT64_MAX;
    return total;
}

// The length of the rule's result on `text`, matched but not built (case-adjusted expansions at
// their longest); saturating.
qv::Result<uint64_t, RuntimeError> counted_result(Rule& rule, std::string_view text, const RegexprepOptions& o) {
    engine::Matcher& matcher = rule.pattern->matcher;
    matcher.begin(text);
    uint64_t total = 0, last = 0;
    while (true) {
        auto found = matcher.next();
        if (!found) return qv::fail(match_error(kName, found.error()));
        if (!*found) break;
        const std::span<const engine::Span> groups = matcher.groups();
        const engine::Span whole = groups[0];
        if (whole.empty() && !o.empty_match) continue;
        uint64_t expansion = rule.replacement.expanded_size(groups);
        if (o.preserve_case) expansion *= kCaseGrowth;
        if (__builtin_add_overflow(total, whole.start - last, &total) ||
            __builtin_add_overflow(total, expansion, &total))
            return UINT64_MAX;
        last = whole.end;
        if (o.once) break;
    }
    return total + (text.size() - last);
}

// One rule over one text; the text is replaced only when a match was replaced. When the largest
// result the text allows would not fit in memory, the result is counted first (the matches, not
// built) and refused when it does not fit.
qv::Status<RuntimeError> apply_rule(Rule& rule, std::string& text, std::string& out, const RegexprepOptions& o,
                                    bool as_chars) {
    constexpr std::string_view kTooLarge = "Marvex:regexprep:Internal";
    // A failure of this check is dropped, since it concerns only the upper bound. The extra
    // matching pass is thus paid just for large bounds, and the check on the counted size is the
    // one that reports an error.
    if (!strings::common::check_text_size(kName, result_bound(rule, text.size(), o), as_chars, kTooLarge)) {
        const uint64_t size = QV_TRY(counted_result(rule, text, o));
        QV_CHECK(strings::common::check_text_size(kName, size, as_chars, kTooLarge));
    }
    engine::Matcher& matcher = rule.pattern->matcher;
    // Matching starts afresh, as the counting pass may have run through the matches already. The
    // text must not change until the loop ends, because the spans index into it.
    matcher.begin(text);
    // The buffer still holds what the previous rule left in it.
    out.clear();
    size_t last = 0, replaced = 0;
    std::string expanded;
    while (true) {
        auto found = matcher.next();
        if (!found) return qv::fail(match_error(kName, found.error()));
        if (!*found) break;
        const std::span<const engine::Span> groups = matcher.groups();
        const engine::Span whole = groups[0];
        // A skipped empty match does not use up `once`: 'xab' with 'a*' passes over the empty
        // match at 0 and replaces the 'a', giving 'x-b'.
        if (whole.empty() && !o.empty_match) continue;
        out.append(text, last, whole.start - last);
        // Case adjustment needs the complete expansion of this one match, so it is built aside;
        // otherwise the expansion goes straight to the output.
        if (o.preserve_case) {
            expanded.clear();
            rule.replacement.expand(text, groups, expanded);
            out += adjust_replacement_case(expanded, std::string_view(text).substr(whole.start, whole.end - whole.start));
        } else {
            rule.replacement.expand(text, groups, out);
        }
        last = whole.end;
        ++replaced;
        if (o.once) break;
    }
    if (replaced > 0) {
        out.append(text, last);
        // Swapping hands the old text's storage to the next rule as its scratch space.
        text.swap(out);
    }
    return qv::Ok{};
}

// Widths are counted in code points after decoding, so 'é' fills one column although it takes two
// bytes. Shorter rows are padded with spaces: 'xyzb' beside 'cd' gives a width of 4 and 'cd  '. If
// all rows end up empty, the row count stays and the width is 0.
BuiltinResult char_rows_output(const std::vector<std::string>& texts, uint64_t rows) {
    if (rows == 0) return Value(*marvex_builtins::make_char_array({}, 0, 0));
    std::vector<std::vector<char32_t>> decoded;
    decoded.reserve(texts.size());
    size_t width = 0;
    for (const std::string& t : texts) {
        decoded.push_back(marvex_builtins::decode_utf8(t));
        width = std::max(width, decoded.back().size());
    }
    std::vector<char32_t> data;
    data.reserve(rows * width);
    for (const auto& row : decoded) {
        data.insert(data.end(), row.begin(), row.end());
        data.insert(data.end(), width - row.size(), U' ');
    }
    auto chars = marvex_builtins::make_char_array(std::move(data), rows, width);
    if (!chars) return qv::fail(failure(": " + chars.error()));
    return Value(std::move(chars).value());
}

// Moves most of the texts out, so the subject is spent afterwards. The texts were never reordered,
// so the shape saved on reading still fits them.
BuiltinResult output_value(TextSubject& subject) {
    switch (subject.kind) {
        case TextSubjectKind::CharRow: return Value(make_char_row(subject.texts[0]));
        case TextSubjectKind::StringScalar: return Value(std::move(subject.texts[0]));
        case TextSubjectKind::CharMatrix: return char_rows_output(subject.texts, subject.rows);
        case TextSubjectKind::StringArray: {
            auto array = marvex_builtins::make_string_array(std::move(subject.texts), subject.cell_shape);
            if (!array) return qv::fail(failure(": " + array.error()));
            return Value(std::move(array).value());
        }
        case TextSubjectKind::CellArray: {
            std::vector<Value> values;
            values.reserve(subject.texts.size());
            // Elements come back as strings even where the subject's cell held character vectors.
            for (std::string& t : subject.texts) values.emplace_back(std::move(t));
            auto cell = make_gc_cell_value(std::move(values), subject.cell_shape);
            if (!cell) return qv::fail(failure(": " + cell.error()));
            return std::move(cell).value();
        }
    }
    return Value();
}

}  // namespace

qv::Result<TextSubject, RuntimeError> read_text_subject(Value v) {
    TextSubject s;
    switch (v.kind()) {
        case Value::Kind::String:
            s.kind = TextSubjectKind::StringScalar;
            s.texts.push_back(std::move(v.as<std::string>()));
            break;
        case Value::Kind::StringArray: {
            const StringArray& sa = v.as<StringArray>();
            s.kind = TextSubjectKind::StringArray;
            s.rows = sa.shape.empty() ? 1 : sa.shape[0];
            s.cols = sa.shape.size() < 2 ? 1 : sa.shape[1];
            // The first page; an array with no elements (an extent past the second is 0) keeps its shape.
            const uint64_t n = s.rows * s.cols;
            // A 2-by-2-by-2 array gives its first four texts and a 2-by-2 result. A 2-by-2-by-0
            // array holds fewer than four, so no text is taken and all three extents are returned.
            if (sa.data.size() >= n) {
                s.texts.assign(sa.data.begin(), sa.data.begin() + static_cast<ptrdiff_t>(n));
                s.cell_shape = {s.rows, s.cols};
            } else {
                s.cell_shape = sa.shape;
            }
            break;
        }
        case Value::Kind::CharArray: {
            const CharArray& chars = v.as<CharArray>();
            // A single row keeps the default kind and the 1-by-1 size, whatever its length, since
            // the whole row is one text.
            if (chars.rows == 1) {
                s.texts.push_back(chars.row_text(0));
                break;
            }
            s.kind = TextSubjectKind::CharMatrix;
            s.rows = chars.rows;
            // The matrix counts as a column of row texts, so a 2-by-1 cell of patterns pairs with
            // the rows of a two-row matrix.
            s.cols = chars.rows == 0 ? 0 : 1;
            for (uint64_t r = 0; r < chars.rows; ++r) s.texts.push_back(chars.row_text(r));
            break;
        }
        case Value::Kind::Cell: {
            const CellArray& cell = v.as<CellArray>();
            s.kind = TextSubjectKind::CellArray;
            s.rows = cell.rows;
            s.cols = cell.cols;
            s.cell_shape = cell.shape;
            // Texts of all pages are read, unlike those of a string array, and cell_shape keeps
            // the extents to restore them.
            s.texts.reserve(cell.data.size());
            for (const GcPtr& p : cell.data) {
                const Value element = element_or_empty(p);
                auto text = value_as_text(element);
                if (!text) {
                    return qv::fail(failure(": cell array elements must be character vectors or string scalars, got " +
                                            element.fmt_debug()));
                }
                s.texts.push_back(std::move(*text));
            }
            break;
        }
        default:
            return qv::fail(
                failure(": expected char vector, string, string array, or cell array of text, got " + v.fmt_debug()));
    }
    return s;
}

// The subject is this function's own, so a rule that fails midway discards the edits already made
// together with it.
BuiltinResult replace_in_subject(TextSubject subject, const Value& pattern, const Value& replacement,
                                 const RegexprepOptions& options) {
    const TextSpec p = QV_TRY(read_spec(pattern, subject, "pattern"));
    const TextSpec r = QV_TRY(read_spec(replacement, subject, "replacement"));
    RulePlan plan = QV_TRY(build_rules(p, r, subject, options));
    std::string scratch;
    const bool as_chars = subject.kind == TextSubjectKind::CharRow || subject.kind == TextSubjectKind::CharMatrix;
    for (size_t k = 0; k < subject.texts.size(); ++k) {
        // Each rule edits what the rules before it left, and the first failure ends the whole
        // call.
        for (Rule& rule : plan.rules_of(k)) QV_CHECK(apply_rule(rule, subject.texts[k], scratch, options, as_chars));
    }
    return output_value(subject);
}

Type regexprep_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    if (args[0] == Type(Type::String{})) return Type::String{};
    // The element type may be absent, so it is tested before it is dereferenced. A cell with some
    // other element type resolves to Any.
    if (const auto* cell = args[0].get_if<Type::Cell>(); cell && cell->element && **cell->element == Type(Type::String{}))
        return Type::cell_of(Type::String{});
    return Type::Any{};
}

}  // namespace marvex_runtime::builtins::strings::regex
