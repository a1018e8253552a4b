// The reduction tests' shared values, comparisons and trace listener, compiled once.
#include "marvex/marvex-runtime/builtins/math/reduction/statistics_test_support.hpp"

#include <bit>
#include <cmath>

#include "common/logging/log.hpp"

namespace marvex_runtime::testing::statistics {

// Calls builtins by name and checks what they return against expected values. Cases given as
// values and rows given as literal text both end in expect_case, which makes the call and hands
// the result to same. TraceLog stands apart from this and collects log lines through a listener
// tied to its own lifetime.
Value mat(std::vector<double> data, Shape shape) {
    return Value(*make_tensor(std::move(data), std::move(shape)));
}

Value row(std::vector<double> data) {
    const uint64_t n = data.size();
    return mat(std::move(data), {1, n});
}

Value num(double x) {
    return Value(x);
}

bool same(const Value& a, const Value& b, bool bits) {
    // NaN is settled first, because it never equals itself and its bits may differ. Bit comparison
    // then tells 0.0 from -0.0, which == treats as equal.
    const auto eq = [bits](double x, double y) {
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        return bits ? std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y) : x == y;
    };
    // Equal kinds are what make the typed reads of b below valid.
    if (a.kind() != b.kind()) return false;
    if (a.is<double>()) return eq(a.as<double>(), b.as<double>());
    if (!a.is<Tensor>()) return a == b;
    const Tensor &x = a.as<Tensor>(), &y = b.as<Tensor>();
    if (x.shape != y.shape || x.dtype != y.dtype) return false;
    for (size_t i = 0; i < x.data.size(); ++i) {
        if (!eq(x.data[i], y.data[i])) return false;
    }
    return true;
}

namespace {

void expect_case(const Case& c, const std::string& where, bool bits) {
    auto r = call(c.name, c.args);
    ASSERT_TRUE(r) << where << ": " << r.error().message;
    EXPECT_TRUE(same(*r, c.expected, bits))
        << where << ": got " << r->fmt_debug() << ", expected " << c.expected.fmt_debug();
}

}  // namespace

void expect_cases(const std::vector<Case>& cases, bool bits) {
    // The address difference gives the case's index, which works because c refers to the vector's
    // own element.
    for (const Case& c : cases) expect_case(c, c.name + " #" + std::to_string(&c - cases.data()), bits);
}

void expect_rows(std::span<const ValueRow> rows, bool bits) {
    for (const ValueRow& row : rows) {
        expect_case(Case{row.label, values_of(row.args), value_of(row.expected)},
                    std::string(row.label) + "(" + row.args + ")", bits);
    }
}

TraceLog::TraceLog() {
    qv::log::set_min_level(qv::log::Level::trace);
    // The listener holds this, so the object must stay at one address until the destructor removes
    // the listener.
    id = qv::log::add_listener([this](qv::log::Level, std::string_view target, std::string_view message) {
        lines.push_back(std::string(target) + " | " + std::string(message));
    });
}

TraceLog::~TraceLog() {
    qv::log::remove_listener(id);
    qv::log::set_min_level(qv::log::Level::info);
}

}  // namespace marvex_runtime::testing::statistics
