/*
 * Supplies the dataset builtin tests with inputs and takes their results apart again. Builders
 * wrap plain vectors as runtime values and stack on each other, the schema builder resting on the
 * struct and row builders. Failed calls, absent properties and non-numeric results are recorded as
 * test failures and answered with an empty value, so the test runs on to its next check.
 */
#include "marvex/marvex-runtime/builtins/io/data/data_builtins_test_support.hpp"

#include <fstream>
#include <random>
#include <sstream>

namespace marvex_runtime::builtins::io::data::test {

using namespace marvex_runtime::testing;

ScratchDir::ScratchDir() {
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders.
    root_ = std::filesystem::temp_directory_path() / ("marvex_data_builtins_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec; the throwing one could let an
    // exception leave the destructor.
    std::filesystem::remove_all(root_, ec);
}

Value row(std::vector<double> v) {
    // The size is taken before the move, because a moved-from vector would give a length of 0.
    const std::uint64_t n = v.size();
    return Value(*marvex_builtins::make_tensor(std::move(v), {1, n}));
}

Value tensor(std::vector<double> v, std::vector<std::uint64_t> shape) {
    return Value(*marvex_builtins::make_tensor(std::move(v), Shape(shape.begin(), shape.end())));
}

Value cell_row(std::vector<Value> v) {
    const std::uint64_t n = v.size();
    return Value(*marvex_builtins::make_cell_array_handles_2d(std::move(v), 1, n));
}

Value fields(std::vector<std::pair<std::string, Value>> f) {
    StructValue s = marvex_builtins::make_struct_value();
    for (auto& [k, v] : f) s.insert(k, std::move(v));
    return Value(std::move(s));
}

Value schema_of(std::vector<std::pair<std::string, std::vector<double>>> shapes) {
    std::vector<std::pair<std::string, Value>> arrays;
    // For {"a", {4, 3}} the result is {arrays: {a: {shape: [4 3]}}}.
    for (auto& [name, dims] : shapes) arrays.emplace_back(name, fields({{"shape", row(std::move(dims))}}));
    return fields({{"arrays", fields(std::move(arrays))}});
}

Value prop(const Value& v, const std::string& name) {
    const Value* found = nullptr;
    if (const auto* o = v.get_if<ObjectInstance>()) found = o->properties.find(name);
    if (const auto* s = v.get_if<StructValue>()) found = s->fields.find(name);
    EXPECT_TRUE(found) << name;
    return found ? *found : Value();
}

Value ok(std::string_view name, BuiltinArgs args) {
    BuiltinResult r = call(name, std::move(args));
    EXPECT_TRUE(r) << name << ": " << (r ? "" : failure_of(r).message);
    return r ? std::move(*r) : Value();
}

std::vector<double> values_of(const Value& v) {
    if (const auto* t = v.get_if<Tensor>()) return {t->data.begin(), t->data.end()};
    if (const auto* d = v.get_if<double>()) return {*d};
    ADD_FAILURE() << "not numeric: " << v.fmt_debug();
    return {};
}

std::vector<std::uint64_t> shape_of(const Value& v) {
    if (const auto* t = v.get_if<Tensor>()) return {t->shape.begin(), t->shape.end()};
    // A value that is not a tensor, such as a double scalar, counts as 1x1.
    return {1, 1};
}

std::string slurp(const std::filesystem::path& p) {
    // Binary mode keeps line endings as stored, so comparisons are byte for byte.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace marvex_runtime::builtins::io::data::test
