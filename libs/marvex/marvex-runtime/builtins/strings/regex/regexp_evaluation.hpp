// The shared core of regexp and regexpi: the option words, the subject as texts, one compiled pattern
// and every match with its tokens, names and split pieces (evaluate_regexp); then the output values
// in selection order, shaped by 'once' and by the subject (assemble_regexp_outputs).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/strings/regex/pattern.hpp"

namespace marvex_runtime::builtins::strings::regex {

enum class RegexpOutputKind : uint8_t { Start, End, Match, Tokens, TokenExtents, Names, Split };

struct RegexpOptions {
    std::vector<RegexpOutputKind> selection;  // in the order given, repeats kept
    bool once = false;
    bool emptymatch = false;
    bool forcecelloutput = false;
    bool ignorecase = false;
    bool lineanchors = false;
    bool dotall = false;
};

enum class RegexpSubjectKind : uint8_t { SingleText, ScalarStringArray, CharRows, StringArray, CellArray };

// One capture group of one match: 1-based character positions (NaN when the group took no part) and
// the bytes of its text (none: the empty text).
struct RegexpToken {
    double start = 0;
    double end = 0;
    engine::Span bytes;
};

// One match: character positions (end inclusive, start - 1 when empty) and its byte span.
struct RegexpMatch {
    double start = 0;
    double end = 0;
    engine::Span bytes;
};

struct RegexpSubjectResult {
    std::vector<RegexpMatch> matches;
    // Per match, one token per capture group (kept only when an output needs them).
    std::vector<RegexpToken> tokens;
    // The byte spans of the split pieces, when split is selected.
    std::optional<std::vector<engine::Span>> pieces;
};

struct RegexpEvaluation {
    RegexpSubjectKind kind = RegexpSubjectKind::SingleText;
    uint64_t rows = 1;
    uint64_t cols = 1;
    bool cell_output = false;
    // A string or cell array whose extents past the second hold no element: its own empty shape,
    // which the cell outputs take.
    std::optional<Shape> empty_shape;
    RegexpOptions options;
    size_t group_count = 0;
    std::vector<std::string> group_names;           // the group names, in order of first use
    std::vector<std::vector<size_t>> named_groups;  // the groups of each name (several under (?J))
    std::vector<std::string> texts;        // the subject's texts, row by row
    std::vector<RegexpSubjectResult> results;
    std::string builtin;
};

// The static result type of regexp and regexpi: any value.
Type regex_any_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

// subject, pattern and the option values; errors name the builtin.
qv::Result<RegexpEvaluation, RuntimeError> evaluate_regexp(std::string_view builtin, Value subject, Value pattern,
                                                           std::span<const Value> options);

// One value per kind, in the order given.
qv::Result<std::vector<Value>, RuntimeError> assemble_regexp_outputs(const RegexpEvaluation& evaluation,
                                                                     std::span<const RegexpOutputKind> kinds);

// The selection (start when none) as one value: alone, or a 1-by-k cell of the k values.
BuiltinResult regexp_single_value(const RegexpEvaluation& evaluation);

// Exactly n values: the selection, or start, end and match when none, filled up with zeros.
BuiltinResult regexp_output_list(const RegexpEvaluation& evaluation, size_t n);

}  // namespace marvex_runtime::builtins::strings::regex
