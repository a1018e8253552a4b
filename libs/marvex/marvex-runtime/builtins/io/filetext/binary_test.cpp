// fread and fwrite by name: the exact bytes written and the values read for every precision in both
// byte orders, sizes, skips, prototypes and the argument errors.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/io/filetext/filetext_test_support.hpp"

namespace marvex_runtime::testing::filetext {
namespace {

// fwrite(fid, data, args...) on a new file, the bytes it left there, then fread of them back.
struct Written {
    // Taken after the identifier is closed, on failed calls as well, so a test can also check what
    // a refused write left behind.
    std::string bytes;
    // Stays at -1 for a failed call, which keeps a failure apart from a successful write of zero
    // elements.
    double count = -1;
    // Empty on success, otherwise the error message, so comparing it with "" is the success check.
    std::string failure;
};

// Deletes the file left by the previous row, so no old bytes can mix into the result. The
// arguments go to fwrite in the order identifier, data, then whatever args holds. machinefmt
// belongs to the open and not to the write, which lets a test check the format stored with the
// identifier separately from one passed to fwrite.
Written write_new(const TempDir& dir, std::string_view data, std::string_view args, std::string_view machinefmt = "") {
    const Path p = dir / "w.bin";
    std::filesystem::remove(p);
    const double fid = open_file(p, "w+", machinefmt);
    std::vector<Value> all{Value(fid), value_of(data)};
    // The temporary list lives for the whole loop, so its elements can be moved out instead of
    // copied.
    for (Value& v : values_of(args)) all.push_back(std::move(v));
    auto r = call("fwrite", std::move(all));
    // Closed before either return, because both of them read the file back by path.
    close_file(fid);
    if (!r) return {slurp(p), -1, r.error().message};
    // at(0) throws if fwrite gives back no number, instead of reading past an empty vector.
    return {slurp(p), numbers(*r).at(0), ""};
}

struct PrecisionRow {
    const char* precision;
    const char* values;       // written and read back (exact for this type)
    std::vector<int> little;  // the bytes of the first value, little-endian
};

// Each row is written once per byte order and read back twice. Checking raw bytes as well as the
// values matters: a writer and reader that both swapped bytes wrongly would still agree with each
// other.
TEST(BinaryIo, EveryPrecisionInBothByteOrders) {
    TempDir dir;
    // The values sit at the limits of each type but are exact as doubles. For example
    // 72623859790383104 is 0x0102030405060800, giving the little-endian bytes 0, 8, 6, 5, 4, 3, 2,
    // 1, and 18446744073709549568 is 2^64 - 2048, the largest double below 2^64.
    const PrecisionRow rows[] = {
        {"uint8", "[200 0 255]", {200}},
        {"int8", "[-3 127 -128]", {0xFD}},
        {"uint16", "[258 0 65535]", {0x02, 0x01}},
        {"int16", "[-2 32767 -32768]", {0xFE, 0xFF}},
        {"uint32", "[16909060 4294967295]", {0x04, 0x03, 0x02, 0x01}},
        {"int32", "[-16909060 2147483647]", {0xFC, 0xFC, 0xFD, 0xFE}},
        {"uint64", "[72623859790383104 18446744073709549568]", {0, 8, 6, 5, 4, 3, 2, 1}},
        {"int64", "[-2 -9223372036854775808]", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"single", "[1.5 -Inf 0.1171875]", {0, 0, 0xC0, 0x3F}},
        {"double", "[1.5 -0 1e300]", {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
    };
    for (const PrecisionRow& row : rows) {
        // "native" is compared with the little-endian bytes, so this test expects a little-endian
        // host.
        for (const char* order : {"ieee-le", "ieee-be", "native"}) {
            // Builds, for instance, 'uint16', 0, 'ieee-be': precision, a skip of zero, then the
            // machine format.
            const std::string args = std::string("'") + row.precision + "', 0, '" + order + "'";
            Written w = write_new(dir, row.values, args);
            ASSERT_EQ(w.failure, "") << row.precision << " " << order;
            // Only the first element is compared byte by byte; the later ones are covered by the
            // size check and by reading back.
            std::string first(w.bytes.substr(0, row.little.size()));
            std::string expected;
            // The cast keeps the bit pattern of values above 127, such as 0xFD, where char is
            // signed.
            for (int b : row.little) expected += static_cast<char>(b);
            // Reversing is enough because expected holds exactly one element: 258 as uint16 goes
            // from 02 01 to 01 02, and one-byte types stay as they are.
            if (std::string_view(order) == "ieee-be") std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(first, expected) << row.precision << " " << order;
            const Value values = value_of(row.values);
            // The count is in elements and the file size in bytes: the two uint32 values give a
            // count of 2 and 8 bytes.
            EXPECT_EQ(w.count, static_cast<double>(numbers(values).size()));
            EXPECT_EQ(w.bytes.size(), row.little.size() * numbers(values).size());
            // Read back under the file's own stored format and under an explicit one.
            const double fid = open_file(dir / "w.bin", "r", order);
            // No machine format is passed here, so the values come out right only if fread uses
            // the one given at open.
            auto stored = on_fid("fread", fid, std::string("Inf, '") + row.precision + "'");
            close_file(fid);
            const double fid2 = open_file(dir / "w.bin", "r");
            // This identifier was opened without a format, so the order has to come from the
            // argument.
            auto given = on_fid("fread", fid2, std::string("'") + row.precision + "=>double', '" + order + "'");
            close_file(fid2);
            const std::vector<double> want = numbers(values);
            for (const auto* r : {&stored, &given}) {
                // ASSERT leaves the test on failure, so the dereference below never touches a
                // failed result.
                ASSERT_TRUE(*r) << failure_of(*r);
                const std::vector<double> got = numbers(**r);
                // Must stop the test on a mismatch, since the loop indexes got by the size of
                // want.
                ASSERT_EQ(got.size(), want.size()) << row.precision << " " << order;
                for (size_t i = 0; i < want.size(); ++i) {
                    EXPECT_EQ(got[i], want[i]) << row.precision << " " << order << " " << i;
                    // -0 and 0 compare equal, so the sign needs its own check; the double row
                    // contains -0.
                    EXPECT_EQ(std::signbit(got[i]), std::signbit(want[i])) << row.precision << " " << i;
                }
                // The data was written as a row, but fread without a two-part size returns a
                // column: [200 0 255] comes back as 3 by 1.
                EXPECT_EQ(shape_of(**r), (Shape{want.size(), 1}));
            }
        }
    }
}

TEST(BinaryIo, WritingConversions) {
    TempDir dir;
    struct Row {
        const char* data;
        const char* args;
        // A std::string and not a C string, because expected bytes can include zeros, at which a C
        // string would end.
        std::string bytes;
    };
    // Integer targets round halves away from zero and then saturate: 2.5 gives 3, -2.5 gives -3
    // (0xFD), 300 gives 255 and -5 gives 0. NaN goes to the int16 limit matching its sign bit.
    // Matrices are written column by column, so [1 2; 3 4] gives 1 3 2 4. Characters are written
    // by code point: U+20AC saturates to 0xFF as uint8 but fits uint16 as AC 20.
    const Row rows[] = {
        {"'Hi'", "", "Hi"},
        {"'é'", "", bytes({0xE9})},
        {"'€'", "", bytes({0xFF})},
        {"'€'", "'uint16'", bytes({0xAC, 0x20})},
        {"[1 2; 3 4]", "", bytes({1, 3, 2, 4})},
        {"['ab'; 'cd']", "", "acbd"},
        {"[\"ab\" \"c\"]", "", "ab\nc"},
        {"true", "", bytes({1})},
        {"300", "", bytes({0xFF})},
        {"-5", "", bytes({0})},
        {"2.5", "", bytes({3})},
        {"-2.5", "'int8'", bytes({0xFD})},
        {"258", "'uint16', 'ieee-be'", bytes({1, 2})},
        {"Inf", "'int16'", bytes({0xFF, 0x7F})},
        {"-Inf", "'int16'", bytes({0x00, 0x80})},
        {"NaN", "'int16'", bytes({0xFF, 0x7F})},
        {"-NaN", "'int16'", bytes({0x00, 0x80})},
        {"1e40", "'single'", bytes({0, 0, 0x80, 0x7F})},
        {"18446744073709551616", "'uint64'", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"int8(-7)", "'int32'", bytes({0xF9, 0xFF, 0xFF, 0xFF})},
        {"[]", "", ""},
        {"\"\"", "", ""},
        {"[1 2]", "' UINT8 '", bytes({1, 2})},
        {"[1 2]", "'uint8=>uint8'", bytes({1, 2})},
        {"[1 2]", "'uint8=>char'", bytes({1, 2})},
        {"[1 2]", "'uint8', true", bytes({1, 0, 2})},
    };
    for (const Row& row : rows) {
        // Rows with empty args run fwrite with its default precision, which the expected bytes
        // show to be one byte per element.
        Written w = write_new(dir, row.data, row.args);
        EXPECT_EQ(w.failure, "") << row.data << " " << row.args;
        EXPECT_EQ(w.bytes, row.bytes) << row.data << " " << row.args;
    }
    // A file opened big-endian writes big-endian without a machine format.
    EXPECT_EQ(write_new(dir, "258", "'uint16'", "ieee-be").bytes, bytes({1, 2}));
    // Skips follow every element: the position ends past the last gap, the file at the last byte.
    const double fid = open_file(dir / "s.bin", "w+");
    // The result counts the elements only; the bytes passed over by the skip are not included.
    EXPECT_EQ(ok(on_fid("fwrite", fid, "[1 2 3], 'uint8', 2")), Value(3.0));
    // Three elements of one byte, each followed by a gap of two, put the position at 9 while the
    // file holds 7 bytes, so the end test has to accept a position beyond the end.
    auto at_end = call("feof", {Value(fid)});
    EXPECT_EQ(ok(at_end), Value(true));
    close_file(fid);
    EXPECT_EQ(slurp(dir / "s.bin"), bytes({1, 0, 0, 2, 0, 0, 3}));
    // Writing to an identifier opened for reading fails at the first write, writing nothing.
    put(dir / "r.bin", "x");
    const double ro = open_file(dir / "r.bin", "r");
    // Only the start is compared; the text inside the parentheses is left out of the check.
    EXPECT_TRUE(failure_of(on_fid("fwrite", ro, "[1 2]")).message.starts_with(
        "fwrite: file write failed: failed to write to file ("));
    close_file(ro);
    EXPECT_EQ(slurp(dir / "r.bin"), "x");
}

TEST(BinaryIo, ReadingSizesSkipsAndPrototypes) {
    TempDir dir;
    const double fid = open_with(dir, "abc.bin", "ABCDE");
    // Five bytes fill a 2 by 3 result column by column, 65 66, 67 68, 69, and the missing sixth
    // place is padded with 0.
    EXPECT_EQ(ok(on_fid("fread", fid, "[2 3], 'uint8'")), value_of("[65 67 69; 66 68 0]"));
    call("frewind", {Value(fid)});
    // With Inf the column count follows from the data: five values in two rows need three columns.
    // The character result is padded too, with character 0.
    EXPECT_EQ(ok(on_fid("fread", fid, "[2 Inf], 'uchar'")), value_of("['ACE'; char([66 68 0])]"));
    call("frewind", {Value(fid)});
    // A logical prototype turns the nonzero bytes into true instead of keeping their values.
    EXPECT_EQ(ok(on_fid("fread", fid, "'uint8', 'like', true")), value_of("logical([1; 1; 1; 1; 1])"));
    call("frewind", {Value(fid)});
    EXPECT_EQ(ok(on_fid("fread", fid, "'*char', 'LIKE', 'x'")), value_of("['A'; 'B'; 'C'; 'D'; 'E']"));
    call("frewind", {Value(fid)});
    EXPECT_EQ(ok(on_fid("fread", fid, "[2 Inf], 'uint8'")), value_of("[65 67 69; 66 68 0]"));
    call("frewind", {Value(fid)});
    // Reads A, passes over B, reads C and passes over D. The byte order makes no difference to
    // one-byte values.
    EXPECT_EQ(ok(on_fid("fread", fid, "2, 'uint8', 1, 'ieee-be'")), value_of("[65; 67]"));
    // Only E is left, which shows that the skip is also applied after the last element read.
    EXPECT_EQ(ok(on_fid("fread", fid, "'uint8'")), value_of("[69]"));
    close_file(fid);

    const double six = open_with(dir, "six.bin", "ABCDEF");
    EXPECT_EQ(ok(on_fid("fread", six, "3, 'uint8', 1")), value_of("[65; 67; 69]"));
    // The skip after E passes over F and puts the position at 6, the file size; without it the
    // position would be 5 and feof false.
    EXPECT_EQ(ok(call("feof", {Value(six)})), Value(true));
    call("frewind", {Value(six)});
    // Little-endian pairs: "AB" is 0x4241, or 16961.
    EXPECT_EQ(ok(on_fid("fread", six, "Inf, 'uint16'")), value_of("[16961; 17475; 17989]"));
    call("frewind", {Value(six)});
    // The short form 'b' selects big-endian, so the same "AB" is 0x4142, or 16706. This leaves
    // four bytes for the next read.
    EXPECT_EQ(ok(on_fid("fread", six, "1, 'int16', 'b'")), value_of("[16706]"));
    EXPECT_EQ(ok(on_fid("fread", six, "5, 2")), value_of("zeros(0, 0)"));  // skip 2: no whole double left
    close_file(six);

    const double odd = open_with(dir, "odd.bin", "abc");
    // 'a' and 'b' form 0x6261, or 25185; the single byte left over yields no element and no error.
    EXPECT_EQ(ok(on_fid("fread", odd, "'uint16'")), value_of("[25185]"));
    EXPECT_EQ(ok(call("feof", {Value(odd)})), Value(true));  // the third byte is consumed
    close_file(odd);

    const double ff = open_with(dir, "ff.bin", bytes({0xFF, 0xFE}));
    // The same two bytes are 0xFFFE big-endian, or -2, and 0xFEFF little-endian, or -257, which
    // checks sign extension in both orders.
    EXPECT_EQ(ok(on_fid("fread", ff, "1, 'int16', 'ieee-be'")), value_of("[-2]"));
    call("frewind", {Value(ff)});
    EXPECT_EQ(ok(on_fid("fread", ff, "1, 'int16'")), value_of("[-257]"));
    close_file(ff);

    const double empty = open_with(dir, "empty.bin", "");
    // With no data the shape depends on the size argument: finite dimensions are kept, so [2 3] is
    // padded to a full 2 by 3 of zeros, while Inf collapses to zero columns and [2 Inf] gives 2 by
    // 0.
    EXPECT_EQ(ok(call("fread", {Value(empty)})), value_of("zeros(0, 0)"));
    EXPECT_EQ(ok(on_fid("fread", empty, "0")), value_of("zeros(0, 0)"));
    EXPECT_EQ(ok(on_fid("fread", empty, "[]")), value_of("zeros(0, 0)"));
    EXPECT_EQ(ok(on_fid("fread", empty, "[0 5]")), value_of("zeros(0, 5)"));
    EXPECT_EQ(ok(on_fid("fread", empty, "[3 0]")), value_of("zeros(3, 0)"));
    EXPECT_EQ(ok(on_fid("fread", empty, "[2 3]")), value_of("zeros(2, 3)"));
    EXPECT_EQ(ok(on_fid("fread", empty, "[0 Inf]")), value_of("zeros(0, 0)"));
    EXPECT_EQ(ok(on_fid("fread", empty, "[2 Inf]")), value_of("zeros(2, 0)"));
    // A size whose padding cannot be held is refused before anything is allocated.
    EXPECT_EQ(failure_of(on_fid("fread", empty, "[1e10 1e10]")).identifier, "Marvex:fread:IoFailure");
    close_file(empty);

    const double sur = open_with(dir, "sur.bin", bytes({0x00, 0xD8}));
    // The bytes 00 D8 are 0xD800 little-endian, a UTF-16 surrogate, which is not a character by
    // itself.
    EXPECT_EQ(failure_of(on_fid("fread", sur, "'uint16=>char'")),
              (Failure{"fread: file read failed: value 0xD800 cannot be represented as a Unicode scalar for char output",
                       std::string("Marvex:fread:IoFailure")}));
    close_file(sur);
    // Machine format stored at open: vaxd fails at the read, ieee-be reads big-endian.
    put(dir / "v.bin", bytes({1, 2}));
    const double vax = open_file(dir / "v.bin", "r", "vaxd");
    EXPECT_EQ(failure_of(on_fid("fread", vax, "'uint16'")).message,
              "fread: invalid option configuration: unsupported machine format 'vaxd'");
    // The identifier is open for reading only, yet the message is about the format, so the format
    // is checked before any write is tried.
    EXPECT_EQ(failure_of(on_fid("fwrite", vax, "1")).message,
              "fwrite: invalid option configuration: unsupported machine format 'vaxd'");
    // An explicit format overrides the stored one. Getting 513 (0x0201) also shows that the two
    // failed calls left the position at the start.
    EXPECT_EQ(ok(on_fid("fread", vax, "'uint16', 'native'")), value_of("[513]"));
    close_file(vax);
}

TEST(BinaryIo, PrecisionTexts) {
    TempDir dir;
    const double fid = open_with(dir, "p.bin", "AB");
    struct Row {
        const char* precision;
        const char* value;  // read from "AB", or the detail of the failure
    };
    // Case and outer spaces are ignored, and so are spaces around the arrow. 'char' and 'uchar'
    // give characters by default, 'schar' and 'byte' give numbers, and "=>double" turns the
    // character default off.
    const Row good[] = {
        {"' UINT16 => CHAR '", "char([16961])"}, {"'*char'", "['A'; 'B']"},      {"'char'", "['A'; 'B']"},
        {"'uchar'", "['A'; 'B']"},             {"'unsignedchar'", "['A'; 'B']"}, {"'schar'", "[65; 66]"},
        {"'byte'", "[65; 66]"},                {"'integer*2'", "[16961]"},          {"'char=>double'", "[65; 66]"},
        {"'int16=>double'", "[16961]"},          {"\"ushort\"", "[16961]"},
    };
    for (const Row& row : good) {
        // Each successful read uses up the two bytes, so every row has to start again from the
        // beginning.
        call("frewind", {Value(fid)});
        auto r = on_fid("fread", fid, row.precision);
        // On failure the error message takes the place of the value, so the mismatch shows the
        // reason. value_or evaluates its argument on success as well, so failure_of also has to
        // accept a successful result.
        EXPECT_EQ(r.value_or(Value(std::string(failure_of(r).message))), value_of(row.value)) << row.precision;
    }
    // Messages quote the text after trimming and lowercasing, so 'Float' is reported as 'float'.
    // Everything after a leading * is taken as the output class, arrow included. Inner spaces are
    // kept, which is why 'unsigned char' is refused while 'unsignedchar' is accepted.
    const Row bad[] = {
        {"'*'", "output class '' is not implemented yet"},
        {"'*uint8'", "output class 'uint8' is not implemented yet"},
        {"'*uint8=>char'", "output class 'uint8=>char' is not implemented yet"},
        {"'uint8=>uint8'", "output class 'uint8' is not implemented yet"},
        {"'int8=>char'", "char output requires an unsigned byte or unsigned 16-bit input precision"},
        {"'Float'", "unsupported precision 'float'"},
        {"'uint'", "unsupported precision 'uint'"},
        {"'unsigned char'", "unsupported precision 'unsigned char'"},
        {"'4*uint8'", "unsupported precision '4*uint8'"},
        {"'inf'", "unsupported precision 'inf'"},
        {"'  '", "precision argument must not be empty"},
        {"'uint8', 'ieee_le'", "unsupported machine format 'ieee_le'"},
        {"'uint8', '  '", "machine format must not be empty"},
        {"'uint8', 1.5", "skip value must be an integer"},
        {"'uint8', -1", "skip value must be non-negative"},
        {"'uint8', Inf", "skip value must be finite"},
        {"'uint8', 1e19", "skip value is too large"},
        {"'like', 'x'", "character prototypes require a character precision such as '*char'"},
        {"'like', 1+2i", "complex prototypes are not supported yet"},
        {"'like', {}", "cell prototypes are not supported"},
    };
    // No rewind is needed: the last good row left the position at the end, so these errors cannot
    // depend on data being there.
    for (const Row& row : bad)
        EXPECT_EQ(failure_of(on_fid("fread", fid, row.precision)),
                  (Failure{std::string("fread: invalid option configuration: ") + row.value,
                           std::string("Marvex:fread:InvalidOption")}))
            << row.precision;
    call("frewind", {Value(fid)});
    // fread takes the machine format before the skip as well as after it; fwrite refuses that
    // order.
    EXPECT_EQ(ok(on_fid("fread", fid, "'uint8', 'ieee-be', 0")), value_of("[65; 66]"));
    close_file(fid);
}

TEST(BinaryIo, ArgumentErrors) {
    TempDir dir;
    // Opened "r+" so that writes are possible too, and the file contents at the end can show which
    // calls wrote.
    const double fid = open_with(dir, "e.bin", "AB", "r+");
    const std::string in = "fread: invalid input arguments: ";
    // These arguments fail by their shape or type and carry InvalidInput; a bad precision, skip or
    // format text carries InvalidOption instead.
    const std::pair<const char*, std::string> fread_rows[] = {
        {"[1 2 3]", "size vector must contain at most two elements"},
        {"[Inf 2]", "size vector components must be non-negative integers or Inf"},
        {"-1", "size argument must be a non-negative integer"},
        {"NaN", "size argument must be a non-negative integer"},
        {"1e30", "size argument is too large"},
        {"{}", "size argument must be numeric or a size vector"},
        {"'uint8', 2, 'ieee-le', 3", "too many input arguments"},
        {"'uint8', {}", "invalid argument combination"},
        {"'like'", "expected prototype after 'like'"},
        {"'like', 1, 'like', 2", "multiple 'like' prototypes are not supported"},
    };
    for (const auto& [args, detail] : fread_rows)
        EXPECT_EQ(failure_of(on_fid("fread", fid, args)), (Failure{in + detail, std::string("Marvex:fread:InvalidInput")}))
            << args;
    // The details are shared by fread and fwrite, so each row runs through both functions.
    const std::pair<const char*, std::string> fid_rows[] = {
        {"1", "standard input/output identifiers are not supported yet"},
        {"-1", "file identifier must be non-negative"},
        {"true", "file identifier must be numeric"},
        {"3.5", "file identifier must be an integer"},
    };
    for (const auto& [args, detail] : fid_rows) {
        EXPECT_EQ(failure_of(call("fread", values_of(args))), (Failure{in + detail, std::string("Marvex:fread:InvalidInput")}))
            << args;
        EXPECT_EQ(failure_of(call("fwrite", {value_of(args), Value(1.0)})),
                  (Failure{"fwrite: invalid input arguments: " + detail, std::string("Marvex:fwrite:InvalidInput")}))
            << args;
    }
    // A wrong argument count has neither a function prefix nor an identifier, hence the nullopt.
    EXPECT_EQ(failure_of(call("fread", {})), (Failure{"expected at least 1 args, got 0", std::nullopt}));
    EXPECT_EQ(failure_of(call("fwrite", {Value(fid)})), (Failure{"expected at least 2 args, got 1", std::nullopt}));

    const std::string win = "fwrite: invalid input arguments: ", wopt = "fwrite: invalid option configuration: ";
    // InvalidInput and InvalidOption messages are mixed here, so each row carries its full text,
    // prefix included.
    const std::pair<const char*, std::string> fwrite_rows[] = {
        {"1, 'double', 'ieee-be', 4", win + "expected arguments (precision, skip, machinefmt)"},
        {"1, 'double', [1 2]", win + "invalid argument combination (expected numeric skip or machine format string)"},
        {"1, 'uint8', 0, 'n', 5", win + "too many input arguments"},
        {"1, 8", win + "precision argument must be a string scalar or character vector"},
        {"1+2i", win + "complex values are not supported yet"},
        {"1, 'int16=>double'", wopt + "differing input/output precisions are not implemented yet"},
        {"1, '*uint8'", wopt + "unsupported precision '*uint8'"},
        {"1, 'float'", wopt + "unsupported precision 'float'"},
        {"1, \"\"", wopt + "precision argument must not be empty"},
        {"1, 'uint8', 1.5", wopt + "skip value must be an integer"},
        {"1, 'uint8', -1", wopt + "skip value must be non-negative"},
        {"1, 'uint8', Inf", wopt + "skip value must be finite"},
    };
    for (const auto& [args, message] : fwrite_rows)
        EXPECT_EQ(failure_of(on_fid("fwrite", fid, args)).message, message) << args;
    EXPECT_TRUE(failure_of(on_fid("fwrite", fid, "{1}")).message.starts_with(
        "fwrite: invalid input arguments: unsupported data type "));
    // The skip is 2^63, one more than the largest int64, and it is reported as an I/O failure
    // rather than as a bad option.
    EXPECT_EQ(failure_of(on_fid("fwrite", fid, "1, 'uint8', 9223372036854775808")).identifier,
              "Marvex:fwrite:IoFailure");
    close_file(fid);
    // Only the call whose skip overflowed at its first seek wrote (its first element).
    EXPECT_EQ(slurp(dir / "e.bin"), bytes({1, 'B'}));
    for (const char* name : {"fread", "fwrite"}) {
        // fid was closed above, so it is a well-formed number that no longer names an open file.
        // The 1.0 serves as the size for fread and as the data for fwrite.
        auto r = call(name, {Value(fid), Value(1.0)});
        EXPECT_EQ(failure_of(r), (Failure{std::string(name) + ": invalid file identifier. Use fopen to generate a valid file ID.",
                                          "Marvex:" + std::string(name) + ":InvalidIdentifier"}));
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::filetext
