// Value shorthands for the struct builtins' tests (defined in struct_test_support.cpp). The
// initializer-list forms take elements written in place without building vectors at the call site.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::testing::structs {

Value num(double x);

Value tensor(std::vector<double> data, Shape shape);
Value tensor(std::initializer_list<double> data, std::initializer_list<uint64_t> shape);

// Elements in row-major (storage) order.
Value cell(std::vector<Value> values, Shape shape);
Value cell(std::initializer_list<Value> values, std::initializer_list<uint64_t> shape);
Value row(std::vector<Value> values);
Value row(std::initializer_list<Value> values);

Value make_struct(std::initializer_list<std::pair<const char*, Value>> fields);

// The field names of a struct, in their order.
std::vector<std::string> field_order(const Value& s);

// The char rows of an N-by-1 cell, as texts.
std::vector<std::string> texts(const Value& c);

Value element(const Value& c, size_t k);

}  // namespace marvex_runtime::testing::structs
