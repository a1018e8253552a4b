/*
 * Builds callable bodies from plain C++ functions and installs them under names, so that a test
 * can hand a solver closures and look afterwards at where it evaluated them. The constructor gives
 * each body an id, a closure carries that id, and the callback given to UserFunctions uses it to
 * find the body again. The recorded invocations are the one source for both the call counts and
 * the evaluation points. The helpers that unpack results report a bad one as a non-fatal test
 * failure and return a placeholder, so the test runs on.
 */
#include "marvex/marvex-runtime/builtins/math/optim/optim_test_support.hpp"

#include <cmath>
#include <limits>
#include <map>

namespace marvex_runtime::testing::optim {

Body scalar(std::function<double(double)> f) {
    return [f = std::move(f)](std::span<const Value> args) -> BuiltinResult {
        // A one-element tensor is copied and its element overwritten, so the result keeps the
        // argument's shape; other arguments must convert to a double.
        if (const auto* t = args[0].get_if<Tensor>(); t && t->data.size() == 1) {
            Tensor out = *t;
            out.data.mut()[0] = f(t->data[0]);
            return Value(std::move(out));
        }
        return Value(f(*args[0].to_f64()));
    };
}

Body vector(std::function<std::vector<double>(const std::vector<double>&)> f) {
    return [f = std::move(f)](std::span<const Value> args) -> BuiltinResult {
        std::vector<double> x;
        if (const auto* t = args[0].get_if<Tensor>()) x.assign(t->data.begin(), t->data.end());
        else x.push_back(*args[0].to_f64());
        const std::vector<double> r = f(x);
        return Value(*make_tensor_2d(r, 1, r.size()));
    };
}

Body constant(Value v) {
    return [v = std::move(v)](std::span<const Value>) -> BuiltinResult { return v; };
}

struct TestFunctions::State {
    // Ids are one-based positions in this vector: the second body has id 2 and is reached at index
    // 1.
    std::vector<std::pair<std::string, Body>> bodies;
    std::map<std::string, uint64_t, std::less<>> ids;
    std::unique_ptr<UserFunctions> user;
};

TestFunctions::TestFunctions(std::vector<std::pair<std::string, Body>> bodies) : state_(std::make_unique<State>()) {
    state_->bodies = std::move(bodies);
    std::map<std::string, uint64_t> ids;
    for (size_t i = 0; i < state_->bodies.size(); ++i) ids[state_->bodies[i].first] = i + 1;
    state_->ids.insert(ids.begin(), ids.end());
    // The callback holds the State's heap address, which stays put for the object's lifetime. As
    // user is declared last, it is destroyed before the bodies it calls.
    State* s = state_.get();
    state_->user = std::make_unique<UserFunctions>(
        ids, [s](uint64_t id, std::span<const Value> args, size_t) { return s->bodies.at(id - 1).second(args); });
}

TestFunctions::~TestFunctions() = default;

Value TestFunctions::handle(std::string_view name) const {
    // The name must be one given to the constructor, since the lookup result is dereferenced
    // unchecked.
    return Value(Closure{std::string(name), state_->ids.find(name)->second, {}});
}

size_t TestFunctions::calls(std::string_view name) const { return points(name).size(); }

std::vector<double> TestFunctions::points(std::string_view name) const {
    const uint64_t id = state_->ids.find(name)->second;
    std::vector<double> out;
    for (const auto& inv : state_->user->invocations())
        if (inv.id == id) out.push_back(inv.args.empty() ? 0.0 : inv.args[0].to_f64().value_or(NAN));
    return out;
}

double number_of(const BuiltinResult& r) {
    if (!r) {
        ADD_FAILURE() << "call failed: " << r.error().message;
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Only a plain double counts as a number here; a 1-by-1 tensor is reported as a failure.
    if (const double* x = r->get_if<double>()) return *x;
    ADD_FAILURE() << "not a number: " << r->fmt_debug();
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace marvex_runtime::testing::optim

#include "marvex/marvex-runtime/console.hpp"

namespace marvex_runtime::testing::optim {

std::vector<std::string> console_lines() {
    std::vector<std::string> lines;
    for (auto& entry : take_console_output().records) {
        std::string text = std::move(entry.text);
        // Drops a single trailing newline, so text ending in two keeps one.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        lines.push_back(std::move(text));
    }
    return lines;
}

std::vector<Value> outputs_of(const BuiltinResult& r) {
    if (!r) {
        ADD_FAILURE() << "call failed: " << r.error().message;
        return {};
    }
    if (const auto* list = r->get_if<OutputList>()) return list->values;
    ADD_FAILURE() << "not an output list: " << r->fmt_debug();
    return {};
}

}  // namespace marvex_runtime::testing::optim
