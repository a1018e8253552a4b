// Dataset handles (objects with hidden text properties) and the dataset error shared by the
// dataset builtins.
#pragma once

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/data/manifest.hpp"

#include <string>
#include <string_view>

namespace marvex_runtime::builtins::io::data {

// The dataset error: identifier "MARVEX:Data:Error", builtin name "data".
RuntimeError data_error(std::string_view message);

// "{context}: expected object receiver" unless `v` is an object (of any class).
qv::Result<const ObjectInstance*, RuntimeError> data_receiver_object(const Value& v, std::string_view context);
// "object missing internal property '{name}'".
qv::Result<const Value*, RuntimeError> data_hidden_property(const ObjectInstance& o, std::string_view name);
// A string scalar's text or a char array's rows one after another; else "{context}: expected string value".
qv::Result<std::string, RuntimeError> data_text_arg(const Value& v, std::string_view context);
// The receiver's hidden text property `name` (receiver, property, text, in that order).
qv::Result<std::string, RuntimeError> data_hidden_text(const Value& v, std::string_view name, std::string_view context);
// The receiver's `__data_path`.
qv::Result<std::string, RuntimeError> dataset_path_of(const Value& v, std::string_view context);

// An object of `class_name` with the given hidden properties as string scalars.
Value make_data_handle(std::string class_name, std::initializer_list<std::pair<std::string_view, std::string>> props);

// A Dataset handle: __data_path, __data_id and __data_version ("updated_at:txn_sequence").
Value make_dataset_handle(const std::string& path, const marvex_runtime::data::DataManifest& manifest);
// Overwrites __data_id (when not empty) and __data_version from the provider's descriptor of the
// dataset; a failing provider leaves the handle as it is.
void apply_dataset_descriptor(const std::string& path, Value& handle);

// The three documented rows every dataset builtin registers.
extern const std::span<const ErrorRow> kDataErrorRows;

}  // namespace marvex_runtime::builtins::io::data
