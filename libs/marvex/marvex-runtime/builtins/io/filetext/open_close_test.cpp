// fopen, fclose, feof and frewind by name over real files: the identifier table, the permission,
// machine-format and encoding forms, listings and queries, and the identifier checks they share.
#include "marvex/marvex-runtime/builtins/io/filetext/filetext_test_support.hpp"

namespace marvex_runtime::testing::filetext {
namespace {

// The first output of the listing form, standard streams included: {0, 1, 2} when no file is open.
std::vector<double> listed_fids() { return numbers(output(call("fopen", {chars("all")}, 4), 0)); }

// The permission, machine format and encoding stored for a file opened with the given texts.
std::vector<std::string> stored(const Path& p, std::initializer_list<const char*> texts) {
    // The texts follow the path by position: permission, then machine format, then encoding.
    std::vector<Value> args{path_value(p)};
    for (const char* t : texts) args.push_back(chars(t));
    auto opened = call("fopen", std::move(args), 4);
    const double fid = numbers(output(opened, 0)).at(0);
    // A failed open yields its message alone, so a comparison with three expected texts fails and
    // prints the reason.
    if (fid < 0) return {text_of(output(opened, 1))};
    // The query has to come before the close, because a closed identifier answers with empty
    // texts.
    auto query = call("fopen", {Value(fid)}, 4);
    close_file(fid);
    return {text_of(output(query, 1)), text_of(output(query, 2)), text_of(output(query, 3))};
}

// Expects exact listings, so it passes only if tests run earlier in the same process have closed
// their files.
TEST(FileIdentifiers, StandardStreamsAndIncreasingIdentifiers) {
    TempDir dir;
    // A numeric argument makes fopen a query: name, permission, machine format and encoding of
    // that identifier.
    auto q0 = call("fopen", {Value(0.0)}, 4);
    EXPECT_EQ(text_of(output(q0, 0)), "stdin");
    EXPECT_EQ(text_of(output(q0, 1)), "r");
    EXPECT_EQ(text_of(output(q0, 2)), "native");
    EXPECT_EQ(text_of(output(q0, 3)), "UTF-8");
    EXPECT_EQ(text_of(output(call("fopen", {Value(2.0)}, 2), 1)), "w");
    // Not open: four empty texts; a negative identifier is a query too.
    for (double id : {99999.0, -4.0}) {
        auto q = call("fopen", {Value(id)}, 4);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(output(q, i), Value(make_char_row(""))) << id;
    }

    const double a = open_file(dir / "a.txt", "w");
    const double b = open_file(dir / "b.txt", "w");
    // Nothing else may open a file between these two calls, as the identifiers are expected to be
    // consecutive.
    EXPECT_EQ(b, a + 1);
    close_file(a);
    const double c = open_file(dir / "c.txt", "w");
    EXPECT_EQ(c, b + 1);  // a closed identifier is never handed out again
    EXPECT_EQ(text_of(ok(call("fopen", {Value(c)}))), (dir / "c.txt").string());
    EXPECT_EQ(text_of(output(call("fopen", {Value(c)}, 2), 1)), "w");

    // The keyword is accepted as a string scalar as well as a character row, and in any of the
    // letter cases tried here.
    auto listing = call("fopen", {str("ALL")}, 4);
    // Identifiers come in ascending order, and a is missing because it was closed above.
    EXPECT_EQ(numbers(output(listing, 0)), (std::vector<double>{0, 1, 2, b, c}));
    // Names are a column with one row per identifier: three streams and two files make 5 by 1.
    EXPECT_EQ(shape_of(output(listing, 1)), (Shape{5, 1}));
    EXPECT_EQ(output(listing, 1), value_of("{'stdin'; 'stdout'; 'stderr'; '" + (dir / "b.txt").string() + "'; '" +
                                           (dir / "c.txt").string() + "'}"));
    EXPECT_EQ(output(listing, 3), value_of("{'UTF-8'; 'UTF-8'; 'UTF-8'; 'UTF-8'; 'UTF-8'}"));
    EXPECT_EQ(ok(call("fopen", {})), ok(call("fopen", {chars("All")})));
    // Filtered by machine format: the standard streams are native.
    auto be = call("fopen", {chars("all"), chars("ieee-be")}, 4);
    // No entry matches, yet the empty outputs differ in shape: identifiers stay a column of 0
    // rows, while the names are 0 by 0.
    EXPECT_EQ(shape_of(output(be, 0)), (Shape{0, 1}));
    EXPECT_EQ(shape_of(output(be, 1)), (Shape{0, 0}));

    EXPECT_EQ(ok(call("fclose", {chars("all")})), Value(0.0));
    // Closing everything removes b and c but leaves the three standard streams listed.
    EXPECT_EQ(listed_fids(), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(numbers(ok(call("fopen", {}))), (std::vector<double>{0, 1, 2}));
}

TEST(FileIdentifiers, OpenOutputsAndMissingFiles) {
    TempDir dir;
    // One output more than the four that fopen fills, to show that the fifth is padded with 0.
    auto missing = call("fopen", {path_value(dir / "none.txt")}, 5);
    EXPECT_EQ(output(missing, 0), Value(-1.0));
    // Only the presence of a message is checked, not its wording.
    EXPECT_NE(text_of(output(missing, 1)), "");
    EXPECT_EQ(output(missing, 2), Value(make_char_row("")));
    EXPECT_EQ(output(missing, 3), Value(make_char_row("")));
    EXPECT_EQ(output(missing, 4), Value(0.0));
    // "r+" does not create a missing file; like a plain read it answers -1 rather than raising an
    // error.
    EXPECT_EQ(ok(call("fopen", {path_value(dir / "none.txt"), chars("r+")})), Value(-1.0));

    auto opened = call("fopen", {path_value(dir / "new.bin"), chars("wb")}, 4);
    const double fid = numbers(output(opened, 0)).at(0);
    // 0 to 2 belong to the standard streams, so a file's identifier starts at 3 or above.
    EXPECT_GE(fid, 3);
    EXPECT_EQ(output(opened, 1), Value(make_char_row("")));
    EXPECT_EQ(text_of(output(opened, 2)), "native");
    // No encoding was given: the 'b' in the permission makes it "binary" instead of UTF-8.
    EXPECT_EQ(text_of(output(opened, 3)), "binary");
    // The file exists as soon as it is opened, before any write or close.
    EXPECT_TRUE(std::filesystem::exists(dir / "new.bin"));
    EXPECT_EQ(output(call("fopen", {path_value(dir / "x"), chars("w")}, 0), 0), Value(std::string("<none>")));
    // The form without arguments also answers 0. It is the only close in this test that can cover
    // new.bin, whose identifier is never passed to fclose.
    EXPECT_EQ(ok(call("fclose", {})), Value(0.0));
    // 'w' truncates, 'a' appends, 'r+' keeps.
    put(dir / "t.txt", "hello");
    // Opened and closed without a write, so any change in the content would come from the open
    // itself.
    close_file(open_file(dir / "t.txt", "r+"));
    EXPECT_EQ(slurp(dir / "t.txt"), "hello");
    close_file(open_file(dir / "t.txt", "w"));
    EXPECT_EQ(slurp(dir / "t.txt"), "");
}

// Each row compares the form stored in the table with the text passed in, read back through a
// query. The "W" row empties f.txt, so the rows after it depend only on the file existing.
TEST(FileIdentifiers, PermissionMachineFormatAndEncodingForms) {
    TempDir dir;
    const Path p = dir / "f.txt";
    put(p, "x");
    using V = std::vector<std::string>;
    // Modifiers are stored in a fixed order, letter then 'b' or 't' then '+', so "r+b" and "rb+"
    // both become "rb+".
    EXPECT_EQ(stored(p, {"r+b"}), (V{"rb+", "native", "binary"}));
    EXPECT_EQ(stored(p, {"rb+"}), (V{"rb+", "native", "binary"}));
    // 't' is kept in the stored permission but, unlike 'b', leaves the encoding at UTF-8.
    EXPECT_EQ(stored(p, {"a+t"}), (V{"at+", "native", "UTF-8"}));
    // Outer blanks are dropped, and the next row shows that the letter is lowered.
    EXPECT_EQ(stored(p, {" r "}), (V{"r", "native", "UTF-8"}));
    EXPECT_EQ(stored(p, {"W"}), (V{"w", "native", "UTF-8"}));
    // Case is ignored, and "little-endian" may be joined by a hyphen or an underscore; "big
    // endian" below shows a space.
    for (const char* le : {"IEEE-LE", "l", "le", "pc", "little-endian", "Little_Endian"})
        EXPECT_EQ(stored(p, {"r", le}), (V{"r", "ieee-le", "UTF-8"})) << le;
    for (const char* be : {"b", "mac", "big endian"}) EXPECT_EQ(stored(p, {"r", be})[1], "ieee-be") << be;
    // The .l64 form stays a format of its own and is not folded into ieee-le.
    EXPECT_EQ(stored(p, {"r", "IEEE-LE.L64"})[1], "ieee-le.l64");
    EXPECT_EQ(stored(p, {"r", "VAX-D"})[1], "vaxd");
    EXPECT_EQ(stored(p, {"r", "default"})[1], "native");
    EXPECT_EQ(stored(p, {"r", "system"})[1], "native");
    // An encoding name is trimmed and lowered before it is stored.
    EXPECT_EQ(stored(p, {"r", "n", " Shift_JIS "})[2], "shift_jis");
    EXPECT_EQ(stored(p, {"r", "n", "klingon"})[2], "klingon");  // checked at the first read
}

// Unlike FailureRow, whose arguments are source text, this holds finished values. The identifier
// is only the last part; the loop puts "Marvex:fopen:" before it.
struct OpenFailure {
    std::vector<Value> args;
    std::string message;
    std::string identifier;
};

// Covers refusals in the open, query and listing forms, then checks that none of them added or
// removed an entry.
TEST(FileIdentifiers, FopenArgumentErrorsLeaveTheTableAlone) {
    TempDir dir;
    const Value p = path_value(dir / "f.txt");
    // The file really exists, so a bad argument that slipped through would open it and show up in
    // the final listing.
    put(dir / "f.txt", "x");
    const std::string perm = "fopen: invalid permission string: ", fmt = "fopen: invalid machine format: ";
    const std::string in = "fopen: invalid input arguments: ";
    // Some rows mark limits of the tolerant parsing: only outer blanks are trimmed, so the blank
    // inside "r x" is an unknown modifier; "é" is reported as a whole character, not as one of its
    // bytes; and "ieee_le" is refused although "Little_Endian" is accepted.
    const std::vector<OpenFailure> rows{
        {{p, chars("rbt")}, perm + "permission modifiers 'b' and 't' are mutually exclusive", "InvalidPermission"},
        {{p, chars("rbb")}, perm + "duplicate 'b' modifier in permission string", "InvalidPermission"},
        {{p, chars("r++")}, perm + "duplicate '+' modifier in permission string", "InvalidPermission"},
        {{p, chars("rtT")}, perm + "duplicate 't' modifier in permission string", "InvalidPermission"},
        {{p, chars("x")}, perm + "unsupported permission prefix 'x'", "InvalidPermission"},
        {{p, chars("r x")}, perm + "unrecognised permission modifier ' '", "InvalidPermission"},
        {{p, chars("ré")}, perm + "unrecognised permission modifier 'é'", "InvalidPermission"},
        {{p, chars("  ")}, perm + "permission string must not be empty", "InvalidPermission"},
        {{p, Value(1.0)}, perm + "expected permission as a string scalar or character vector", "InvalidPermission"},
        {{p, chars("r"), chars("ieee_le")}, fmt + "unsupported machine format 'ieee_le'", "InvalidMachineFormat"},
        {{p, chars("r"), chars(" ")}, fmt + "machine format must not be empty", "InvalidMachineFormat"},
        {{p, chars("r"), Value(2.0)}, fmt + "expected machine format as a string scalar or character vector",
         "InvalidMachineFormat"},
        {{p, chars("r"), chars("n"), chars(" ")}, "fopen: invalid encoding: encoding name must not be empty",
         "InvalidEncoding"},
        {{p, chars("r"), chars("n"), Value(1.0)},
         "fopen: invalid encoding: expected encoding as a string scalar or character vector", "InvalidEncoding"},
        {{p, chars("r"), chars("n"), chars("UTF-8"), chars("x")}, in + "too many input arguments", "InvalidInput"},
        {{Value(2.5)}, in + "file identifier must be an integer", "InvalidInput"},
        {{Value(std::nan(""))}, in + "file identifier must be finite", "InvalidInput"},
        {{Value(2147483648.0)}, in + "file identifier is out of range", "InvalidInput"},
        {{Value(3.0), chars("r")}, in + "too many input arguments", "InvalidInput"},
        {{chars("all"), chars("native"), chars("x")}, in + "too many input arguments", "InvalidInput"},
        {{chars("all"), chars("bogus")}, fmt + "unsupported machine format 'bogus'", "InvalidMachineFormat"},
        {{value_of("['abc'; 'def']")}, in + "expected filename as a string scalar or character vector", "InvalidInput"},
        {{chars("   ")}, in + "filename must not be empty", "InvalidInput"},
    };
    // Compared with a snapshot rather than {0, 1, 2}, so files left open elsewhere do not matter
    // here.
    const std::vector<double> before = listed_fids();
    for (const OpenFailure& row : rows)
        EXPECT_EQ(failure_of(call("fopen", row.args)), (Failure{row.message, "Marvex:fopen:" + row.identifier}))
            << row.message;
    EXPECT_EQ(listed_fids(), before);
    // 0.9999999999999999 is within the tolerance of 1.
    EXPECT_EQ(text_of(ok(call("fopen", {Value(0.9999999999999999)}))), "stdout");
}

// Separates two kinds of bad input: a well-formed identifier that is not open gives -1 and a
// message, while a malformed one raises an error.
TEST(FileIdentifiers, FcloseForms) {
    TempDir dir;
    const std::string invalid = "fclose: invalid file identifier. Use fopen to generate a valid file ID.";
    const double f = open_file(dir / "f", "w"), g = open_file(dir / "g", "w");
    // The unknown -1 stands between two open files to show that closing goes on after it.
    // std::to_string writes a double as "3.000000", which still reads as a whole number.
    auto mixed = call("fclose", {value_of("[" + std::to_string(f) + " -1 " + std::to_string(g) + "]")}, 2);
    EXPECT_EQ(output(mixed, 0), Value(-1.0));
    EXPECT_EQ(text_of(output(mixed, 1)), invalid);
    // An empty name from the query proves the close: both f and g are gone although the call
    // answered -1.
    EXPECT_EQ(ok(call("fopen", {Value(f)})), Value(make_char_row("")));
    EXPECT_EQ(ok(call("fopen", {Value(g)})), Value(make_char_row("")));

    const double h = open_file(dir / "h", "w");
    // The first mention closes h, so the second finds it no longer open and the whole call answers
    // -1.
    auto twice = call("fclose", {value_of("[" + std::to_string(h) + " " + std::to_string(h) + "]")}, 3);
    EXPECT_EQ(output(twice, 0), Value(-1.0));
    // The third output is padding, as fclose fills only the status and the message.
    EXPECT_EQ(output(twice, 2), Value(0.0));

    // Integer classes and nested cells.
    const double i = open_file(dir / "i", "w"), j = open_file(dir / "j", "w");
    EXPECT_EQ(ok(call("fclose", {value_of("{uint16(" + std::to_string(i) + "), {" + std::to_string(j) + "}}")})),
              Value(0.0));
    // Shows that the integer and the one in the inner cell were both reached and closed.
    EXPECT_EQ(listed_fids(), (std::vector<double>{0, 1, 2}));

    // Standard identifiers, empty arrays and an empty cell count as success, and so does 'all'
    // when no file is open.
    for (const char* fine : {"0", "[0 1 2]", "true", "[]", "zeros(1, 0)", "{}", "'ALL'", "\"all\""})
        EXPECT_EQ(ok(call("fclose", {value_of(fine)})), Value(0.0)) << fine;
    // On success the message output is an empty row of characters, not missing.
    auto closed = call("fclose", {Value(0.0)}, 2);
    EXPECT_EQ(output(closed, 1), Value(make_char_row("")));
    EXPECT_EQ(ok(call("fclose", {Value(0.0)}, 0)), Value(OutputList{}));

    // A malformed element raises before anything is closed.
    const double k = open_file(dir / "k", "w");
    const std::string in = "fclose: invalid input arguments: ";
    // The arguments are source text, so "1, 2" becomes two arguments. 'all' is matched strictly
    // here: a leading blank, a column of letters or a cell around it is refused.
    const FailureRow rows[] = {
        {"nan", "[3 NaN]", "fclose: invalid input arguments: file identifier must be finite"},
        {"half", "3.5", "fclose: invalid input arguments: file identifier must be an integer"},
        {"big", "2147483648", "fclose: invalid input arguments: file identifier is out of range"},
        {"int64", "int64(2147483648)", "fclose: invalid input arguments: file identifier is out of range"},
        {"al", "'al'", "fclose: invalid input arguments: file identifier must be numeric or 'all'"},
        {"blank", "' all'", "fclose: invalid input arguments: file identifier must be numeric or 'all'"},
        {"column", "['a'; 'l'; 'l']", "fclose: invalid input arguments: file identifier must be numeric or 'all'"},
        {"cell", "{'all'}", "fclose: invalid input arguments: file identifier must be numeric or 'all'"},
        {"complex", "1+2i", "fclose: invalid input arguments: file identifier must be numeric or 'all'"},
        {"two", "1, 2", "fclose: invalid input arguments: too many input arguments"},
    };
    for (const FailureRow& row : rows)
        EXPECT_EQ(failure_of(call("fclose", values_of(row.args))),
                  (Failure{row.message, std::string("Marvex:fclose:InvalidInput")}))
            << row.label;
    // k still answers with its name, so none of the refused calls closed it.
    EXPECT_EQ(text_of(ok(call("fopen", {Value(k)}))), (dir / "k").string());
    close_file(k);
}

// Follows one position through feof, fread, frewind and fgetl, then checks the identifier errors
// that feof and frewind share.
TEST(FileIdentifiers, FeofAndFrewind) {
    TempDir dir;
    const double empty = open_with(dir, "e", "");
    // An empty file is at its end before anything has been read.
    EXPECT_EQ(ok(call("feof", {Value(empty)})), Value(true));
    const double fid = open_with(dir, "d", "abc");
    EXPECT_EQ(ok(call("feof", {Value(fid)})), Value(false));
    EXPECT_EQ(numbers(ok(on_fid("fread", fid, "2, 'uint8'"))), (std::vector<double>{97, 98}));
    // Two of the three bytes are read, so one remains and the end is not reached.
    EXPECT_EQ(ok(call("feof", {Value(fid)})), Value(false));
    // Without a count fread takes what is left, here only 'c', which is 99.
    EXPECT_EQ(numbers(ok(on_fid("fread", fid, "'uint8'"))), (std::vector<double>{99}));
    EXPECT_EQ(ok(call("feof", {value_of("[" + std::to_string(fid) + "]")})), Value(true));
    // frewind produces no output, even when one is requested.
    EXPECT_EQ(ok(call("frewind", {Value(fid)}, 1)), Value(OutputList{}));
    EXPECT_EQ(ok(call("feof", {Value(fid)})), Value(false));
    // All three bytes come back, so the rewind moved the position as well as clearing the end
    // state.
    EXPECT_EQ(numbers(ok(on_fid("fread", fid, "'uint8'"))), (std::vector<double>{97, 98, 99}));
    // Rewound again because the read above consumed the file; fgetl then starts from the first
    // byte.
    EXPECT_EQ(ok(call("frewind", {Value(fid)})), Value(OutputList{}));
    EXPECT_EQ(text_of(ok(call("fgetl", {Value(fid)}))), "abc");
    // Standard streams are never at their end and rewinding them does nothing visible. Logical
    // values are accepted here, whereas fgetl and fgets refuse true.
    for (const char* std_id : {"0", "1", "2", "true", "false"}) {
        EXPECT_EQ(ok(call("feof", {value_of(std_id)})), Value(false)) << std_id;
        EXPECT_EQ(ok(call("frewind", {value_of(std_id)})), Value(OutputList{})) << std_id;
    }
    // Closed before the error checks on purpose: the loop below uses fid as an identifier that was
    // valid once.
    close_file(fid);
    close_file(empty);

    for (const char* name : {"feof", "frewind"}) {
        const std::string n = name;
        // The two builtins word the same refusal differently, so the expected prefix depends on
        // the name, while the identifier suffix is the same.
        const std::string in = n + (n == "feof" ? ": invalid file identifier input: " : ": invalid input arguments: ");
        const std::string id = "Marvex:" + n + ":InvalidInput";
        // Exactly one number is required: unlike fclose, an empty or two-element array is refused,
        // and text is not converted.
        const std::pair<const char*, std::string> rows[] = {
            {"-1", in + "file identifier must be non-negative"},
            {"NaN", in + "file identifier must be finite"},
            {"3.5", in + "file identifier must be an integer"},
            {"2147483648", in + "file identifier is out of range"},
            {"[]", in + "file identifier must be a numeric scalar"},
            {"[3 4]", in + "file identifier must be a numeric scalar"},
            {"'3'", in + "file identifier must be a numeric scalar"},
            {"\"3\"", in + "file identifier must be a numeric scalar"},
        };
        for (const auto& [args, message] : rows)
            EXPECT_EQ(failure_of(call(name, values_of(args))), (Failure{message, id})) << name << " " << args;
        // fid is well formed but no longer open, so the error is InvalidIdentifier rather than
        // InvalidInput.
        EXPECT_EQ(failure_of(call(name, {Value(fid)})),
                  (Failure{n + ": invalid file identifier. Use fopen to generate a valid file ID.",
                           "Marvex:" + n + ":InvalidIdentifier"}));
        // A wrong argument count is reported without the builtin's name and without an identifier.
        EXPECT_EQ(failure_of(call(name, {})), (Failure{"expected 1 args, got 0", std::nullopt}));
        EXPECT_EQ(failure_of(call(name, {Value(3.0), Value(4.0)})), (Failure{"expected 1 args, got 2", std::nullopt}));
    }
}

}  // namespace
}  // namespace marvex_runtime::testing::filetext
