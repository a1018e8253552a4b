// fprintf, fileread and filewrite by name: console and file destinations, the output encodings of
// the file labels, whole-file encodings and write modes.
#include "marvex/marvex-runtime/builtins/io/filetext/filetext_test_support.hpp"
#include "marvex/marvex-runtime/console.hpp"

namespace marvex_runtime::testing::filetext {
namespace {

// fprintf on the console: the count, and what each stream received.
struct Printed {
    std::string out, err;
    // Stays -1 when the call fails, which tells a failure from a call that wrote nothing and
    // returned 0.
    double count = -1;
    std::string failure;
    bool operator==(const Printed&) const = default;
};

// Lets a failed EXPECT_EQ show both values in readable form.
std::ostream& operator<<(std::ostream& os, const Printed& p) {
    return os << "{out '" << p.out << "', err '" << p.err << "', " << p.count << ", '" << p.failure << "'}";
}

// Runs fprintf on arguments written as source text. The console records are collected whether or
// not the call succeeds, so a row expecting a failure also checks that nothing was printed.
Printed print(std::string_view args) {
    console(0);
    auto r = call("fprintf", values_of(args));
    auto entries = take_console_output().records;
    Printed p;
    // Text of any stream other than Stdout is added to err, in the order of the records.
    for (const auto& e : entries) (e.stream == ConsoleStream::Stdout ? p.out : p.err) += e.text;
    if (r) p.count = numbers(*r).at(0);
    else p.failure = r.error().message;
    return p;
}

TEST(TextOutput, FprintfToTheConsole) {
    // Raised when arguments are left over for a format without conversions. The row with true as
    // first argument expects it too: a logical is not taken as a file identifier.
    const std::string mismatch =
        "fprintf: invalid format specification: formatSpec contains no conversion specifiers but additional "
        "arguments were supplied";
    // The count is in bytes, so 'é' gives 2. A format is reused until the arguments run out: '%d
    // %d\n' with four numbers prints two lines. A stream name is recognized only as the first
    // argument, with blanks and case ignored, and 'stdout' alone is a destination without a
    // format. A numeric row can be the format, read as character codes: [72 105] is "Hi".
    const std::pair<const char*, Printed> rows[] = {
        {"'hello'", {"hello", "", 5}},
        {"''", {"", "", 0}},
        {"'%d\\n', [1 2 3]", {"1\n2\n3\n", "", 6}},
        {"1, 'x'", {"x", "", 1}},
        {"2, 'x'", {"", "x", 1}},
        {"'stderr', 'x'", {"", "x", 1}},
        {"' STDERR ', 'x'", {"", "x", 1}},
        {"'%s\\n', 'stdout'", {"stdout\n", "", 7}},
        {"'stderr', 1, '%d\\n'", {"", "1\n", 2}},
        {"1.5, '%g\\n'", {"1.5\n", "", 4}},
        {"[72 105]", {"Hi", "", 2}},
        {"['ab'; 'cd']", {"abcd", "", 4}},
        {"'%d %d\\n', 1, 2, 3, 4", {"1 2\n3 4\n", "", 8}},
        {"'é'", {"é", "", 2}},
        {"'stdout'", {"", "", -1, "fprintf: invalid input arguments: missing format string"}},
        {"true, 'x'", {"", "", -1, mismatch}},
        {"'abc', 5", {"", "", -1, mismatch}},
        {"[72 NaN]", {"", "", -1, "fprintf: invalid input arguments: fprintf: formatSpec must be a character row vector or string scalar"}},
        {"0, 'x'", {"", "", -1, "fprintf: invalid file identifier. Use fopen to generate a valid file ID.: file identifier 0 (stdin) is not writable"}},
        {"-1, 'x'", {"", "", -1, "fprintf: invalid input arguments: file identifier must be non-negative"}},
        {"99999, 'x'", {"", "", -1, "fprintf: invalid file identifier. Use fopen to generate a valid file ID."}},
    };
    // The whole Printed is compared, so each row also pins down the stream that must stay empty.
    for (const auto& [args, expected] : rows) EXPECT_EQ(print(args), expected) << args;
    // A char row followed by a character code: [72 -3] writes H and U+0000.
    EXPECT_EQ(print("[72 -3]"), (Printed{std::string("H") + '\0', "", 2}));
    // A cell's elements are passed on as separate arguments, here 'a' for %s and 1 for %d.
    EXPECT_EQ(print("'%s-%d,', {'a', 1}"), (Printed{"a-1,", "", 4}));
    // Cells column by column.
    EXPECT_EQ(print("'%d %d %s %s', {1, 'x'; 2, 'y'}"), (Printed{"1 2 x y", "", 7}));
    // The struct cannot be formatted, which fails the call as a whole. The doubled prefix is part
    // of the expected message.
    EXPECT_EQ(print("'%d', {1, struct('a', 1)}").failure,
              "fprintf: fprintf: unsupported argument type");
}

// Writes through identifiers opened with an encoding label and compares the raw bytes of the file,
// then reads labelled text back, and last checks access modes and the argument count.
TEST(TextOutput, FprintfToFilesInTheirEncodings) {
    TempDir dir;
    struct Row {
        const char* label;
        const char* text;  // a char literal
        std::string bytes;
        std::string failure;
    };
    // The encoder's own sentence follows the outer prefix, so "fprintf: " occurs twice; each row
    // adds the character and the rest.
    const std::string enc = "fprintf: failed to encode output: fprintf: character '";
    // The utf-16 row expects little-endian bytes: 'A' is 41 00. The "system" row expects the euro
    // sign as 0x80, the same byte as windows-1252. "klingon" and "ansi" exercise the choice by
    // letters, which gives UTF-8 for the first and windows-1252 for the second. The ascii row is
    // reported as "ASCII" in capitals, while other labels appear as they were given.
    const Row rows[] = {
        {"UTF-8", "'é'", bytes({0xC3, 0xA9}), ""},
        {"latin1", "'é'", bytes({0xE9}), ""},
        {"latin1", "'€'", "", enc + "€' (U+20AC) cannot be encoded as latin1"},
        {"ascii", "'é'", "", enc + "é' (U+00E9) cannot be encoded as ASCII"},
        {"windows-1252", "'€'", bytes({0x80}), ""},
        {"system", "'€'", bytes({0x80}), ""},
        {"windows-1252", "char([129])", "", enc + "\xC2\x81' (U+0081) cannot be encoded as windows-1252"},
        {"Shift_JIS", "char([12354])", bytes({0x82, 0xA0}), ""},
        {"utf-16", "'Aé'", bytes({'A', 0, 0xE9, 0}), ""},
        {"utf-16be", "'A'", bytes({0, 'A'}), ""},
        {"binary", "'é'", bytes({0xC3, 0xA9}), ""},
        {"klingon", "'é'", bytes({0xC3, 0xA9}), ""},
        {"ansi", "'€'", bytes({0x80}), ""},
    };
    for (const Row& row : rows) {
        const Path p = dir / "o.txt";
        // Starts each row without the file, so bytes left by the row before cannot make it pass.
        std::filesystem::remove(p);
        const double fid = open_file(p, "w", "n", row.label);
        auto r = call("fprintf", {Value(fid), value_of(row.text)});
        // A second write on the same identifier, made only where the first should succeed.
        const double again = row.failure.empty() ? numbers(ok(call("fprintf", {Value(fid), value_of(row.text)}))).at(0) : 0;
        // Closed before the file is read back, so the comparison does not depend on output still
        // being buffered.
        close_file(fid);
        if (!row.failure.empty()) {
            EXPECT_EQ(failure_of(r), (Failure{row.failure, std::string("Marvex:fprintf:EncodeFailed")})) << row.label;
            // The file has been created by the open, but a refused character must leave it empty.
            EXPECT_EQ(slurp(p), "") << row.label;
            continue;
        }
        // fprintf returns the number of encoded bytes, not of characters: one Shift_JIS character
        // counts 2, 'Aé' in utf-16 counts 4.
        EXPECT_EQ(ok(r), Value(static_cast<double>(row.bytes.size()))) << row.label;
        EXPECT_EQ(again, static_cast<double>(row.bytes.size()));
        EXPECT_EQ(slurp(p), row.bytes + row.bytes) << row.label;  // no byte-order mark, also on the second call
    }
    // Text written under a label reads back under it.
    const std::pair<const char*, const char*> round_trips[] = {
        {"Shift_JIS", "char([12354 12356 65])"}, {"utf-16le", "char([99 233 12354])"},
        {"utf-16", "char([99 233 12354])"},     {"utf-16be", "char([99 233 12354])"},
        {"latin1", "char([99 233 255])"},       {"windows-1252", "char([99 233 8364])"},
        {"euc-jp", "char([12354 65])"},         {"UTF-8", "char([233 8364 12354 128512])"},
    };
    // Lines are cut at the bytes 0x0A and 0x0D before decoding, so a UTF-16 row must avoid
    // characters containing such a byte, U+010A for one.
    for (const auto& [label, text] : round_trips) {
        const double w = open_file(dir / "rt.txt", "w", "n", label);
        EXPECT_TRUE(call("fprintf", {Value(w), chars("%s"), value_of(text)})) << label;
        close_file(w);
        const double r = open_file(dir / "rt.txt", "r", "n", label);
        // The texts hold no line terminator, so the single line fgetl returns is the whole text.
        EXPECT_EQ(ok(call("fgetl", {Value(r)})), value_of(text)) << label;
        close_file(r);
    }
    // A file opened for reading only is refused; "r+" writes; the standard streams take no file.
    put(dir / "ro.txt", "");
    const double ro = open_file(dir / "ro.txt", "r");
    EXPECT_EQ(failure_of(call("fprintf", {Value(ro), chars("x")})),
              (Failure{"fprintf: invalid file identifier. Use fopen to generate a valid file ID.: file is not open for writing",
                       std::string("Marvex:fprintf:InvalidIdentifier")}));
    close_file(ro);
    const double rw = open_file(dir / "ro.txt", "r+");
    // %5.2f pads 3.14 to five characters and the bar makes six, hence the count of 6 and the
    // leading blank in the file.
    EXPECT_EQ(ok(call("fprintf", {Value(rw), chars("%5.2f|"), Value(3.14159)})), Value(6.0));
    close_file(rw);
    EXPECT_EQ(slurp(dir / "ro.txt"), " 3.14|");
    // Too few arguments give a message without the builtin's prefix and without an identifier.
    EXPECT_EQ(failure_of(call("fprintf", {})), (Failure{"expected at least 1 args, got 0", std::nullopt}));
}

// Covers how fileread chooses an encoding, how it reports bytes that do not fit, and the order in
// which bad arguments are noticed.
TEST(TextOutput, FilereadEncodings) {
    TempDir dir;
    put(dir / "hi", "Hi");
    put(dir / "empty", "");
    put(dir / "cafe", bytes({'c', 'a', 'f', 0xC3, 0xA9}));
    // 0xE9 opens a three-byte UTF-8 sequence, but 'b' is no continuation byte.
    put(dir / "lone", bytes({'a', 0xE9, 'b'}));
    // A three-byte sequence that ends with the file after two bytes.
    put(dir / "cut", bytes({'a', 0xE2, 0x82}));
    // A four-byte sequence broken off by 'A' after three bytes, so the failure spans 3 bytes.
    put(dir / "bad3", bytes({0xF0, 0x9F, 0x98, 'A'}));
    put(dir / "bom", bytes({0xEF, 0xBB, 0xBF, 'x', '\r', '\n'}));
    struct Row {
        const char* file;
        const char* args;       // after the path
        std::vector<double> codes;
        std::string failure;
    };
    const std::string dec = "fileread: unable to decode file contents: ";
    const std::string opt = "fileread: invalid option configuration: ";
    // Without an encoding, valid UTF-8 is decoded and anything else comes back byte for byte:
    // "cafe" gives four characters, "lone" keeps 0xE9 as a code. A byte-order mark stays as U+FEFF
    // and CR LF is left alone. Labels such as Shift_JIS, which fopen accepts, are refused here
    // because whole-file encodings have their own table.
    const Row rows[] = {
        {"hi", "", {'H', 'i'}, ""},
        {"empty", "", {}, ""},
        {"cafe", "", {'c', 'a', 'f', 0xE9}, ""},
        {"cafe", "'utf-8'", {'c', 'a', 'f', 0xE9}, ""},
        {"cafe", "'latin1'", {'c', 'a', 'f', 0xC3, 0xA9}, ""},
        {"cafe", "'raw'", {'c', 'a', 'f', 0xC3, 0xA9}, ""},
        {"cafe", "'ENCODING', 'Latin-1'", {'c', 'a', 'f', 0xC3, 0xA9}, ""},
        {"cafe", "' UTF-8 '", {'c', 'a', 'f', 0xE9}, ""},
        {"cafe", "'system'", {'c', 'a', 'f', 0xE9}, ""},
        {"cafe", "'ascii'", {}, dec + "byte 0xC3 at offset 3 is not valid ASCII"},
        {"lone", "", {'a', 0xE9, 'b'}, ""},
        {"lone", "'utf-8'", {}, dec + "unable to decode file as UTF-8: invalid UTF-8 sequence of 1 byte starting at offset 1"},
        {"cut", "'utf-8'", {}, dec + "unable to decode file as UTF-8: incomplete UTF-8 sequence at end of data (after offset 1)"},
        {"cut", "", {'a', 0xE2, 0x82}, ""},
        {"bad3", "'utf-8'", {}, dec + "unable to decode file as UTF-8: invalid UTF-8 sequence of 3 bytes starting at offset 0"},
        {"bom", "", {0xFEFF, 'x', 13, 10}, ""},
        {"hi", "'Encoding'", {}, opt + "missing encoding value after 'Encoding' keyword"},
        {"hi", "'utf8', 'x'", {}, opt + "expected 'Encoding' keyword before encoding value"},
        {"hi", "'utf16'", {}, opt + "unsupported encoding 'utf16'"},
        {"hi", "'Shift_JIS'", {}, opt + "unsupported encoding 'Shift_JIS'"},
        {"hi", "'   '", {}, opt + "encoding name must not be empty"},
        {"hi", "'a', 'b', 'c'", {}, "fileread: invalid input arguments: too many input arguments"},
    };
    for (const Row& row : rows) {
        std::vector<Value> args{path_value(dir / row.file)};
        for (Value& v : values_of(row.args)) args.push_back(std::move(v));
        auto r = call("fileread", std::move(args));
        if (!row.failure.empty()) {
            EXPECT_EQ(failure_of(r).message, row.failure) << row.file << " " << row.args;
            continue;
        }
        // Null for a failed call as well as for a result of another type, so the assertion below
        // catches both before c is used.
        const auto* c = r ? r->get_if<CharArray>() : nullptr;
        ASSERT_TRUE(c) << row.file << " " << row.args << " " << failure_of(r);
        // Holds for the empty file too, which reads as one row with no columns.
        EXPECT_EQ(c->rows, 1u);
        EXPECT_EQ(std::vector<double>(c->data.begin(), c->data.end()), row.codes) << row.file << " " << row.args;
    }
    // The row with 5 and 'bogus' has two faults and expects the encoding to be reported, so
    // options are examined before the file name.
    const std::pair<const char*, std::string> bad[] = {
        {"5", "fileread: invalid input arguments: expected filename as string scalar or character vector, got Num(5.0)"},
        {"5, 'bogus'", "fileread: invalid option configuration: unsupported encoding 'bogus'"},
        {"['ab'; 'cd']", "fileread: invalid input arguments: expected a 1-by-N character vector for the file name"},
        {"[\"a\" \"b\"]", "fileread: invalid input arguments: string array inputs must be scalar"},
        {"\"\"", "fileread: invalid input arguments: filename must not be empty"},
    };
    for (const auto& [args, message] : bad) EXPECT_EQ(failure_of(call("fileread", values_of(args))).message, message) << args;
    EXPECT_EQ(failure_of(call("fileread", {})).message, "expected at least 1 args, got 0");
    auto missing = failure_of(call("fileread", {path_value(dir / "none")}));
    // Only the beginning is compared, because the system's own error text follows.
    EXPECT_TRUE(missing.message.starts_with("fileread: file read failed: unable to read '" + (dir / "none").string() + "': "));
    EXPECT_EQ(missing.identifier, "Marvex:fileread:IoFailure");
}

// Covers what filewrite accepts as data, how it encodes it, and how its options are parsed.
TEST(TextOutput, FilewriteDataEncodingsAndModes) {
    TempDir dir;
    const Path p = dir / "a.txt";
    struct Row {
        const char* args;  // after the path
        std::string bytes;
        std::string failure;
    };
    const std::string opt = "filewrite: invalid option configuration: ";
    const std::string data = "filewrite: unsupported data payload: ";
    // Rows of a char matrix and elements of a string array are joined by line feeds, with none at
    // the end. Numbers become bytes and may miss an integer by a tiny amount: 255.0000000001 is
    // written as 255, but 1.5 is refused. Numeric data passes unchanged under latin1 and is still
    // checked under ascii. Element numbers in messages count from 0, so the 256 in [0 256] is
    // element 1. A lone extra argument is taken as an encoding, which is why 'append' is refused
    // as one.
    const Row rows[] = {
        {"\"\"", "", ""},
        {"['ab'; 'cd']", "ab\ncd", ""},
        {"[\"ab\" \"cd\"]", "ab\ncd", ""},
        {"[65 66 67]", "ABC", ""},
        {"255.0000000001", bytes({255}), ""},
        {"-1e-10", bytes({0}), ""},
        {"uint8(200)", bytes({200}), ""},
        {"true", bytes({1}), ""},
        {"'é'", bytes({0xC3, 0xA9}), ""},
        {"'é', 'latin1'", bytes({0xE9}), ""},
        {"'é', 'auto'", bytes({0xC3, 0xA9}), ""},
        {"'é', 'Encoding', 'latin1'", bytes({0xE9}), ""},
        {"[200], 'latin1'", bytes({200}), ""},
        {"'é', 'ascii'", "", "filewrite: failed to encode payload: character 'é' (U+00E9) cannot be encoded as ASCII"},
        {"[200], 'ascii'", "", "filewrite: failed to encode payload: byte 0xC8 at index 0 cannot be encoded as ASCII"},
        {"[0 256]", "", data + "numeric element 1 filewrite: unsupported data payload: value 256 is not in the range 0..255"},
        {"1.5", "", "filewrite: filewrite: numeric value: " + data + "value 1.5 is not an integer in the range 0..255"},
        {"int8(-1)", "", "filewrite: filewrite: integer value: " + data + "value -1 is not in the range 0..255"},
        {"'x', 'append'", "", opt + "unsupported encoding 'append'"},
        {"'x', 'latin1', 'Encoding', 'utf-8'", "", opt + "duplicate 'Encoding' argument"},
        {"'x', 'bogus', 'WriteMode', 'append'", "", opt + "expected keyword/value argument pairs"},
        {"'x', 'bogus', 'other'", "", opt + "unrecognised option 'bogus'"},
        {"'x', 'Encoding'", "", opt + "expected keyword/value argument pairs"},
    };
    for (const Row& row : rows) {
        // The old content must be gone after a successful write, which the empty string row shows
        // by leaving an empty file.
        put(p, "old");
        std::vector<Value> args{path_value(p)};
        for (Value& v : values_of(row.args)) args.push_back(std::move(v));
        auto r = call("filewrite", std::move(args));
        if (!row.failure.empty()) {
            EXPECT_EQ(failure_of(r).message, row.failure) << row.args;
            continue;
        }
        EXPECT_TRUE(r) << row.args << " " << failure_of(r);
        EXPECT_EQ(slurp(p), row.bytes) << row.args;
    }
    put(p, "old");
    // The write mode is matched with blanks and case ignored, and appending keeps "old" in front.
    EXPECT_TRUE(call("filewrite", {path_value(p), chars("x"), chars("WriteMode"), chars(" Append ")}));
    EXPECT_EQ(slurp(p), "oldx");
    // The file name 5.0 is invalid as well, yet the write mode is what gets reported.
    EXPECT_EQ(failure_of(call("filewrite", {Value(5.0), chars("x"), chars("WriteMode"), chars("")})).message,
              opt + "write mode must not be empty");
    // Missing parent directories are not created; the write fails instead.
    auto nowhere = failure_of(call("filewrite", {path_value(dir / "no/such/x.txt"), chars("x")}));
    EXPECT_TRUE(nowhere.message.starts_with("filewrite: file I/O failed: unable to open '" + (dir / "no/such/x.txt").string() + "': "))
        << nowhere.message;
    EXPECT_EQ(nowhere.identifier, "Marvex:filewrite:IoFailure");
    // What filewrite writes, fileread reads.
    EXPECT_TRUE(call("filewrite", {path_value(p), value_of("char([233 12354 10])")}));
    // With no encoding given on either side the text travels as UTF-8: U+3042 is the bytes E3 81
    // 82, and the line feed survives unchanged.
    EXPECT_EQ(text_of(ok(call("fileread", {path_value(p)}))), "é\xE3\x81\x82\n");
}

}  // namespace
}  // namespace marvex_runtime::testing::filetext
