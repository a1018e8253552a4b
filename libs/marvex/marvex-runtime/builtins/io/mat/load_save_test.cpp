// The element encoding byte for byte, and load and save by name: arguments, selection, default
// paths, the workspace hooks, and files written and read back.
#include <stdlib.h>

#include "marvex/marvex-runtime/builtins/introspection/workspace_test_support.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

namespace mat = builtins::io::mat;
using marvex_filesystem::test_support::TempDir;

// Runs a value through both stages of save, conversion to a MatArray and then encoding, and
// returns the bytes. With the default empty name the result can be compared with a body that
// starts with head(), whose name element is empty. A failed encoding records a test failure and
// yields empty bytes, so later comparisons still run.
Bytes encoded(const Value& v, std::string_view name = {}) {
    auto array = mat::value_to_mat_array(v);
    EXPECT_TRUE(array) << array.error().message;
    auto bytes = mat::encode_mat_array(*array, name);
    EXPECT_TRUE(bytes) << bytes.error().message;
    return bytes ? *bytes : Bytes{};
}

// Builds the three elements that open each expected body: flags, dimensions and an empty name. The
// flags word is followed by a zero word, and the dimensions are 32-bit, so a 1x3 value gives the
// list 1, 3.
Bytes head(uint32_t flags, std::initializer_list<uint32_t> dims) {
    return cat({element(6, u32s({flags, 0})), element(5, u32s(dims)), element(1, {})});
}

