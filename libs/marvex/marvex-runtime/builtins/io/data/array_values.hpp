// Shared steps of the DataArray methods: the handle's dataset and array, storing a payload, and
// writing values (whole or through a slice) into the manifest's array.
#pragma once

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/data/chunk_format.hpp"

#include <string>
#include <utility>

namespace marvex_runtime::builtins::io::data {

// (dataset path, array name) of a DataArray handle; `context` is the calling builtin's name.
qv::Result<std::pair<std::string, std::string>, RuntimeError> resolve_data_array_handle(const Value& v,
                                                                                      std::string_view context);

// Writes the payload's files and points the manifest entry `name` at them (shape from the payload).
qv::Status<RuntimeError> store_array_payload(marvex_runtime::data::DataManifest& manifest, const std::string& dataset,
                                             const std::string& name,
                                             const marvex_runtime::data::DataArrayPayload& payload);

// Writes `value` into array `name`: the whole array, or the block `spec` selects (only the chunks
// it meets when the array has a chunk index). Changes the manifest in memory only.
qv::Status<RuntimeError> write_array_values(marvex_runtime::data::DataManifest& manifest, const std::string& dataset,
                                            const std::string& name, const Value* spec, const Value& value);

// Stamps the manifest as changed now and writes it.
qv::Status<RuntimeError> commit_manifest_change(marvex_runtime::data::DataManifest& manifest, const std::string& dataset);

}  // namespace marvex_runtime::builtins::io::data
