// The MAT-file reader through load on real files: element forms, classes, conversions and the
// exact errors of short, truncated and malformed files.
#include "marvex/marvex-runtime/builtins/common/mat_file_variables.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

using marvex_filesystem::test_support::TempDir;

// Checks the MAT-file reader from the outside: bytes are put together by hand, written to a file
// in a temporary folder and read back by calling the load builtin. One test compares the loaded
// values for the array classes, one covers element forms and variable names, and one pins the
// exact message and identifier of each failure. The last test reads a file through who and whos
// instead. The fixture's helpers build on each other, from raw result to loaded struct to the
// single variable x.
class MatReader : public ::testing::Test {
protected:
    // Returns the raw result so that failures can be examined. Each call uses the same file name,
    // so only the latest bytes matter.
    BuiltinResult load_bytes(const Bytes& bytes) {
        write_file(dir_ / "f.mat", bytes);
        return call("load", {str((dir_ / "f.mat").string())});
    }
    Value loaded(const Bytes& bytes) {
        BuiltinResult r = load_bytes(bytes);
        EXPECT_TRUE(r) << r.error().message;
        // The failure is recorded above, and an empty value lets the test carry on with its other
        // cases.
        return r ? *r : Value();
    }
    // The one variable x of a file holding `array_body` under that name.
    Value x_of(const Bytes& array_body) {
        Value s = loaded(cat({header(), matrix(array_body)}));
        const Value* x = s.as<StructValue>().fields.find("x");
        // EXPECT, not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(x);
        return x ? *x : Value();
    }
    TempDir dir_;
};