TEST(MatEncoding, BodiesByteForByte) {
    // The one case spelled out in raw bytes, without the element helpers, so it also pins the
    // little-endian tags and the compact form of the name. The one-byte name "x" shares eight
    // bytes with its tag: type 1, length 1, then 0x78 and three bytes of padding.
    EXPECT_EQ(encoded(Value(5.0), "x"), (Bytes{6, 0, 0, 0, 8, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0,    0,   8, 0,
                                               0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x78, 0,   0, 0,
                                               0, 0, 0, 0, 9, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x40}));
    // The fields go in as zeta, then a, so that insertion order differs from the sorted order
    // expected below.
    StructValue zeta_a = make_struct_value();
    zeta_a.insert("zeta", Value(1.0));
    zeta_a.insert("a", Value(2.0));
    auto check = [&](std::string_view what, const Value& value, const Bytes& body) {
        EXPECT_EQ(encoded(value), body) << what;
    };
    // A complex value sets 0x800 on top of the plain double flags 6 and adds a second data element
    // for the imaginary part after the real one.
    check("1+2i", Value::complex(1, 2), cat({head(0x806, {1, 1}), element(9, f64s({1})), element(9, f64s({2}))}));
    check("true", Value(true), cat({head(0x209, {1, 1}), element(2, {1})}));
    check("int8 -3", Value(IntValue::i8(-3)), cat({head(6, {1, 1}), element(9, f64s({-3}))}));
    check("uint64 max", Value(IntValue::u64(UINT64_MAX)),
          cat({head(6, {1, 1}), element(9, f64s({9223372036854775807.0}))}));
    check("'ab'", chars("ab"), cat({head(4, {1, 2}), element(4, {0x61, 0, 0x62, 0})}));
    // The characters are given row by row, but the body holds them column by column: 'ab' over
    // 'cd' becomes a, c, b, d.
    check("['ab';'cd']", char_rows({U'a', U'b', U'c', U'd'}, 2, 2), cat({head(4, {2, 2}), element(4, u16s(u"acbd"))}));
    // A char array keeps one unit for each element, so a character that needs two units is
    // replaced by U+FFFD and the size stays 1x1. A string scalar, in the next check, is free to
    // grow and becomes a 1x2 surrogate pair.
    check("char above U+FFFF", char_rows({U'\U0001F600'}, 1, 1), cat({head(4, {1, 1}), element(4, u16s(u"\xFFFD"))}));
    check("string above U+FFFF", str("\xF0\x9F\x98\x80"), cat({head(4, {1, 2}), element(4, u16s(u"\xD83D\xDE00"))}));
    check("one-element string array", Value(*make_string_array({"a"}, {1, 1})),
          cat({head(4, {1, 1}), element(4, u16s(u"a"))}));
    // More than one string cannot be a single char row, so the array becomes a cell of char rows.
    // The empty string still takes a slot, as a 1x0 char.
    check(
        "1x3 string array", Value(*make_string_array({"a", "b", ""}, {1, 3})),
        cat({head(1, {1, 3}), matrix(cat({head(4, {1, 1}), element(4, u16s(u"a"))})),
             matrix(cat({head(4, {1, 1}), element(4, u16s(u"b"))})), matrix(cat({head(4, {1, 0}), element(4, {})}))}));
    // The name width is the longest name plus its terminating zero, here 4 + 1 = 5, and each name
    // is padded to it. The names are sorted, and the values follow the same order: a with 2 comes
    // before zeta with 1.
    check("struct zeta, a", Value(zeta_a),
          cat({head(2, {1, 1}), element(5, u32s({5})), element(1, {0x61, 0, 0, 0, 0, 0x7A, 0x65, 0x74, 0x61, 0}),
               matrix(cat({head(6, {1, 1}), element(9, f64s({2}))})),
               matrix(cat({head(6, {1, 1}), element(9, f64s({1}))}))}));
    // Without fields the width is still 1, the terminating zero alone, and the name table is
    // empty.
    check("struct without fields", structure({}), cat({head(2, {1, 1}), element(5, u32s({1})), element(1, {})}));
    check("{1, 'a'}", Value(*make_cell_array_handles_2d({Value(1.0), chars("a")}, 1, 2)),
          cat({head(1, {1, 2}), matrix(cat({head(6, {1, 1}), element(9, f64s({1}))})),
               matrix(cat({head(4, {1, 1}), element(4, u16s(u"a"))}))}));
    // The handles are listed row by row, as 1, 2 over 3, 4, and the body must list them as 1, 3,
    // 2, 4.
    check("{1; 2} column by column",
          Value(*make_cell_array_handles_2d({Value(1.0), Value(2.0), Value(3.0), Value(4.0)}, 2, 2)),
          cat({head(1, {2, 2}), matrix(cat({head(6, {1, 1}), element(9, f64s({1}))})),
               matrix(cat({head(6, {1, 1}), element(9, f64s({3}))})),
               matrix(cat({head(6, {1, 1}), element(9, f64s({2}))})),
               matrix(cat({head(6, {1, 1}), element(9, f64s({4}))}))}));
    check("0x0 double", tensor({}, {0, 0}), cat({head(6, {0, 0}), element(9, {})}));
    check("uint8 tensor", Value(*make_tensor_with_dtype({1, 2, 3}, {1, 3}, NumericDType::U8)),
          cat({head(6, {1, 3}), element(9, f64s({1, 2, 3}))}));
    // A shape with a single dimension n is written as a 1xn row, because the body holds at least
    // two dimensions.
    check("vector [n]", tensor({1, 2}, {2}), cat({head(6, {1, 2}), element(9, f64s({1, 2}))}));
    check("logical [n]", Value(*make_logical_array({1, 0}, {2})), cat({head(0x209, {1, 2}), element(2, {1, 0})}));

    // The header is checked in three parts: 32 characters of text, 92 zero bytes up to offset 124,
    // and the last four bytes with the version and the byte order mark.
    const std::span<const uint8_t> h = mat::mat_file_header();
    EXPECT_EQ(std::string(h.begin(), h.begin() + 32), "MATLAB 5.0 MAT-file, Marvex save");
    EXPECT_EQ(Bytes(h.begin() + 32, h.begin() + 124), Bytes(92, 0));
    EXPECT_EQ(Bytes(h.begin() + 124, h.end()), (Bytes{0, 1, 'I', 'M'}));
}

