// fgetl and fgets by name: terminators, the length limit, encodings and the identifier checks.
#include "marvex/marvex-runtime/builtins/io/filetext/filetext_test_support.hpp"

#include <thread>

namespace marvex_runtime::testing::filetext {
namespace {

// Every fgetl (or fgets, with its terminators appended after a "|") up to the end of the file.
std::vector<std::string> all_lines(std::string_view name, double fid, std::string_view extra = "") {
    std::vector<std::string> out;
    for (int i = 0; i < 10; ++i) {
        auto r = on_fid(name, fid, extra, 2);
        if (!r) return out.push_back("<" + r.error().message + ">"), out;
        const Value line = output(r, 0);
        if (line == Value(-1.0)) {
            out.push_back(name == "fgets" && output(r, 1) != Value(-1.0) ? "<bad eof>" : "-1");
            return out;
        }
        std::string item = text_of(line);
        if (name == "fgets") {
            item += "|";
            for (double b : numbers(output(r, 1))) item += std::to_string(static_cast<int>(b)) + " ";
            if (shape_of(output(r, 1)) == Shape{0, 0}) item += "[]";
        }
        out.push_back(item);
    }
    return out;
}

using Lines = std::vector<std::string>;

TEST(LineReading, TerminatorsAndEndOfFile) {
    TempDir dir;
    struct Row {
        std::string content;
        Lines fgetl, fgets;
    };
    const Row rows[] = {
        {"one\ntwo", {"one", "two", "-1"}, {"one\n|10 ", "two|[]", "-1"}},
        {"ab\r\ncd", {"ab", "cd", "-1"}, {"ab\r\n|13 10 ", "cd|[]", "-1"}},
        {"ab\rcd", {"ab", "cd", "-1"}, {"ab\r|13 ", "cd|[]", "-1"}},
        {"ab\r", {"ab", "-1"}, {"ab\r|13 ", "-1"}},
        {"", {"-1"}, {"-1"}},
        {"\n", {"", "-1"}, {"\n|10 ", "-1"}},
        {"one\n", {"one", "-1"}, {"one\n|10 ", "-1"}},
        {"\n\r\n\r", {"", "", "", "-1"}, {"\n|10 ", "\r\n|13 10 ", "\r|13 ", "-1"}},
    };
    for (const Row& row : rows) {
        const double a = open_with(dir, "f.txt", row.content);
        EXPECT_EQ(all_lines("fgetl", a), row.fgetl) << row.content;
        close_file(a);
        const double b = open_with(dir, "f.txt", row.content);
        EXPECT_EQ(all_lines("fgets", b), row.fgets) << row.content;
        close_file(b);
    }
    // After a lone CR the position is at the next byte.
    const double fid = open_with(dir, "cr.txt", "ab\rcd");
    EXPECT_EQ(text_of(ok(call("fgetl", {Value(fid)}))), "ab");
    EXPECT_EQ(numbers(ok(on_fid("fread", fid, "1, 'uint8'"))), (std::vector<double>{'c'}));
    // Output counts: fgetl pads with 0, fgets with its terminators then 0.
    EXPECT_EQ(output(call("fgetl", {Value(fid)}, 2), 1), Value(0.0));
    EXPECT_EQ(ok(call("fgetl", {Value(fid)}, 0)), Value(OutputList{}));
    close_file(fid);
}

TEST(LineReading, LengthLimit) {
    TempDir dir;
    const double a = open_with(dir, "a.txt", "abcdef");
    EXPECT_EQ(all_lines("fgets", a, "4"), (Lines{"abc|[]", "def|[]", "-1"}));
    close_file(a);
    const double b = open_with(dir, "b.txt", "ab\r\nc");
    EXPECT_EQ(all_lines("fgets", b, "4"), (Lines{"ab|[]", "\r\n|13 10 ", "c|[]", "-1"}));
    close_file(b);
    // nchar 0 and 1 consume nothing and never answer -1.
    const double c = open_with(dir, "c.txt", "");
    for (const char* n : {"0", "1", "int8(1)"}) {
        auto r = on_fid("fgets", c, n, 2);
        EXPECT_EQ(output(r, 0), Value(make_char_row(""))) << n;
        EXPECT_EQ(shape_of(output(r, 1)), (Shape{0, 0})) << n;
    }
    close_file(c);
    const double d = open_with(dir, "d.txt", "abcdefgh\nx");
    EXPECT_EQ(text_of(ok(on_fid("fgets", d, "int8(5)"))), "abcd");
    EXPECT_EQ(text_of(ok(on_fid("fgets", d, "Inf"))), "efgh\n");
    EXPECT_EQ(text_of(ok(on_fid("fgets", d, "uint64(100)"))), "x");
    close_file(d);
}

TEST(LineReading, Encodings) {
    TempDir dir;
    struct Row {
        std::string content, label;
        std::vector<double> codes;  // of the first line, or empty when it fails
        std::string failure;
    };
    const std::string io = "fgetl: file I/O failed: fgetl: ";
    const Row rows[] = {
        {bytes({0xC3, 0xA9, '\n'}), "", {0xE9}, ""},
        {bytes({0xC3, 0xA9}), "latin1", {0xC3, 0xA9}, ""},
        {bytes({0xC3, 0xA9}), "binary", {0xC3, 0xA9}, ""},
        {bytes({0x80}), "windows-1252", {0x20AC}, ""},
        {bytes({0x80}), "system", {0x20AC}, ""},
        {bytes({0x80}), "iso-8859-1", {0x80}, ""},
        {bytes({0x82, 0xA0}), "shift_jis", {0x3042}, ""},
        {bytes({0xFF, 0xFE, 'A', 0}), "UTF-8", {'A'}, ""},
        {bytes({0xEF, 0xBB, 0xBF, 'A'}), "windows-1252", {'A'}, ""},
        {bytes({'A', 0, 'B', 0}), "utf-16le", {'A', 'B'}, ""},
        {bytes({0xE9}), "ascii", {}, io + "byte value 233 is outside the ASCII range"},
        {bytes({0xFF, 'A'}), "utf-8", {}, io + "unable to decode bytes using encoding 'UTF-8'"},
        {"x", "klingon", {}, io + "unsupported encoding 'klingon'"},
        {"", "klingon", {}, ""},  // at the end of the file nothing is decoded
    };
    // Each content alone and, but for the empty one, followed by a line feed: a line with its
    // terminator among the bytes read ahead is decoded where it stands.
    for (const Row& row : rows) {
        for (const std::string& content : {row.content, row.content + "\n"}) {
            if (row.content.empty() && !content.empty()) continue;
            const double fid = open_with(dir, "e.txt", content, "r", row.label);
            auto r = call("fgetl", {Value(fid)});
            if (!row.failure.empty()) {
                EXPECT_EQ(failure_of(r), (Failure{row.failure, std::string("Marvex:fgetl:IoFailure")})) << row.label;
            } else if (content.empty()) {
                EXPECT_EQ(ok(r), Value(-1.0));
            } else {
                const auto* c = r ? r->get_if<CharArray>() : nullptr;
                ASSERT_TRUE(c) << row.label << " " << failure_of(r);
                EXPECT_EQ(std::vector<double>(c->data.begin(), c->data.end()), row.codes) << row.label;
            }
            close_file(fid);
        }
    }
    // A limit that cuts a UTF-8 sequence fails and leaves the position after the bytes taken.
    const double fid = open_with(dir, "u.txt", bytes({0xC3, 0xA9, '\n'}));
    EXPECT_EQ(failure_of(on_fid("fgets", fid, "2")),
              (Failure{"fgets: file I/O failed: fgets: unable to decode bytes using encoding 'UTF-8'",
                       std::string("Marvex:fgets:IoFailure")}));
    EXPECT_EQ(numbers(ok(on_fid("fread", fid, "1, 'uint8'"))), (std::vector<double>{0xA9}));
    close_file(fid);
}

// Lines that end past the bytes read ahead (64 KiB at a time), a CR LF split by that boundary, and
// a binary read between lines each continue exactly after the line before.
TEST(LineReading, LinesAcrossTheReadAhead) {
    TempDir dir;
    constexpr size_t kAhead = size_t{1} << 16;
    const std::string first(kAhead - 10, 'a');
    const std::string second = std::string(20, 'b') + "\xC3\xA9";
    const std::string third(kAhead - 15, 'c');
    const std::string content = first + "\n" + second + "\n" + third + "\r\nd\re\n\nf";
    ASSERT_EQ(content.find("\r\n"), 2 * kAhead - 1);  // the CR is the last byte of the second read
    const double fid = open_with(dir, "long.txt", content);
    EXPECT_EQ(all_lines("fgetl", fid), (Lines{first, second, third, "d", "e", "", "f", "-1"}));
    close_file(fid);
    const double again = open_with(dir, "long.txt", content);
    EXPECT_EQ(text_of(ok(call("fgetl", {Value(again)}))), first);
    EXPECT_EQ(numbers(ok(on_fid("fread", again, "3, 'uint8'"))), (std::vector<double>{'b', 'b', 'b'}));
    EXPECT_EQ(text_of(ok(call("fgets", {Value(again)}))), second.substr(3) + "\n");
    close_file(again);
}

// Lines of two files read in turn; a file closed on one thread after another thread read it is no
// longer open for that thread either.
TEST(LineReading, IdentifiersReadInTurnAndAcrossThreads) {
    TempDir dir;
    const double a = open_with(dir, "a.txt", "a1\na2\n");
    const double b = open_with(dir, "b.txt", "b1\nb2\n");
    for (const char* want : {"a1", "b1", "a2", "b2"})
        EXPECT_EQ(text_of(ok(call("fgetl", {Value(want[0] == 'a' ? a : b)}))), want);
    const double c = open_with(dir, "c.txt", "c1\nc2\nc3\n");
    std::string first, after_close;
    std::thread reader([&] {
        first = text_of(ok(call("fgetl", {Value(c)})));
        close_file(b);  // a change of the table between this thread's reads of c
    });
    reader.join();
    EXPECT_EQ(first, "c1");
    EXPECT_EQ(text_of(ok(call("fgetl", {Value(c)}))), "c2");
    std::thread late([&] {
        (void)call("fgetl", {Value(c)});
        close_file(c);
        after_close = failure_of(call("fgetl", {Value(c)})).message;
    });
    late.join();
    EXPECT_EQ(after_close, "fgetl: invalid file identifier. Use fopen to generate a valid file ID.");
    EXPECT_EQ(failure_of(call("fgetl", {Value(c)})).identifier, "Marvex:fgetl:InvalidIdentifier");
    EXPECT_EQ(failure_of(call("fgetl", {Value(b)})).identifier, "Marvex:fgetl:InvalidIdentifier");
    close_file(a);
}

TEST(LineReading, ArgumentAndIdentifierErrors) {
    TempDir dir;
    const double w = open_file(dir / "w.txt", "w");
    const double rw = open_with(dir, "a.txt", "line", "a+");
    EXPECT_EQ(text_of(ok(call("fgetl", {Value(rw)}))), "line");
    for (const char* name : {"fgetl", "fgets"}) {
        const std::string n = name, in = n + ": invalid input arguments: ", id = "Marvex:" + n + ":InvalidInput";
        const std::string bad = n + ": invalid file identifier. Use fopen to generate a valid file ID.";
        const std::pair<const char*, std::string> rows[] = {
            {"1", in + "standard input/output identifiers are not supported yet"},
            {"-1", in + "file identifier must be non-negative"},
            {"'3'", in + "file identifier must be a numeric scalar"},
            {"true", in + "file identifier must be a numeric scalar"},
            {"3.5", in + "file identifier must be an integer scalar"},
            {"0.9999999999999999", in + "file identifier must be an integer scalar"},
            {"NaN", in + "file identifier must be finite"},
            {"int64(2147483648)", in + "file identifier is out of range"},
            {"3, 4, 5", in + "too many input arguments"},
        };
        for (const auto& [args, message] : rows)
            EXPECT_EQ(failure_of(call(name, values_of(args))), (Failure{message, id})) << name << "(" << args << ")";
        EXPECT_EQ(failure_of(call(name, {})), (Failure{"expected at least 1 args, got 0", std::nullopt}));
        EXPECT_EQ(failure_of(call(name, {Value(w)})),
                  (Failure{bad + ": file identifier is not open for reading", "Marvex:" + n + ":InvalidIdentifier"}));
        EXPECT_EQ(failure_of(call(name, {Value(1e9)})), (Failure{bad, "Marvex:" + n + ":InvalidIdentifier"}));
    }
    EXPECT_EQ(failure_of(call("fgetl", {Value(rw), Value(1.0)})),
              (Failure{"fgetl: invalid input arguments: too many input arguments", std::string("Marvex:fgetl:InvalidInput")}));
    const std::string nchar = "fgets: invalid input arguments: nchar must be a non-negative integer scalar";
    for (const char* n : {"-Inf", "-1", "2.5", "true", "[]", "[5 6]", "'3'"})
        EXPECT_EQ(failure_of(on_fid("fgets", rw, n)), (Failure{nchar, std::string("Marvex:fgets:InvalidInput")})) << n;
    // nchar is examined only for an open, readable identifier.
    EXPECT_EQ(failure_of(call("fgets", {Value(0.0), Value(-1.0)})).message,
              "fgets: invalid input arguments: standard input/output identifiers are not supported yet");
    EXPECT_EQ(failure_of(call("fgets", {Value(1e9), Value(-1.0)})).identifier, "Marvex:fgets:InvalidIdentifier");
    close_file(w);
    close_file(rw);
    EXPECT_EQ(failure_of(call("fgetl", {Value(rw)})).identifier, "Marvex:fgetl:InvalidIdentifier");
}

}  // namespace
}  // namespace marvex_runtime::testing::filetext