// Each case gives the class word, dimensions, name and data elements of one array, and the value
// load must make of it.
TEST_F(MatReader, ClassesAndConversions) {
    // e0 to e3 are unnamed 1-by-1 doubles holding 0 to 3, used as contents of cells and structs.
    const Bytes e0 = matrix(body(6, {1, 1}, "", {element(9, f64s({0}))}));
    const Bytes e1 = matrix(body(6, {1, 1}, "", {element(9, f64s({1}))}));
    const Bytes e2 = matrix(body(6, {1, 1}, "", {element(9, f64s({2}))}));
    const Bytes e3 = matrix(body(6, {1, 1}, "", {element(9, f64s({3}))}));
    const Bytes ab = matrix(body(4, {1, 2}, "", {element(4, u16s(u"ab"))}));
    // The explicit length of 2 keeps the zero unit, which a plain literal would lose. The cell
    // case below expects it to be trimmed, leaving "c".
    const Bytes c_nul = matrix(body(4, {1, 2}, "", {element(4, u16s(std::u16string(u"c\0", 2)))}));
    auto check = [&](std::string_view what, const Bytes& body, const Value& expected) {
        EXPECT_EQ(x_of(body), expected) << what;
    };
    check("1x1 double", body(6, {1, 1}, "x", {element(9, f64s({2.5}))}), Value(2.5));
    check("1x3 double", body(6, {1, 3}, "x", {element(9, f64s({1, 2, 3}))}), tensor({1, 2, 3}, {1, 3}));
    // No elements and no data bytes is a valid array, not a missing component.
    check("0x0 double", body(6, {0, 0}, "x", {element(9, {})}), tensor({}, {0, 0}));
    // A single dimension stays as it is and is not widened to two.
    check("one dimension", body(6, {2}, "x", {element(9, f64s({1, 2}))}), tensor({1, 2}, {2}));
    check("complex 0x0806", body(0x0806, {1, 1}, "x", {element(9, f64s({1})), element(9, f64s({2}))}),
          Value::complex(1, 2));
    // All real parts come first, then all imaginary ones: 1, 3 and 2, 4 pair up as 1+2i and 3+4i.
    check("complex matrix", body(0x0806, {1, 2}, "x", {element(9, f64s({1, 3})), element(9, f64s({2, 4}))}),
          Value(*make_complex_tensor({{1, 2}, {3, 4}}, {1, 2})));
    // 0x0400 is neither the logical nor the complex flag, so class 6 stays a plain double.
    check("global bit ignored", body(0x0406, {1, 1}, "x", {element(9, f64s({7}))}), Value(7.0));
    check("1x1 logical", body(0x0209, {1, 1}, "x", {element(2, {1})}), Value(true));
    // Class 9 is logical even without the flag, and the stored byte 2 comes out as 1.
    check("class 9 without the bit", body(9, {1, 2}, "x", {element(2, {0, 2})}),
          Value(*make_logical_array({0, 1}, {1, 2})));
    // The flag alone makes class 6 logical, and its data must then be bytes, not doubles.
    check("class 6 with the bit", body(0x0206, {1, 1}, "x", {element(2, {0})}), Value(false));
    // Stored by columns: "ad", "be", "cf" read across give the rows "abc" and "def".
    check("2x3 char", body(4, {2, 3}, "x", {element(4, u16s(u"adbecf"))}),
          char_rows({U'a', U'b', U'c', U'd', U'e', U'f'}, 2, 3));
    // In character data a lone surrogate becomes U+FFFD, unlike in names, where it is dropped.
    check("surrogate unit", body(4, {1, 2}, "x", {element(4, u16s(u"a\xD800"))}), char_rows({U'a', U'\uFFFD'}, 1, 2));
    // A cell holding nothing but character rows loads as a string array, and so does the empty
    // cell below.
    check("cell of char rows", body(1, {1, 2}, "x", {ab, c_nul}), Value(*make_string_array({"ab", "c"}, {1, 2})));
    check("0x0 cell", body(1, {0, 0}, "x", {}), Value(*make_string_array({}, {0, 0})));
    // One number among the text is enough to keep it a cell array.
    check("mixed cell", body(1, {1, 2}, "x", {ab, e1}),
          Value(*make_cell_array_handles_2d({chars("ab"), Value(1.0)}, 1, 2)));
    // The file lists 0, 1, 2, 3 down the columns. The expected handles are listed by rows, hence
    // 0, 2, 1, 3.
    check("2x2 cell, column-major", body(1, {2, 2}, "x", {e0, e1, e2, e3}),
          Value(*make_cell_array_handles_2d({Value(0.0), Value(2.0), Value(1.0), Value(3.0)}, 2, 2)));
    // Slots of 3 bytes: "a" is filled up with zeros, while "bcd" fills its slot and has no
    // terminator.
    check("struct",
          body(2, {1, 1}, "x", {element(5, u32s({3})), element(1, text_bytes(std::string("a\0\0bcd", 6))), e1, e2}),
          structure({{"a", Value(1.0)}, {"bcd", Value(2.0)}}));
    // Slots of 1 byte cut "aa" into two fields named "a"; the later value, 2, wins.
    check("struct with a name twice",
          body(2, {1, 1}, "x", {element(5, u32s({1})), element(2, text_bytes("aa")), e1, e2}),
          structure({{"a", Value(2.0)}}));
    // An empty name table divides evenly into no slots, so no field matrices are expected.
    check("struct without fields", body(2, {1, 1}, "x", {element(5, u32s({1})), element(1, {})}), structure({}));
    // A second data element after the one the class needs is ignored.
    check("data after the class data", body(6, {1, 1}, "x", {element(9, f64s({4})), element(9, f64s({5}))}),
          Value(4.0));
}

// Mixes long, compact and compressed elements in one file, then checks which variables come out
// and under what names.
TEST_F(MatReader, ElementFormsAndNames) {
    const Bytes a = variable(Value(1.0), "a");
    const Bytes b = variable(Value(2.0), "b");
    // A compact name (type 1, 1 byte), a 16-bit name, a name of invalid UTF-8.
    const Bytes compact_name = matrix(
        cat({element(6, u32s({6, 0})), element(5, u32s({1, 1})), compact(1, text_bytes("c")), element(9, f64s({3}))}));
    // Five units are given: the surrogate is dropped and the zero ends the name before the z,
    // leaving d and U+00E9.
    const Bytes wide_name =
        matrix(cat({element(6, u32s({6, 0})), element(5, u32s({1, 1})),
                    element(4, u16s(std::u16string(u"d\xD800\x00e9\0z", 5))), element(9, f64s({4}))}));
    // The byte FF is not valid UTF-8, so the variable is kept under the empty name.
    const Bytes bad_name = matrix(body(6, {1, 1}, "\xFF", {element(9, f64s({5}))}));
    // Types 3 and 7 are unknown to the reader and must be passed over without losing its place.
    // The three zero bytes at the end are too short for a tag and end the file quietly.
    const Value s = loaded(cat({header(),
                                a,
                                element(3, text_bytes("skipped")),
                                compact(7, {1, 2}),
                                compressed(b),
                                compact_name,
                                wide_name,
                                bad_name,
                                {0, 0, 0}}));
    EXPECT_EQ(field_names(s), (std::vector<std::string>{"a", "b", "c", "d\xC3\xA9", ""}));
    EXPECT_EQ(
        s, structure(
               {{"a", Value(1.0)}, {"b", Value(2.0)}, {"c", Value(3.0)}, {"d\xC3\xA9", Value(4.0)}, {"", Value(5.0)}}));

    // A header with nothing after it is a valid file without variables.
    EXPECT_EQ(loaded(header()), structure({}));
    // A variable stored twice gives one field with the later value.
    EXPECT_EQ(loaded(cat({header(), a, variable(Value(9.0), "a")})), structure({{"a", Value(9.0)}}));
    // One compressed element may hold several matrices, and each becomes a variable.
    EXPECT_EQ(loaded(cat({header(), compressed(cat({a, b}))})), structure({{"a", Value(1.0)}, {"b", Value(2.0)}}));
}

