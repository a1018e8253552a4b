// The work of regexprep: the subject as texts, the pattern and replacement arguments as one text, a
// sequence of texts or one text per subject element, the rules they make (each pattern compiled once),
// the rules applied to every text, and the result in the subject's container.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::strings::regex {

struct RegexprepOptions {
    bool ignore_case = false;
    bool line_anchors = false;
    bool dot_all = false;
    bool once = false;
    bool empty_match = false;
    bool preserve_case = false;
};

enum class TextSubjectKind : uint8_t { CharRow, StringScalar, CharMatrix, StringArray, CellArray };

struct TextSubject {
    TextSubjectKind kind = TextSubjectKind::CharRow;
    // In the subject's storage order: column by column for a string array, row by row for a cell.
    std::vector<std::string> texts;
    uint64_t rows = 1;
    uint64_t cols = 1;
    Shape cell_shape;  // every extent of a cell subject
};

// A gathered subject: a char row or matrix, a string, a string array (its first page) or a cell of
// texts.
qv::Result<TextSubject, RuntimeError> read_text_subject(Value subject);

// Every text edited by its rules, returned in the subject's container.
BuiltinResult replace_in_subject(TextSubject subject, const Value& pattern, const Value& replacement,
                                 const RegexprepOptions& options);

// String for a string subject, a cell of strings for a cell of strings, else any value.
Type regexprep_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

}  // namespace marvex_runtime::builtins::strings::regex