TEST(MatEncoding, RefusedValues) {
    // Reports the error from whichever stage refuses the value. If neither does, the "<encoded>"
    // placeholder makes the comparison fail with a readable message.
    auto failure = [](const Value& v) -> Failure {
        auto array = mat::value_to_mat_array(v);
        if (!array) return {array.error().message, array.error().identifier};
        auto bytes = mat::encode_mat_array(*array, "v");
        if (!bytes) return {bytes.error().message, bytes.error().identifier};
        return {"<encoded>", std::nullopt};
    };
    EXPECT_EQ(failure(Value(FunctionHandle{"sin"})),
              (Failure{"save: value of type 'FunctionHandle(\"sin\")' is not supported", "Marvex:save:Unsupported"}));
    // An unsupported value inside a container must refuse the whole container, with the same
    // identifier as at the top level.
    EXPECT_EQ(failure(Value(*make_cell_array_handles_2d({Value(FunctionHandle{"f"})}, 1, 1))).identifier,
              "Marvex:save:Unsupported");
    // 2^31 is one more than a signed 32-bit dimension can hold. The other dimension is 0, so the
    // tensor needs no elements, and the limit is reached without allocating any data.
    EXPECT_EQ(
        failure(tensor({}, {0, uint64_t{1} << 31})),
        (Failure{"save: dimension 2147483648 exceeds the MAT-file limit of 2147483647", "Marvex:save:Unsupported"}));
    // Built by hand because conversion gives structs only the size 1x1, so the encoder's own check
    // cannot be reached through value_to_mat_array.
    mat::MatArray pair{mat::MatClass::Struct, {1, 2}, mat::MatStruct{}};
    auto bytes = mat::encode_mat_array(pair, "s");
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message, "save: struct arrays are not supported");
    EXPECT_EQ(bytes.error().identifier, "Marvex:save:Unsupported");
    // 600 cells around a scalar go past the limit of 512, so the conversion must stop with an
    // error instead of recursing to the bottom.
    Value deep = Value(1.0);
    for (int k = 0; k < 600; ++k) deep = Value(*make_cell_array_handles_2d({deep}, 1, 1));
    EXPECT_EQ(failure(deep),
              (Failure{"save: values nested deeper than 512 levels are not supported", "Marvex:save:Unsupported"}));
}

class LoadSave : public ::testing::Test {
protected:
    // The order of the variables matters: it is neither alphabetical nor grouped by prefix, so the
    // selection tests can tell file order from request order and from sorted order.
    void SetUp() override {
        write_file(dir_ / "f.mat",
                   cat({header(), variable(Value(1.0), "a"), variable(Value(2.0), "bc"), variable(Value(3.0), "x1"),
                        variable(Value(4.0), "xy"), variable(Value(5.0), "ax"), variable(Value(6.0), "b")}));
    }
    std::string path(std::string_view name) const { return (dir_ / name).string(); }
    // Puts the full path of the file in front of the given arguments, so the tests list only what
    // follows the filename.
    BuiltinResult load(std::vector<Value> rest, std::string_view file = "f.mat") {
        rest.insert(rest.begin(), str(path(file)));
        return call("load", rest);
    }
    std::vector<std::string> loaded_names(std::vector<Value> rest) {
        BuiltinResult r = load(std::move(rest));
        EXPECT_TRUE(r) << r.error().message;
        return r ? field_names(*r) : std::vector<std::string>{"<error>"};
    }
    TempDir dir_;
};

using Names = std::vector<std::string>;

TEST_F(LoadSave, LoadSelection) {
    EXPECT_EQ(loaded_names({}), (Names{"a", "bc", "x1", "xy", "ax", "b"}));
    EXPECT_EQ(loaded_names({str("-MAT")}), (Names{"a", "bc", "x1", "xy", "ax", "b"}));
    // Names given explicitly come back in the order of the request, not of the file, and a
    // repeated name keeps its first position.
    EXPECT_EQ(loaded_names({str("b"), str("a")}), (Names{"b", "a"}));
    EXPECT_EQ(loaded_names({str("b"), str("a"), str("b")}), (Names{"b", "a"}));
    // The rows of a char array are padded to equal width. The trailing blank of "a " has to be
    // dropped, or the name would not be found.
    EXPECT_EQ(loaded_names({char_rows({U'a', U' ', U'b', U'c'}, 2, 2)}), (Names{"a", "bc"}));
    EXPECT_EQ(loaded_names({Value(*make_cell_array_handles_2d({chars("a"), str("b")}, 1, 2))}), (Names{"a", "b"}));
    EXPECT_EQ(loaded_names({Value(*make_string_array({"xy", "a"}, {1, 2}))}), (Names{"xy", "a"}));
    EXPECT_EQ(loaded_names({str("-regexp"), str("^x")}), (Names{"x1", "xy"}));
    // Patterns search anywhere in the name, so "x" also finds "ax", while "^x" above does not.
    // Matches come in file order.
    EXPECT_EQ(loaded_names({str("-regexp"), str("x")}), (Names{"x1", "xy", "ax"}));
    // A pattern without matches is accepted when explicit names already select something. With
    // patterns alone it is an error, as LoadErrors checks.
    EXPECT_EQ(loaded_names({str("a"), str("-regexp"), str("^q")}), (Names{"a"}));
    // Explicit names come first and the matches follow. "ax" matches "^a" too but is not listed
    // twice, so only "a" is added.
    EXPECT_EQ(loaded_names({str("ax"), str("-regexp"), str("^a"), str("-mat")}), (Names{"ax", "a"}));
    // Even a single variable comes back wrapped in a struct, not as the bare value.
    EXPECT_EQ(*load({str("bc")}), structure({{"bc", Value(2.0)}}));
    EXPECT_TRUE(call("load", {str(path("f"))})) << "the extension .mat is added";
}

