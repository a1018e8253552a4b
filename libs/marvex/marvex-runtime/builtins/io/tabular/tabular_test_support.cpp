/*
 * Runs tables of builtin calls against real files and compares the outcome with literals. For
 * readers, a case's content is put in a file, call_on passes its path ahead of the parsed
 * arguments, and expect_result judges the returned value through same_array. For writers, the call
 * makes the file, and both its bytes and the returned count are checked. An expected text that
 * begins with "!" asks for a failure with that message instead.
 */
#include "marvex/marvex-runtime/builtins/io/tabular/tabular_test_support.hpp"

#include <cmath>

namespace marvex_runtime::testing::tabular {

namespace {

// Signs are compared as well as values, so 0 and -0 differ although == holds them equal, and two
// NaN match only when their sign bits agree.
bool same_numbers(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))) || std::signbit(a[i]) != std::signbit(b[i]))
            return false;
    return true;
}

void expect_result(std::string_view label, const BuiltinResult& r, const char* expected) {
    if (expected[0] == '!') {
        EXPECT_EQ(failure_of(r).message, message_of(expected + 1)) << label;
        return;
    }
    ASSERT_TRUE(r) << label << ": " << failure_of(r);
    const Value want = value_of(expected);
    EXPECT_TRUE(same_array(*r, want)) << label << ": got " << r->fmt_debug() << ", expected " << want.fmt_debug();
}

}  // namespace

bool same_array(const Value& a, const Value& b) {
    if (auto* x = a.get_if<Tensor>()) {
        auto* y = b.get_if<Tensor>();
        return y && x->shape == y->shape && same_numbers(x->data.vec(), y->data.vec());
    }
    if (auto* x = a.get_if<double>()) {
        auto* y = b.get_if<double>();
        // A scalar also matches a one-element tensor, but only in this direction: a one-element
        // tensor on the left needs a tensor on the right.
        if (auto* t = b.get_if<Tensor>(); t && t->data.size() == 1) return same_numbers({x, 1}, t->data.vec());
        return y && same_numbers({x, 1}, {y, 1});
    }
    return a == b;
}

BuiltinResult call_on(std::string_view builtin, const std::string& path, std::string_view args) {
    std::vector<Value> all{chars(path)};
    for (Value& v : values_of(args)) all.push_back(std::move(v));
    return call(builtin, std::move(all));
}

void expect_file_cases(std::span<const FileCase> cases) {
    TempDir dir;
    for (const FileCase& c : cases) {
        const auto path = dir / "data.txt";
        put(path, c.content);
        expect_result(std::string(c.builtin) + " " + c.label, call_on(c.builtin, path.string(), c.args), c.expected);
    }
}

void expect_write_cases(std::span<const WriteCase> cases, const char* file_name) {
    TempDir dir;
    for (const WriteCase& c : cases) {
        const auto path = dir / file_name;
        // Removing the last case's file keeps an append case from adding to it and lets the
        // returned count equal the size of the whole file.
        std::filesystem::remove(path);
        std::vector<Value> all;
        const std::string_view builtin = c.builtin;
        if (builtin == "writematrix") {
            all = {value_of(c.data), chars(path.string())};
        } else {
            all = {chars(path.string()), value_of(c.data)};
        }
        for (Value& v : values_of(c.args)) all.push_back(std::move(v));
        auto r = call(builtin, std::move(all));
        const std::string label = std::string(builtin) + " " + c.label;
        if (c.bytes[0] == '!') {
            EXPECT_EQ(failure_of(r).message, message_of(c.bytes + 1)) << label;
            continue;
        }
        // A failure here leaves the function and skips the remaining cases, while the assertion in
        // expect_result leaves only that helper.
        ASSERT_TRUE(r) << label << ": " << failure_of(r);
        const std::string got = slurp(path);
        EXPECT_EQ(got, c.bytes) << label;
        EXPECT_TRUE(*r == Value(static_cast<double>(got.size()))) << label << ": count " << r->fmt_debug();
    }
}

}  // namespace marvex_runtime::testing::tabular
