// Helpers of the dataset builtin tests: a scratch folder, value builders and readers.
#pragma once

#include "marvex/marvex-runtime/call_test_support.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace marvex_runtime::builtins::io::data::test {

using marvex_builtins::Value;

inline constexpr const char* kDataId = "MARVEX:Data:Error";

// A fresh folder below the temporary folder, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return root_; }
    std::string at(const std::string& name) const { return (root_ / name).string(); }

private:
    std::filesystem::path root_;
};

Value row(std::vector<double> v);
Value tensor(std::vector<double> v, std::vector<std::uint64_t> shape);
Value cell_row(std::vector<Value> v);
// A struct of the given fields, in order.
Value fields(std::vector<std::pair<std::string, Value>> f);
// A schema {arrays: {name: {shape: dims}}} with the given array shapes.
Value schema_of(std::vector<std::pair<std::string, std::vector<double>>> shapes);

// The hidden property or struct field `name` of an object or struct.
Value prop(const Value& v, const std::string& name);
// A call that must succeed.
Value ok(std::string_view name, BuiltinArgs args);
// The doubles and the shape of a tensor result.
std::vector<double> values_of(const Value& v);
std::vector<std::uint64_t> shape_of(const Value& v);
std::string slurp(const std::filesystem::path& p);

}  // namespace marvex_runtime::builtins::io::data::test