TEST_F(LoadSave, LoadErrors) {
    auto check = [&](std::initializer_list<Value> rest, const std::string& message, const std::string& identifier) {
        EXPECT_EQ(failure_of(load(rest)), (Failure{message, identifier})) << message;
    };
    check({str("-ascii")}, "load: unsupported option '-ascii'", "Marvex:load:InvalidOption");
    check({str("-regexp")}, "load: '-regexp' requires at least one pattern", "Marvex:load:InvalidOption");
    // An option after '-regexp' ends the pattern list instead of being read as a pattern, so this
    // is the same error as giving nothing.
    check({str("-regexp"), str("-mat")}, "load: '-regexp' requires at least one pattern", "Marvex:load:InvalidOption");
    check({str("-regexp"), Value(*make_cell_array_handles_2d({}, 0, 0))},
          "load: '-regexp' requires non-empty pattern strings", "Marvex:load:InvalidOption");
    check({Value(*make_cell_array_handles_2d({chars("a"), Value(1.0)}, 1, 2))},
          "load: cell arrays used for variable selection must contain string scalars", "Marvex:load:InvalidArgument");
    check({Value(1.0)},
          "load: variable names must be strings, character arrays, string arrays, or cell arrays of strings",
          "Marvex:load:InvalidArgument");
    // The second row is blank and trims to an empty name, which is looked up like any other and
    // not found.
    check({char_rows({U'a', U' '}, 2, 1)}, "load: variable '' was not found in the file", "Marvex:load:Selection");
    check({str("zz")}, "load: variable 'zz' was not found in the file", "Marvex:load:Selection");
    check({str("-regexp"), str("^q")}, "load: no variables matched '-regexp' patterns", "Marvex:load:Selection");

    // Both the file and the pattern are bad. Getting the pattern's error shows that patterns are
    // compiled before the file is opened. Only the start of the message is compared, as the rest
    // is the reason appended after it.
    BuiltinResult bad_pattern = call("load", {str(path("missing.mat")), str("-regexp"), str("(")});
    ASSERT_FALSE(bad_pattern);
    EXPECT_EQ(bad_pattern.error().message.rfind("load: invalid regular expression '(': ", 0), 0u)
        << "before the file opens";
    EXPECT_EQ(failure_of(call("load", {Value(5.0)})),
              (Failure{"load: filename must be a character vector or string scalar", "Marvex:load:Filename"}));
    // The name in the message carries the added extension, so the error shows the path that was
    // really tried.
    BuiltinResult missing = call("load", {str(path("missing"))});
    EXPECT_EQ(missing.error().message.rfind("load: failed to open '" + path("missing.mat") + "': ", 0), 0u);
    EXPECT_EQ(missing.error().identifier, "Marvex:load:Io");
    EXPECT_EQ(failure_of(call("load", {str(path("f.mat"))}, 2)),
              (Failure{"load supports at most one output argument", "Marvex:load:OutputCount"}));
}

