// union, intersect, setdiff and ismember called by name: the examples of every domain and mode,
// pairings, option words, output packing, errors and the device paths.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/sorting_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

namespace marvex_runtime::testing::sorting {
namespace {

struct PairCase {
    std::string name;
    std::string builtin;
    std::vector<Value> args;
    std::vector<Value> outputs;  // all of them, requested by count
};

Value empty_col() {
    return tensor({}, {0, 1});
}
Value char_col(std::u32string s) {
    return Value(*make_char_array(std::vector<char32_t>(s.begin(), s.end()), s.size(), 1));
}
Value string_col(std::vector<std::string> s) {
    const uint64_t n = s.size();
    return string_array(std::move(s), {n, 1});
}
Value logical(std::vector<uint8_t> data, Shape shape) {
    return Value(*make_logical_array(std::move(data), std::move(shape)));
}
Value ctensor(std::vector<C> data, Shape shape) {
    return Value(*make_complex_tensor(std::move(data), std::move(shape)));
}

TEST(SetOperations, ResultsByTable) {
    const Value r = str("rows"), st = str("stable");
    const std::vector<PairCase> cases = {
        // union
        {"union", "union", {row({3, 1, 1}), row({2, 3})}, {col({1, 2, 3}), col({2, 1}), Value(1.0)}},
        {"union stable", "union", {row({3, 1, 1}), row({2, 3}), st}, {col({3, 1, 2}), col({1, 2}), Value(1.0)}},
        {"union nan", "union", {row({kNaN, 1, kNaN}), row({kNaN, 2})}, {col({1, 2, kNaN}), col({2, 1}), Value(2.0)}},
        {"union zeros", "union", {Value(-0.0), Value(0.0)}, {Value(-0.0), Value(1.0), empty_col()}},
        {"union complex",
         "union",
         {crow({{1, 1}, {1, -1}}), Value(C(-1, 1))},
         {ccol({{-1, 1}, {1, -1}, {1, 1}}), col({2, 1}), Value(1.0)}},
        {"union chars", "union", {chars("cab"), chars("bd")}, {char_col(U"abcd"), col({2, 3, 1}), Value(2.0)}},
        {"union char matrix walks columns",
         "union",
         {char_matrix({"ab", "cd"}), chars("a"), st},
         {char_col(U"acbd"), col({1, 2, 3, 4}), empty_col()}},
        {"union strings", "union", {str("b"), strings({"a", "b"})}, {string_col({"a", "b"}), Value(1.0), Value(1.0)}},
        {"union rows",
         "union",
         {tensor({1, 1, 0, 2, 2, 5}, {3, 2}), tensor({0, 3, 5, 4}, {2, 2}), r},
         {tensor({0, 1, 3, 5, 2, 4}, {3, 2}), col({3, 1}), Value(2.0)}},
        {"union rows of nan and zeros",
         "union",
         {tensor({kNaN, 0, 1, 1}, {2, 2}), tensor({kNaN, -0.0, 1, 1}, {2, 2}), r},
         {tensor({0, kNaN, 1, 1}, {2, 2}), col({2, 1}), empty_col()}},
        {"union rows of no columns",
         "union",
         {tensor({}, {2, 0}), tensor({}, {3, 0}), r},
         {tensor({}, {1, 0}), Value(1.0), empty_col()}},
        {"union empties", "union", {tensor({}, {0, 0}), tensor({}, {0, 0})}, {empty_col(), empty_col(), empty_col()}},
        {"union empty rows",
         "union",
         {tensor({}, {0, 3}), tensor({}, {0, 3}), r},
         {tensor({}, {0, 3}), empty_col(), empty_col()}},
        {"union integers and logicals",
         "union",
         {Value(IntValue::u16(2)), logical({1, 0}, {1, 2})},
         {col({0, 1, 2}), Value(1.0), col({2, 1})}},
        // intersect
        {"intersect",
         "intersect",
         {row({3, 1, 2, 3, kNaN}), row({kNaN, 3, 5, 1})},
         {col({1, 3, kNaN}), col({2, 1, 5}), col({4, 2, 1})}},
        {"intersect stable",
         "intersect",
         {row({3, 1, 2, 3, kNaN}), row({kNaN, 3, 5, 1}), st},
         {col({3, 1, kNaN}), col({1, 2, 5}), col({2, 4, 1})}},
        {"intersect keeps A's zero", "intersect", {Value(-0.0), Value(0.0)}, {Value(-0.0), Value(1.0), Value(1.0)}},
        {"intersect matrix with row",
         "intersect",
         {tensor({4, 2, 2, 9}, {2, 2}), row({9, 4, 7})},
         {col({4, 9}), col({1, 4}), col({2, 1})}},
        {"intersect nothing common", "intersect", {row({1, 2}), row({3})}, {empty_col(), empty_col(), empty_col()}},
        {"intersect real with complex promotes",
         "intersect",
         {row({1, 2, 3}), Value(C(2, 0))},
         {Value(C(2, 0)), Value(2.0), Value(1.0)}},
        {"intersect chars", "intersect", {chars("hello"), chars("world")}, {char_col(U"lo"), col({3, 5}), col({4, 2})}},
        {"intersect one char", "intersect", {chars("ab"), chars("b")}, {char_col(U"b"), Value(2.0), Value(1.0)}},
        {"intersect char matrix positions",
         "intersect",
         {chars("d"), char_matrix({"ab", "cd"})},
         {char_col(U"d"), Value(1.0), Value(4.0)}},
        {"intersect strings",
         "intersect",
         {strings({"b", "a", "b"}), strings({"a", "b", "c"})},
         {string_col({"a", "b"}), col({2, 1}), col({1, 2})}},
        {"intersect one string",
         "intersect",
         {str("A"), strings({"a", "A"})},
         {string_col({"A"}), Value(1.0), Value(2.0)}},
        {"intersect complex",
         "intersect",
         {crow({{1, 1}, {2, 0}}), crow({{2, 0}, {1, 1}})},
         {ccol({{1, 1}, {2, 0}}), col({1, 2}), col({2, 1})}},
        {"intersect complex missing ties",
         "intersect",
         {crow({{kNaN, 1}, {1, kNaN}, {0, 1}}), crow({{1, kNaN}, {kNaN, 1}})},
         {ccol({{kNaN, 1}, {1, kNaN}}), col({1, 2}), col({2, 1})}},
        {"intersect rows",
         "intersect",
         {tensor({1, 3, 1, 2, 4, 2}, {3, 2}), tensor({3, 1, 4, 2}, {2, 2}), r},
         {tensor({1, 3, 2, 4}, {2, 2}), col({1, 2}), col({2, 1})}},
        {"intersect rows of no columns",
         "intersect",
         {tensor({}, {3, 0}), tensor({}, {2, 0}), r},
         {tensor({}, {1, 0}), Value(1.0), Value(1.0)}},
        {"intersect rows empty A",
         "intersect",
         {tensor({}, {0, 3}), tensor({1, 2, 3}, {1, 3}), r},
         {tensor({}, {0, 3}), empty_col(), empty_col()}},
        {"intersect char rows",
         "intersect",
         {char_matrix({"ab", "cd"}), char_matrix({"cd", "xy"}), r},
         {char_matrix({"cd"}), Value(2.0), Value(1.0)}},
        {"intersect logical and row", "intersect", {Value(true), row({1, 2})}, {Value(1.0), Value(1.0), Value(1.0)}},
        // setdiff
        {"setdiff", "setdiff", {row({5, 1, 3, 1}), Value(1.0)}, {col({3, 5}), col({3, 1})}},
        {"setdiff stable", "setdiff", {row({5, 1, 3, 1}), Value(1.0), st}, {col({5, 3}), col({1, 3})}},
        {"setdiff one element stays a tensor", "setdiff", {Value(3.0), Value(4.0)}, {tensor({3}, {1, 1}), Value(1.0)}},
        {"setdiff nothing left", "setdiff", {Value(3.0), Value(3.0)}, {empty_col(), empty_col()}},
        {"setdiff nan kept once", "setdiff", {row({kNaN, 1, kNaN}), Value(2.0)}, {col({1, kNaN}), col({2, 1})}},
        {"setdiff nan removes nan",
         "setdiff",
         {row({kNaN, 1, kNaN}), row({kNaN, 7})},
         {tensor({1}, {1, 1}), Value(2.0)}},
        {"setdiff zeros", "setdiff", {row({-0.0, 0, 4}), Value(4.0)}, {tensor({-0.0}, {1, 1}), Value(1.0)}},
        {"setdiff zero removes both", "setdiff", {row({-0.0, 4}), Value(0.0)}, {tensor({4}, {1, 1}), Value(2.0)}},
        {"setdiff complex",
         "setdiff",
         {crow({{1, 1}, {1, -1}, {-1, 1}}), Value(C(1, -1))},
         {ccol({{-1, 1}, {1, 1}}), col({3, 1})}},
        {"setdiff complex scalar", "setdiff", {crow({{1, 2}, {0, 3}}), Value(C(0, 3))}, {Value(C(1, 2)), Value(1.0)}},
        {"setdiff complex missing",
         "setdiff",
         {crow({{kNaN, 1}, {2, 0}, {kNaN, 1}, {kNaN, 2}}), Value(C(5, 5))},
         {ccol({{2, 0}, {kNaN, 1}, {kNaN, 2}}), col({2, 1, 4})}},
        {"setdiff chars", "setdiff", {chars("hello"), chars("l")}, {char_col(U"eho"), col({2, 1, 5})}},
        {"setdiff chars stable", "setdiff", {chars("hello"), chars("l"), st}, {char_col(U"heo"), col({1, 2, 5})}},
        {"setdiff char matrix", "setdiff", {char_matrix({"ab", "cd"}), chars("c")}, {char_col(U"abd"), col({1, 3, 4})}},
        {"setdiff char rows", "setdiff", {char_matrix({"ab", "cd", "ab"}), chars("cd"), r}, {chars("ab"), Value(1.0)}},
        {"setdiff strings", "setdiff", {strings({"b", "a", "b"}), str("c")}, {string_col({"a", "b"}), col({2, 1})}},
        {"setdiff string stays an array", "setdiff", {str("a"), str("b")}, {string_array({"a"}, {1, 1}), Value(1.0)}},
        {"setdiff rows",
         "setdiff",
         {tensor({1, 3, 1, 0, 2, 4, 2, 5}, {4, 2}), row({3, 4}), r},
         {tensor({0, 1, 5, 2}, {2, 2}), col({4, 1})}},
        {"setdiff rows stable",
         "setdiff",
         {tensor({1, 3, 1, 0, 2, 4, 2, 5}, {4, 2}), row({3, 4}), r, st},
         {tensor({1, 0, 2, 5}, {2, 2}), col({1, 4})}},
        {"setdiff rows of nan",
         "setdiff",
         {tensor({kNaN, 0, 1, 1}, {2, 2}), tensor({kNaN, -0.0, 1, 1}, {2, 2}), r},
         {tensor({}, {0, 2}), empty_col()}},
        {"setdiff rows of no columns",
         "setdiff",
         {tensor({}, {3, 0}), tensor({}, {0, 0}), r},
         {tensor({}, {1, 0}), Value(1.0)}},
        {"setdiff rows of no columns removed",
         "setdiff",
         {tensor({}, {3, 0}), tensor({}, {1, 0}), r},
         {tensor({}, {0, 0}), empty_col()}},
        {"setdiff empty B keeps all", "setdiff", {row({2, 2, 1}), tensor({}, {0, 0})}, {col({1, 2}), col({3, 1})}},
        // ismember
        {"ismember",
         "ismember",
         {row({5, kNaN, -0.0, 7}), row({0, kNaN, 5, 5, kNaN})},
         {logical({1, 1, 1, 0}, {1, 4}), row({3, 2, 1, 0})}},
        {"ismember first of repeats", "ismember", {Value(5.0), row({5, 5, 5})}, {Value(true), Value(1.0)}},
        {"ismember char in matrix", "ismember", {chars("c"), char_matrix({"ab", "cd"})}, {Value(true), Value(2.0)}},
        {"ismember char matrix shape",
         "ismember",
         {char_matrix({"ax", "bz"}), chars("zab")},
         {logical({1, 1, 0, 1}, {2, 2}), tensor({2, 3, 0, 1}, {2, 2})}},
        {"ismember rows",
         "ismember",
         {tensor({1, 3, 1, 2, 4, 2}, {3, 2}), tensor({3, 1, 1, 4, 2, 2}, {3, 2}), r},
         {logical({1, 1, 1}, {3, 1}), col({2, 1, 2})}},
        {"ismember rows one of four",
         "ismember",
         {row({1, 2, 3}), tensor({0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0}, {4, 3}), r},
         {Value(true), Value(2.0)}},
        {"ismember rows empty B",
         "ismember",
         {tensor({1, 2, 3, 4, 5, 6}, {3, 2}), tensor({}, {0, 2}), r},
         {logical({0, 0, 0}, {3, 1}), col({0, 0, 0})}},
        {"ismember scalar rows", "ismember", {Value(2.0), col({1, 2}), r}, {Value(true), Value(2.0)}},
        {"ismember three dimensions",
         "ismember",
         {tensor({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}), row({8, 1})},
         {logical({1, 0, 0, 0, 0, 0, 0, 1}, {2, 2, 2}), tensor({2, 0, 0, 0, 0, 0, 0, 1}, {2, 2, 2})}},
        {"ismember empty A", "ismember", {tensor({}, {0, 3}), row({1})}, {logical({}, {0, 3}), tensor({}, {0, 3})}},
        {"ismember logical and int",
         "ismember",
         {logical({1, 0}, {1, 2}), Value(IntValue::i16(1))},
         {logical({1, 0}, {1, 2}), row({1, 0})}},
        {"ismember strings", "ismember", {strings({"Abc", "abc"}), str("abc")}, {logical({0, 1}, {1, 2}), row({0, 1})}},
        {"ismember complex",
         "ismember",
         {Value(C(1, 0)), ctensor({{1, 0}, {2, 0}}, {1, 2})},
         {Value(true), Value(1.0)}},
        {"ismember complex nan by part",
         "ismember",
         {crow({{kNaN, 1}, {kNaN, 0}}), crow({{kNaN, 2}, {0, kNaN}, {kNaN, 1}})},
         {logical({1, 0}, {1, 2}), row({3, 0})}},
    };
    for (const PairCase& c : cases) {
        auto got = call(c.builtin, c.args, c.outputs.size());
        ASSERT_TRUE(got) << c.name << ": " << got.error().message;
        EXPECT_TRUE(same(*got, Value(OutputList{c.outputs}))) << c.name << ": " << got->fmt_debug();
    }
}

TEST(SetOperations, PacksOutputsByRequestedCount) {
    for (const char* name : {"union", "intersect", "setdiff", "ismember"}) {
        const std::vector<Value> args{row({1, 2}), row({2, 3})};
        auto bare = call(name, args);
        ASSERT_TRUE(bare) << name;
        auto one = call(name, args, 1);
        ASSERT_TRUE(one && same(*one, Value(OutputList{{*bare}}))) << name << ": " << shown(one);
        auto none = call(name, args, 0);
        ASSERT_TRUE(none && same(*none, Value(OutputList{}))) << name;
        auto many = call(name, args, 4);
        ASSERT_TRUE(many) << name;
        EXPECT_TRUE(same(many->as<OutputList>().values.back(), Value(0.0))) << name << ": " << many->fmt_debug();
    }
}

TEST(SetOperations, RefusesByTable) {
    const Value cell = Value(CellArray{});
    const Value cube = tensor({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2});
    auto unsupported = [](const std::string& name, const Value& v) {
        return name + ": unsupported input type " + v.fmt_debug() + "; expected numeric or logical values";
    };
    struct RefusedCase {
        std::string builtin;
        std::vector<Value> args;
        Failure want;
    };
    const std::vector<RefusedCase> cases = {
        {"union", {row({1})}, {"expected at least 2 args, got 1", std::nullopt}},
        {"ismember", {}, {"expected at least 2 args, got 0", std::nullopt}},
        {"union",
         {row({1}), row({1}), chars(" stable")},
         {"union: unrecognised option ' stable'", "Marvex:union:UnknownOption"}},
        {"union",
         {row({1}), row({1}), str("first")},
         {"union: unrecognised option 'first'", "Marvex:union:UnknownOption"}},
        {"intersect",
         {row({1}), row({1}), chars("BOGUS")},
         {"intersect: unrecognised option 'bogus'", "Marvex:intersect:UnknownOption"}},
        {"intersect",
         {row({1}), row({1}), Value(true)},
         {"intersect: unrecognised option 'true'", "Marvex:intersect:UnknownOption"}},
        {"setdiff",
         {row({1}), row({1}), Value(*make_char_array({}, 0, 0))},
         {"setdiff: expected string option arguments", "Marvex:setdiff:InvalidArgument"}},
        {"setdiff",
         {row({1}), row({1}), str("stable"), str("sorted")},
         {"setdiff: cannot combine 'sorted' with 'stable'", "Marvex:setdiff:ConflictingOrderOptions"}},
        {"union",
         {row({1}), row({1}), str("R2012A")},
         {"union: the 'legacy' behaviour is not supported", "Marvex:union:LegacyOptionUnsupported"}},
        {"ismember",
         {row({1}), row({1}), str("stable")},
         {"ismember: unrecognised option 'stable'", "Marvex:ismember:UnknownOption"}},
        {"ismember",
         {row({1}), row({1}), chars("")},
         {"ismember: unrecognised option ''", "Marvex:ismember:UnknownOption"}},
        {"ismember",
         {row({1}), row({1}), Value(1.0)},
         {"ismember: unrecognised option '1'", "Marvex:ismember:UnknownOption"}},
        {"ismember",
         {row({1}), row({1}), strings({"rows", "rows"})},
         {"ismember: expected string option arguments", "Marvex:ismember:InvalidArgument"}},
        {"ismember",
         {row({1}), row({1}), str(" Legacy\t")},
         {"ismember: the 'legacy' behaviour is not supported", "Marvex:ismember:LegacyOptionUnsupported"}},
        {"ismember",
         {cell, cell, str("first")},
         {"ismember: unrecognised option 'first'", "Marvex:ismember:UnknownOption"}},
        {"union",
         {Value(1.0), Value(C(1, 1))},
         {unsupported("union", Value(C(1, 1))), "Marvex:union:UnsupportedInputType"}},
        {"union", {chars("a"), str("a")}, {unsupported("union", chars("a")), "Marvex:union:UnsupportedInputType"}},
        {"setdiff",
         {Value(1.0), Value(C(1, 1))},
         {unsupported("setdiff", Value(C(1, 1))), "Marvex:setdiff:UnsupportedInputType"}},
        {"setdiff", {cell, row({1})}, {unsupported("setdiff", cell), "Marvex:setdiff:UnsupportedInputType"}},
        {"intersect",
         {chars("a"), str("a")},
         {unsupported("intersect", chars("a")), "Marvex:intersect:UnsupportedInputType"}},
        {"intersect",
         {chars("a"), row({97})},
         {unsupported("intersect", chars("a")), "Marvex:intersect:UnsupportedInputType"}},
        {"intersect",
         {Value(C(1, 1)), chars("a")},
         {unsupported("intersect", chars("a")), "Marvex:intersect:Internal"}},
        {"ismember", {chars("a"), str("a")}, {unsupported("ismember", chars("a")), "Marvex:ismember:Internal"}},
        {"ismember",
         {Value(C(1, 0)), row({1, 2})},
         {unsupported("ismember", Value(C(1, 0))), "Marvex:ismember:Internal"}},
        {"union",
         {cube, row({1, 2}), str("rows")},
         {"union: 'rows' option requires 2-D numeric matrices", "Marvex:union:Internal"}},
        {"union",
         {tensor({1, 2, 3, 4}, {2, 2}), tensor({1, 2, 3}, {1, 3}), str("rows")},
         {"union: inputs must have the same number of columns when using 'rows'", "Marvex:union:RowsColumnMismatch"}},
        {"intersect",
         {ctensor(std::vector<C>(8), {2, 2, 2}), Value(C(1, 1)), str("rows")},
         {"intersect: 'rows' option requires 2-D complex matrices", "Marvex:intersect:Internal"}},
        {"intersect",
         {tensor({1, 2, 3, 4, 5, 6}, {2, 3}), tensor({1, 2, 3, 4}, {2, 2}), str("rows")},
         {"intersect: inputs must have the same number of columns when using 'rows'",
          "Marvex:intersect:RowsColumnMismatch"}},
        {"setdiff",
         {string_array(std::vector<std::string>(8, "a"), {2, 2, 2}), str("a"), str("rows")},
         {"setdiff: 'rows' option requires 2-D string arrays", "Marvex:setdiff:Internal"}},
        {"setdiff",
         {tensor({1, 2, 3, 4}, {2, 2}), tensor({}, {0, 0}), str("rows")},
         {"setdiff: inputs must have the same number of columns when using 'rows'",
          "Marvex:setdiff:RowsColumnMismatch"}},
        {"setdiff",
         {char_matrix({"ab"}), char_matrix({"abc"}), str("rows")},
         {"setdiff: inputs must have the same number of columns when using 'rows'",
          "Marvex:setdiff:RowsColumnMismatch"}},
        {"ismember",
         {Value(*make_tensor({1, 2}, {1, 2, 1})), row({1, 2}), str("rows")},
         {"ismember: 'rows' option requires 2-D numeric matrices", "Marvex:ismember:Internal"}},
        {"ismember",
         {row({1, 2, 3}), tensor({1, 2, 3, 4, 5, 6, 7, 8}, {4, 2}), str("rows")},
         {"ismember: inputs must have the same number of columns when using 'rows'",
          "Marvex:ismember:RowsColumnMismatch"}},
        {"ismember",
         {tensor({1, 2, 3, 4, 5, 6}, {3, 2}), tensor({}, {0, 0}), str("rows")},
         {"ismember: inputs must have the same number of columns when using 'rows'",
          "Marvex:ismember:RowsColumnMismatch"}},
        {"ismember",
         {string_array({"a"}, {1}), str("a"), str("rows")},
         {"ismember: 'rows' option requires 2-D string arrays", "Marvex:ismember:Internal"}},
    };
    for (const RefusedCase& c : cases) EXPECT_EQ(failure_of(call(c.builtin, c.args)), c.want) << c.builtin;
}

TEST(SetOperations, TypeResolvers) {
    marvex_builtins::ResolverContext ctx;
    auto resolve = [&](const char* name, std::vector<Type> args) {
        return find_builtins(name).front()->type_resolver(args, ctx);
    };
    const Type any = Type::Any{};
    const Type texts = Type::Cell{.length = std::nullopt, .element = Type(Type::String{})};
    const Type shaped = Type::Tensor{marvex_builtins::Dims{uint64_t{1}, uint64_t{3}}};
    for (const char* name : {"unique", "union", "intersect", "setdiff"}) {
        EXPECT_EQ(resolve(name, {}), any) << name;
        EXPECT_EQ(resolve(name, {Type::String{}, texts}), texts) << name;
        EXPECT_EQ(resolve(name, {Type::Int{}, shaped, Type::Bool{}}), Type(Type::Tensor{})) << name;
        EXPECT_EQ(resolve(name, {Type::String{}, Type::Num{}}), any) << name;
        EXPECT_EQ(resolve(name, {Type::Num{}, any}), any) << name;
        EXPECT_EQ(resolve(name, {Type::Struct{}}), any) << name;
    }
    EXPECT_EQ(resolve("ismember", {shaped, any}), Type(Type::Logical{shaped.get_if<Type::Tensor>()->shape}));
    EXPECT_EQ(resolve("ismember", {Type::String{}}), Type(Type::Bool{}));
    EXPECT_EQ(resolve("ismember", {any, Type::Num{}}), any);
    EXPECT_EQ(resolve("ismember", {}), any);
}

TEST(SetOperations, DevicePathsDownloadOrAskTheProvider) {
    ThreadFakeProvider p;
    const Shape shape{1, 3};
    const GpuTensorHandle a = p.upload(7, HostTensor{{3, 1, 3}, shape}, shape);
    const GpuTensorHandle b = p.upload(8, HostTensor{{1, 5, 0}, shape}, shape);
    const Value ha = row({3, 1, 3}), hb = row({1, 5, 0});
    for (const char* name : {"union", "intersect", "setdiff", "ismember"}) {
        auto host = call(name, {ha, hb, str("rows")}, 3);
        ASSERT_TRUE(host) << name;
        for (const auto& args : std::vector<std::vector<Value>>{{Value(a), hb}, {ha, Value(b)}, {Value(a), Value(b)}}) {
            std::vector<Value> with_rows = args;
            with_rows.push_back(str("rows"));
            auto device = call(name, with_rows, 3);
            ASSERT_TRUE(device && same(*device, *host)) << name << ": " << shown(device);
        }
        // A device operand is real data: a char partner is refused with Internal.
        auto refused = call(name, {Value(a), chars("a")});
        EXPECT_EQ(failure_of(refused).identifier, "Marvex:" + std::string(name) + ":Internal") << name;
    }
    // Only two device operands ask a hook, and intersect has none to ask.
    EXPECT_EQ(p.calls, (std::vector<std::string>{"union #7 #8 rows", "setdiff #7 #8 rows", "ismember #7 #8 rows"}));

    p.calls.clear();
    p.set_answer = std::vector<HostTensor>{{{4}, {1, 1}}, {{2}, {1, 1}}, {{}, {0, 1}}};
    auto u = call("union", {Value(a), Value(b), str("stable")}, 3);
    ASSERT_TRUE(u && same(*u, Value(OutputList{{Value(4.0), Value(2.0), empty_col()}}))) << shown(u);
    p.set_answer = std::vector<HostTensor>{{{4}, {1, 1}}, {{2}, {1, 1}}};
    auto d = call("setdiff", {Value(a), Value(b)}, 2);
    ASSERT_TRUE(d && same(*d, Value(OutputList{{tensor({4}, {1, 1}), Value(2.0)}}))) << shown(d);
    p.member_answer = ProviderIsMemberResult{{1, 0, 1}, {1, 3}, {{2, 0, 2}, {1, 3}}};
    auto m = call("ismember", {Value(a), Value(b)}, 2);
    ASSERT_TRUE(m && same(*m, Value(OutputList{{logical({1, 0, 1}, {1, 3}), row({2, 0, 2})}}))) << shown(m);
    p.fail_on["ismember"] = 1;
    auto fallback = call("ismember", {Value(a), Value(b)}, 2);
    ASSERT_TRUE(fallback && same(*fallback, Value(OutputList{{logical({0, 1, 0}, {1, 3}), row({0, 1, 0})}})))
        << shown(fallback);
    EXPECT_EQ(p.calls,
              (std::vector<std::string>{"union #7 #8 stable", "setdiff #7 #8", "ismember #7 #8", "ismember #7 #8"}));
}

}  // namespace
}  // namespace marvex_runtime::testing::sorting