// The cases follow the order of the reader's checks, so each input is well formed up to the point
// where it should fail.
TEST_F(MatReader, FailuresNameWhatIsWrong) {
    const std::string io = "Marvex:load:Io";
    const std::string bad = "Marvex:load:InvalidArgument";
    const Bytes one = variable(Value(1.0), "x");
    // Joins raw sub-elements into one matrix, so a case can leave a part out or give it the wrong
    // type.
    auto with = [](std::initializer_list<Bytes> array_body) { return cat({header(), matrix(cat(array_body))}); };
    const Bytes flags = element(6, u32s({6, 0}));
    const Bytes dims = element(5, u32s({1, 1}));
    const Bytes name = element(1, text_bytes("x"));
    Bytes deep = body(6, {1, 1}, "", {element(9, f64s({1}))});
    // 600 cells around one double make 601 arrays, more than the limit of 512 nested levels.
    for (int k = 0; k < 600; ++k) deep = body(1, {1, 1}, "", {matrix(deep)});
    Bytes corrupt = compressed(one);
    // Offset 8 is the first byte after the 8-byte tag.
    corrupt[8] ^= 0xFF;  // the zlib header
    Bytes cut = compressed(one);
    cut.resize(cut.size() - 8);
    // Sets the element's length to match the shortened data, so the failure comes from inflating
    // and not from reading the element body. Only the low byte of the length is written, which is
    // enough while the length is below 256.
    cut[4] = static_cast<uint8_t>(cut.size() - 8);

    auto check = [&](std::string_view what, const Bytes& bytes, const std::string& message,
                     const std::string& identifier) {
        BuiltinResult r = load_bytes(bytes);
        // ASSERT leaves only this lambda, so the cases after a failed one still run.
        ASSERT_FALSE(r) << what;
        EXPECT_EQ(failure_of(r), (Failure{message, identifier})) << what;
        EXPECT_EQ(r.error().context.builtin, "load") << what;
        // Read errors carry the bare detail as their cause; format errors are built without one.
        if (identifier == io) {
            ASSERT_TRUE(r.error().cause()) << what;
            EXPECT_EQ(r.error().cause()->display(), "failed to fill whole buffer");
        }
    };
    // Shorter than the 128-byte header.
    check("100 bytes", Bytes(100, 0), "load: failed to read MAT-file header: failed to fill whole buffer", io);
    check("big-endian", header('M', 'I'), "load: file is not a MATLAB Level-5 MAT-file", bad);
    // Long enough for a header, but bytes 126 and 127 are not "IM".
    check("text", Bytes(200, 'a'), "load: file is not a MATLAB Level-5 MAT-file", bad);
    // The tag promises 100 bytes and 8 follow.
    check("count past the end", cat({header(), u32s({14, 100}), Bytes(8, 0)}),
          "load: failed to read MAT element body: failed to fill whole buffer", io);
    // Almost 4 GiB is claimed with nothing behind it, so read_body takes its growing path and must
    // fail on the first piece.
    check("huge count", cat({header(), u32s({14, 0xFFFFFFF0})}),
          "load: failed to read MAT element body: failed to fill whole buffer", io);
    // 5 bytes of data need 3 of padding, and the file stops before them, although the element's
    // type would have been ignored.
    check("missing padding", cat({header(), u32s({3, 5}), Bytes(5, 0)}),
          "load: failed to read MAT padding: failed to fill whole buffer", io);
    check("tag without count", cat({header(), u32s({14})}),
          "load: failed to read MAT element length: failed to fill whole buffer", io);
    // The compact tag says type 1 with 4 bytes, but the 4-byte slot is not there.
    check("compact without slot", cat({header(), u32s({0x00040001})}),
          "load: failed to read compact MAT element: failed to fill whole buffer", io);
    check("empty body", cat({header(), element(14, {})}), "load: matrix element missing array flags", bad);
    check("short flags", with({element(6, u32s({6}))}), "load: invalid array flags block", bad);
    // The class is checked before the dimensions are read, so nothing needs to follow the flags.
    check("class 3", with({element(6, u32s({3, 0}))}), "load: unsupported MATLAB class", bad);
    check("class 10", with({element(6, u32s({10, 0})), dims, name}), "load: unsupported MATLAB class", bad);
    check("no dims", with({flags}), "load: matrix element missing dimensions", bad);
    check("dims as uint32", with({flags, element(6, u32s({1, 1}))}), "load: dimension block must use MI_INT32", bad);
    check("dims of 6 bytes", with({flags, element(5, Bytes(6, 1))}), "load: malformed dimension block", bad);
    // 0xFFFFFFFF reads as -1.
    check("negative dims", with({flags, element(5, u32s({1, 0xFFFFFFFF}))}),
          "load: negative dimensions are not supported", bad);
    check("ends after dims", with({flags, dims}), "load: matrix element missing name", bad);
    check("name as double", with({flags, dims, element(9, f64s({1}))}), "load: unsupported array name encoding", bad);
    check("no real part", with({flags, dims, name}), "load: numeric array missing real component", bad);
    check("real part as uint8", with({flags, dims, name, element(2, {1})}),
          "load: numeric data must be stored as MI_DOUBLE", bad);
    check("no imaginary part", with({element(6, u32s({0x806, 0})), dims, name, element(9, f64s({1}))}),
          "load: numeric array missing imaginary component", bad);
    check("imaginary part as int8",
          with({element(6, u32s({0x806, 0})), dims, name, element(9, f64s({1})), element(1, {1})}),
          "load: imaginary component must be MI_DOUBLE", bad);
    // Both parts are whole doubles, so parsing accepts them; the differing lengths, 2 and 1, are
    // caught only when the array is converted.
    check("mismatched parts",
          with({element(6, u32s({0x806, 0})), element(5, u32s({1, 2})), name, element(9, f64s({1, 2})),
                element(9, f64s({1}))}),
          "load: complex data has mismatched real/imag parts", bad);
    check("logical without data", with({element(6, u32s({9, 0})), dims, name}),
          "load: logical array missing data block", bad);
    check("logical as double", with({element(6, u32s({0x206, 0})), dims, name, element(9, f64s({1}))}),
          "load: logical arrays must be stored as MI_UINT8", bad);
    // Two bytes for a 1-by-1 array also pass the parser and fail in the conversion.
    check("logical length", with({element(6, u32s({9, 0})), dims, name, element(2, {1, 1})}),
          "load: logical data length mismatch", bad);
    check("char without data", with({element(6, u32s({4, 0})), dims, name}), "load: character array missing data block",
          bad);
    check("char as uint8", with({element(6, u32s({4, 0})), dims, name, element(2, {1})}),
          "load: character data must be stored as MI_UINT16", bad);
    // Three bytes cannot be split into 16-bit units.
    check("odd char data", with({element(6, u32s({4, 0})), dims, name, element(4, {1, 0, 2})}),
          "load: malformed character data", bad);
    // 2 by 3 asks for 6 values and 5 are stored; the shape error must arrive with load's prefix
    // and identifier.
    check("tensor length", with({flags, element(5, u32s({2, 3})), name, element(9, f64s({1, 2, 3, 4, 5}))}),
          "load: Tensor data length 5 doesn't match shape [2, 3] (6 elements)", bad);
    // The dimensions ask for two elements and the body has one.
    check("cell missing element", with({element(6, u32s({1, 0})), element(5, u32s({1, 2})), name, one}),
          "load: cell element missing matrix payload", bad);
    check("cell element not a matrix", with({element(6, u32s({1, 0})), dims, name, element(9, f64s({1}))}),
          "load: cell elements must be matrices", bad);
    // 1 by 1 by 1 needs one element and has it, so the parser is satisfied and the conversion
    // refuses the third dimension.
    check("3-D cell", with({element(6, u32s({1, 0})), element(5, u32s({1, 1, 1})), name, one}),
          "load: cell arrays with more than two dimensions are not supported yet", bad);
    // The size is refused before any field data is read, so the body can stop after the name.
    check("struct array", with({element(6, u32s({2, 0})), element(5, u32s({1, 2})), name}),
          "load: struct arrays are not supported yet", bad);
    check("struct without length", with({element(6, u32s({2, 0})), dims, name}),
          "load: struct missing maximum field length specifier", bad);
    // The length must be exactly one 32-bit number; two are refused.
    check("struct length as 8 bytes", with({element(6, u32s({2, 0})), dims, name, element(5, u32s({1, 1}))}),
          "load: struct field length must be MI_INT32", bad);
    check("struct length 0", with({element(6, u32s({2, 0})), dims, name, element(5, u32s({0}))}),
          "load: struct field length must be positive", bad);
    check("struct without names", with({element(6, u32s({2, 0})), dims, name, element(5, u32s({2}))}),
          "load: struct missing field name table", bad);
    check("struct names as uint16", with({element(6, u32s({2, 0})), dims, name, element(5, u32s({2})), element(4, {})}),
          "load: struct field names must be stored as MI_INT8/MI_UINT8", bad);
    // 3 bytes do not divide into slots of 2.
    check("struct names of 3 bytes",
          with({element(6, u32s({2, 0})), dims, name, element(5, u32s({2})), element(1, {1, 2, 3})}),
          "load: malformed struct field name table", bad);
    // The table names one field, but no matrix follows it.
    check("struct field missing",
          with({element(6, u32s({2, 0})), dims, name, element(5, u32s({1})), element(1, text_bytes("a"))}),
          "load: struct field missing matrix payload", bad);
    check("struct field not a matrix",
          with({element(6, u32s({2, 0})), dims, name, element(5, u32s({1})), element(1, text_bytes("a")),
                element(9, f64s({1}))}),
          "load: struct fields must be matrices", bad);
    check("nested 601 deep", cat({header(), matrix(deep)}),
          "load: arrays nested deeper than 512 levels are not supported", bad);
    // The end of the message is zlib's own text, so it depends on zlib's wording.
    check("corrupt compressed data", cat({header(), corrupt}),
          "load: invalid compressed MAT element: incorrect header check", bad);
    check("compressed data cut short", cat({header(), cut}),
          "load: invalid compressed MAT element: compressed data ends early", bad);
}

