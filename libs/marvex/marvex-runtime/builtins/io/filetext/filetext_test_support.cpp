/*
 * Drives the file builtins by name through `call`, as a program would, and turns arguments and
 * results into plain values that a test can compare. Opening and closing check themselves and
 * record a test failure without ending the test. The result readers likewise put a marker text or
 * an empty list in place of a value they cannot give, so a mismatch shows up in the comparison.
 */
#include "marvex/marvex-runtime/builtins/io/filetext/filetext_test_support.hpp"

#include "marvex/marvex-runtime/console.hpp"

namespace marvex_runtime::testing::filetext {

Value path_value(const Path& p) { return chars(p.string()); }

double open_file(const Path& p, std::string_view permission, std::string_view machinefmt,
                 std::string_view encoding) {
    std::vector<Value> args{path_value(p), chars(permission)};
    // The arguments are positional, so an encoding given without a machine format needs "native"
    // to hold the third place.
    if (!machinefmt.empty() || !encoding.empty()) args.push_back(chars(machinefmt.empty() ? "native" : machinefmt));
    if (!encoding.empty()) args.push_back(chars(encoding));
    auto r = call("fopen", std::move(args));
    EXPECT_TRUE(r) << failure_of(r);
    const double* fid = r ? r->get_if<double>() : nullptr;
    // Identifiers 0 to 2 belong to the standard streams, so a file that was really opened has at
    // least 3.
    EXPECT_TRUE(fid && *fid >= 3) << "fopen of " << p;
    return fid ? *fid : -1;
}

double open_with(const TempDir& dir, std::string_view name, std::string_view content, std::string_view permission,
                 std::string_view encoding) {
    // The content is written before the open, so the permission acts on a file that already
    // exists.
    put(dir / name, content);
    return open_file(dir / name, permission, "", encoding);
}

void close_file(double fid) {
    auto r = call("fclose", {Value(fid)});
    EXPECT_TRUE(r && *r == Value(0.0)) << "fclose " << fid;
}

BuiltinResult on_fid(std::string_view name, double fid, std::string_view args, OutputCount count) {
    std::vector<Value> all{Value(fid)};
    for (Value& v : values_of(args)) all.push_back(std::move(v));
    return call(name, std::move(all), count);
}

void expect_fid_failures(std::string_view name, double fid, std::span<const FidFailure> rows) {
    for (const FidFailure& row : rows) {
        auto r = on_fid(name, fid, row.args);
        EXPECT_EQ(failure_of(r), (Failure{row.message, identifier_of(row.identifier)})) << name << "(fid, " << row.args << ")";
    }
}

// A failed call becomes a text value, so comparing it with the expected value reports the message
// instead of reading a missing result.
Value ok(const BuiltinResult& r) { return r ? *r : Value(std::string("<failed: ") + r.error().message + ">"); }

std::string text_of(const Value& v) {
    // A char array without rows counts as empty text; one with several rows is not text here.
    if (auto* c = v.get_if<CharArray>(); c && c->rows <= 1) return c->rows ? c->row_text(0) : "";
    if (auto* s = v.get_if<std::string>()) return *s;
    return "<not text>";
}

std::vector<double> numbers(const Value& v) {
    if (auto* t = v.get_if<Tensor>()) return t->data.vec();
    if (auto* l = v.get_if<LogicalArray>()) return {l->data.begin(), l->data.end()};
    if (auto* d = v.get_if<double>()) return {*d};
    if (auto* b = v.get_if<bool>()) return {*b ? 1.0 : 0.0};
    return {};
}

Shape shape_of(const Value& v) {
    if (auto* t = v.get_if<Tensor>()) return t->shape;
    if (auto* l = v.get_if<LogicalArray>()) return l->shape;
    if (auto* c = v.get_if<CharArray>()) return {c->rows, c->cols};
    if (auto* c = v.get_if<CellArray>()) return c->shape;
    return {1, 1};
}

Value output(const BuiltinResult& r, size_t i) {
    if (!r) return Value(std::string("<failed: ") + r.error().message + ">");
    if (auto* list = r->get_if<OutputList>()) return i < list->values.size() ? list->values[i] : Value(std::string("<none>"));
    return i == 0 ? *r : Value(std::string("<none>"));
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    // Adding one char at a time keeps zero bytes, which a C string literal would end at.
    for (int b : values) out += static_cast<char>(b);
    return out;
}

std::string console(int stream) {
    std::string out;
    // Takes the records of both streams but returns one, so a test cannot ask for the other
    // stream's text in a second call.
    for (const ConsoleEntry& e : take_console_output().records)
        if (static_cast<int>(e.stream) == stream) out += e.text;
    return out;
}

}  // namespace marvex_runtime::testing::filetext

namespace marvex_builtins {
// GoogleTest finds PrintTo through the namespace of its argument, so this has to stay beside
// Value.
void PrintTo(const Value& v, std::ostream* os) { *os << v.fmt_debug(); }
}  // namespace marvex_builtins
