// A cell's null element reads as the empty matrix (cell(m, n) gives only null elements): builtins
// that read cell elements answer for such a cell exactly as for the same cell with each empty
// matrix written out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtins/cells/core/cells_test_support.hpp"

namespace marvex_runtime::testing::cells {
namespace {

// A builtin and its arguments, one letter each: C the cell under test, a digit that number,
// a 'a', e '', d '%d', i 'isempty', l 'length', h @isempty, p [2 1].
struct Row {
    const char* builtin;
    const char* args;
};

constexpr Row kRows[] = {
    {"isequal", "CC"},     {"cell2mat", "C"},     {"cellfun", "iC"},        {"cellfun", "lC"},
    {"cellfun", "hC"},     {"cellstr", "C"},      {"char", "C"},            {"string", "C"},
    {"strlength", "C"},    {"strjoin", "Ca"},     {"upper", "C"},           {"lower", "C"},
    {"strtrim", "C"},      {"strcat", "CC"},      {"strcmp", "Ce"},         {"strcmpi", "Ca"},
    {"strrep", "Caa"},     {"contains", "Ca"},    {"startsWith", "Ca"},     {"replace", "Caa"},
    {"pad", "C"},          {"strip", "C"},        {"join", "C"},            {"str2double", "C"},
    {"num2str", "C"},      {"sprintf", "dC"},     {"regexprep", "Caa"},     {"regexp", "Ca"},
    {"ismember", "aC"},    {"unique", "C"},       {"sort", "C"},            {"struct", "aC"},
    {"fieldnames", "C"},   {"isfield", "Ca"},     {"containers.Map", "CC"}, {"jsonencode", "C"},
    {"repmat", "C21"},     {"reshape", "C41"},    {"horzcat", "CC"},        {"vertcat", "CC"},
    {"cat", "3CC"},        {"flip", "C"},         {"circshift", "C1"},      {"permute", "Cp"},
    {"transpose", "C"},    {"rot90", "C"},        {"repelem", "C2"},        {"isempty", "C"},
    {"numel", "C"},        {"class", "C"},        {"size", "C"},            {"iscell", "C"},
};

std::vector<Value> arguments(std::string_view pattern, const Value& c) {
    std::vector<Value> out;
    for (char k : pattern) {
        switch (k) {
            case 'C': out.push_back(c); break;
            case 'a': out.push_back(chars("a")); break;
            case 'e': out.push_back(chars("")); break;
            case 'd': out.push_back(chars("%d")); break;
            case 'i': out.push_back(chars("isempty")); break;
            case 'l': out.push_back(chars("length")); break;
            case 'h': out.push_back(Value(FunctionHandle{"isempty"})); break;
            case 'p': out.push_back(tensor({2, 1}, {1, 2})); break;
            default: out.push_back(num(k - '0'));
        }
    }
    return out;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Every row answers alike for `lazy` and `written`; a failure's message may differ only where it
// prints its argument's debug text.
void expect_alike(const Value& lazy, const Value& written) {
    for (const Row& r : kRows) {
        const BuiltinResult a = call(r.builtin, arguments(r.args, lazy));
        const BuiltinResult b = call(r.builtin, arguments(r.args, written));
        const std::string label = std::string(r.builtin) + "(" + r.args + ")";
        if (a && b) {
            EXPECT_TRUE(*a == *b) << label << ": " << a->fmt_debug() << " vs " << b->fmt_debug();
            continue;
        }
        Failure fa = failure_of(a);
        replace_all(fa.message, lazy.fmt_debug(), written.fmt_debug());
        EXPECT_EQ(fa, failure_of(b)) << label;
    }
}

TEST(NullCellElements, AnswerAsEmptyMatricesWrittenOut) {
    const BuiltinResult made = call("cell", {num(2), num(2)});
    ASSERT_TRUE(made) << failure_of(made);
    expect_alike(*made, cell({empty_matrix_value(), empty_matrix_value(), empty_matrix_value(), empty_matrix_value()},
                             {2, 2}));
    // Null elements among others.
    const Value mixed(*make_cell_array(CowVec<GcPtr>({GcPtr(), make_heap_cell(chars("a")), GcPtr(), make_heap_cell(num(1))}),
                                       {2, 2}));
    expect_alike(mixed, cell({empty_matrix_value(), chars("a"), empty_matrix_value(), num(1)}, {2, 2}));
}

}  // namespace
}  // namespace marvex_runtime::testing::cells
