// Shared steps of the DataArray methods: the handle's dataset and array, storing a payload, and
// writing values (whole or through a slice) into the manifest's array.
#pragma once

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/data/chunk_format.hpp"

#include <span>
#include <string>
#include <utility>

namespace marvex_runtime::builtins::io::data {

// (dataset path, array name) of a DataArray handle; `context` is the calling builtin's name.
qv::Result<std::pair<std::string, std::string>, RuntimeError> resolve_data_array_handle(const Value& v,
                                                                                      std::string_view context);

// Writes the payload's files and points the manifest entry `name` at them (shape from the payload).
// An array the dataset's manifest already lists is written as files of the next generation
// (`marvex_runtime::data::next_generation`); a new array as files of generation 0.
qv::Status<RuntimeError> store_array_payload(marvex_runtime::data::DataManifest& manifest, const std::string& dataset,
                                             const std::string& name,
                                             const marvex_runtime::data::DataArrayPayload& payload,
                                             std::uint64_t generation);

// Writes `value` into array `name`: the whole array, or the block `spec` selects (only the chunks
// it meets when the array has a chunk index). Changes the manifest in memory only.
qv::Status<RuntimeError> write_array_values(marvex_runtime::data::DataManifest& manifest, const std::string& dataset,
                                            const std::string& name, const Value* spec, const Value& value);

// A shape from an integer scalar, a double scalar or a real tensor (fractions cut toward zero).
qv::Result<std::vector<std::uint64_t>, RuntimeError> parse_shape_value(const Value& v);

// Largest element count the DataArray methods build in memory.
inline constexpr std::uint64_t kMaxBuiltElements = std::uint64_t{1} << 36;

// Stamps the manifest as changed now and writes it; then the files of the arrays `rewritten` that
// the written manifest no longer refers to are removed.
qv::Status<RuntimeError> commit_manifest_change(marvex_runtime::data::DataManifest& manifest,
                                                const std::string& dataset,
                                                std::span<const std::string> rewritten = {});

}  // namespace marvex_runtime::builtins::io::data