// who and whos list a real file through the same reader; its errors speak as the caller.
TEST_F(MatReader, WhoAndWhosListAFilesVariables) {
    // The variables are stored as zeta, then alpha, so a sorted listing differs from file order.
    write_file(dir_ / "vars.mat",
               cat({header(), variable(tensor({1, 2, 3}, {1, 3}), "zeta"), variable(Value(true), "alpha")}));
    // The path has no extension here; the file is found because ".mat" is added.
    const std::string path = (dir_ / "vars").string();
    BuiltinResult names = call("who", {str("-file"), str(path)}, 1);
    ASSERT_TRUE(names) << names.error().message;
    // Names come back sorted, as a column of 2 rows.
    EXPECT_EQ(*names, Value(*make_cell_array_handles_2d({str("alpha"), str("zeta")}, 2, 1)));
    BuiltinResult records = call("whos", {str("-file"), str(path)}, 1);
    // Only success is checked for whos; the content of its records is not compared.
    ASSERT_TRUE(records) << records.error().message;

    BuiltinResult missing = call("whos", {str("-file"), str((dir_ / "gone.mat").string())}, 1);
    ASSERT_FALSE(missing);
    // Compares only the start of the message, because the text after it comes from the failed open
    // and varies with the platform.
    EXPECT_EQ(missing.error().message.rfind("whos: failed to open '" + (dir_ / "gone.mat").string() + "': ", 0), 0u)
        << missing.error().message;
    // The identifier stays load's, while the message prefix and the builtin name are those of
    // whos.
    EXPECT_EQ(missing.error().identifier, "Marvex:load:Io");
    EXPECT_EQ(missing.error().context.builtin, "whos");
}

}  // namespace
}  // namespace marvex_runtime::testing