// Sets an environment variable for the test's lifetime.
class Env {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; a string literal
    // does. The value may be a temporary, because setenv copies it.
    Env(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    // Removes the variable rather than restoring an earlier value, so nothing set before the test
    // survives it.
    ~Env() { ::unsetenv(name_); }

private:
    const char* name_;
};

TEST_F(LoadSave, DefaultPaths) {
    {
        Env env("MARVEX_LOAD_DEFAULT_PATH", path("f.mat"));
        EXPECT_EQ(field_names(*call("load", {})).size(), 6u);
        // With an option as the first argument there is no filename, and the default path still
        // applies.
        EXPECT_EQ(field_names(*call("load", {str("-regexp"), str("^b")})), (Names{"bc", "b"}));
    }
    FakeWorkspace ws({{"k", Value(7.0)}});
    {
        Env env("MARVEX_SAVE_DEFAULT_PATH", path("default.mat"));
        // Without arguments, save writes the whole workspace to the default path.
        ASSERT_TRUE(call("save", {}));
        EXPECT_EQ(*call("load", {str(path("default.mat"))}), structure({{"k", Value(7.0)}}));
    }
}

TEST_F(LoadSave, SaveWithoutWorkspaceHooksCreatesNoFile) {
    const std::string target = path("out.mat");
    // A single named variable is looked up and reported as not found, whereas saving everything or
    // by pattern needs the list of variables and reports the workspace itself as unavailable.
    EXPECT_EQ(failure_of(call("save", {str(target), str("a")})),
              (Failure{"save: variable 'a' was not found in the workspace", "Marvex:save:Selection"}));
    EXPECT_EQ(failure_of(call("save", {str(target)})),
              (Failure{"save: workspace state unavailable", "Marvex:save:Workspace"}));
    EXPECT_EQ(failure_of(call("save", {str(target), str("-regexp"), str("x")})),
              (Failure{"save: workspace state unavailable", "Marvex:save:Workspace"}));
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(LoadSave, SaveArgumentErrors) {
    FakeWorkspace ws({{"a", Value(1.0)}, {"s", structure({{"p", Value(1.0)}})}, {"f", Value(FunctionHandle{"sin"})}});
    // A file of just the 128-byte header, which most of the failing calls below name as their
    // target. Its size is checked at the end to show that none of them wrote to it.
    write_file(dir_ / "keep.mat", header());
    const std::string keep = path("keep.mat");
    const std::string opt = "Marvex:save:InvalidOption";
    const std::string arg = "Marvex:save:InvalidArgument";
    const std::string sel = "Marvex:save:Selection";
    // An empty message stands for the failed open, where only the start of the text and the
    // identifier are compared. In the other cases the message must match in full.
    auto check = [&](std::initializer_list<Value> args, const std::string& message, const std::string& identifier) {
        Failure f = failure_of(call("save", args));
        if (message.empty()) {
            EXPECT_EQ(f.message.rfind("save: failed to open '" + path("no/such/dir/x.mat") + "': ", 0), 0u)
                << f.message;
            EXPECT_EQ(f.identifier, identifier);
        } else {
            EXPECT_EQ(f, (Failure{message, identifier})) << message;
        }
    };
    // A leading dash makes the first argument an option, even when it looks like a filename.
    check({str("-data.mat")}, "save: unsupported option '-data.mat'", opt);
    check({str(keep), str("-APPEND")}, "save: -append is not supported yet", "Marvex:save:Unsupported");
    // The unknown option is reported although '-append' comes first, so the arguments are parsed
    // to the end before '-append' is refused. The message shows the option in lower case.
    check({str(keep), str("-append"), str("-Bogus")}, "save: unsupported option '-bogus'", opt);
    check({str(keep), str("-struct")}, "save: '-struct' requires a struct variable name", opt);
    check({str(keep), str("-struct"), Value(*make_string_array({"s", "t"}, {1, 2}))},
          "save: '-struct' requires a single struct variable name", opt);
    check({str(keep), str("-struct"), Value(*make_string_array({}, {0, 0}))},
          "save: '-struct' requires a single struct variable name", opt);
    // The argument right after '-struct' is taken as the variable name even when it starts with a
    // dash.
    check({str(keep), str("-struct"), str("-x")}, "save: variable '-x' was not found in the workspace", sel);
    check({str(keep), str("-struct"), str("a")}, "save: variable 'a' is not a struct", sel);
    check({str(keep), str("-struct"), str("s"), str("q")}, "save: struct 's' does not have a field named 'q'", sel);
    check({str(keep), str("-regexp")}, "save: '-regexp' requires at least one pattern", opt);
    check({str(keep), str("-regexp"), str("-struct"), str("s")}, "save: '-regexp' requires at least one pattern", opt);
    check({str(keep), str("-regexp"), Value(*make_cell_array_handles_2d({}, 0, 0))},
          "save: '-regexp' requires pattern strings or character rows", opt);
    check({str(keep), str("-regexp"), str("^q")}, "save: no variables matched '-regexp' patterns", sel);
    check({str(keep), char_rows({U' ', U' '}, 2, 1)},
          "save: character arrays used for variable names must contain non-empty rows", arg);
    check({str(keep), Value(*make_cell_array_handles_2d({Value(1.0)}, 1, 1))},
          "save: cell arrays must contain string scalars when specifying variable names", arg);
    check({str(keep), Value(1.0)},
          "save: variable names must be strings, character arrays, string arrays, or cell arrays of strings", arg);
    // The empty cell adds no field names but ends the field list, so 'q' is then looked up as a
    // workspace variable. Without the cell, as in the earlier check, 'q' is a missing field of
    // 's'.
    check({str(keep), str("-struct"), str("s"), Value(*make_cell_array_handles_2d({}, 0, 0)), str("q")},
          "save: variable 'q' was not found in the workspace", sel);
    check({str(keep), str("f")}, "save: value of type 'FunctionHandle(\"sin\")' is not supported",
          "Marvex:save:Unsupported");
    check({Value(1.0), str("a")}, "save: filename must be a character vector or string scalar", "Marvex:save:Filename");
    check({str(path("no/such/dir/x.mat")), str("a")}, "", "Marvex:save:Io");
    EXPECT_EQ(marvex_filesystem::test_support::slurp(dir_ / "keep.mat").size(), 128u)
        << "failures leave the file alone";
    BuiltinResult bad = call("save", {str(keep), str("-regexp"), str("(")});
    EXPECT_EQ(bad.error().message.rfind("save: invalid regular expression '(': ", 0), 0u);
}

TEST_F(LoadSave, SavedFilesLoadBack) {
    // The fields are inserted in alphabetical order, which is also the order in which the
    // conversion writes them.
    StructValue s = make_struct_value();
    s.insert("p", Value(1.0));
    s.insert("q", chars("text"));
    s.insert("r", structure({}));
    const Value values[] = {
        Value(2.5),
        Value::complex(1, -2),
        Value(true),
        chars("h\xC3\xA9llo"),
        char_rows({U'a', U'b', U'c', U'd', U'e', U'f'}, 2, 3),
        tensor({1, 2, 3, 4, 5, 6}, {2, 3}),
        tensor({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}),
        tensor({}, {0, 3}),
        Value(*make_complex_tensor({{1, 2}, {3, 4}}, {2, 1})),
        Value(*make_logical_array({1, 0, 1, 1}, {2, 2})),
        Value(*make_string_array({"a", "bb", "c", "d"}, {2, 2})),
        Value(*make_cell_array_handles_2d({Value(1.0), chars("ab"), tensor({1, 2}, {1, 2}), Value(s)}, 2, 2)),
        Value(s),
    };
    // The list holds 'v0' twice, first with 2.5 and finally with 99, to check how save treats a
    // repeated name.
    builtins::common::WorkspaceVariables vars{{"p", Value(5.0)}};
    for (size_t k = 0; k < std::size(values); ++k) vars.emplace_back("v" + std::to_string(k), values[k]);
    vars.emplace_back("v0", Value(99.0));
    FakeWorkspace ws(vars);
    const std::string target = path("all");
    // The target has no extension, so save has to add .mat for the load below to find the file.
    // The call asks for two outputs and must give 0.
    ASSERT_EQ(*call("save", {str(target)}, 2), Value(0.0));
    const Value back = *call("load", {str(target + ".mat")});
    Names expected{"p"};
    for (size_t k = 1; k < std::size(values); ++k) expected.push_back("v" + std::to_string(k));
    expected.push_back("v0");
    EXPECT_EQ(field_names(back), expected) << "each name once, at its last position";
    EXPECT_EQ(*back.as<StructValue>().fields.find("v0"), Value(99.0));
    // Starts at 1 because v0 was replaced by the later 99. The string array v10 travels as a cell
    // of char rows and must still compare equal to what was saved.
    for (size_t k = 1; k < std::size(values); ++k) {
        EXPECT_EQ(*back.as<StructValue>().fields.find("v" + std::to_string(k)), values[k]) << k;
    }

    // v12 is the struct s, so '-struct' writes its fields q and p as variables of their own, in
    // the order asked for. The pattern then adds v10 and v11 from the workspace.
    ASSERT_TRUE(call("save", {str(path("sel.mat")), str("v2"), str("-struct"), str("v12"), str("q"), str("p"),
                              str("-regexp"), str("^v1[01]$")}));
    EXPECT_EQ(field_names(*call("load", {str(path("sel.mat"))})), (Names{"v2", "q", "p", "v10", "v11"}));
    // The name p is selected twice, first as the workspace variable with 5 and then as the
    // struct's field with 1. The later selection wins.
    ASSERT_TRUE(call("save", {str(path("x.mat")), str("p"), str("-struct"), str("v12"), str("p")}));
    EXPECT_EQ(*call("load", {str(path("x.mat"))}), structure({{"p", Value(1.0)}})) << "the field's value, once";
}

}  // namespace
}  // namespace marvex_runtime::testing
