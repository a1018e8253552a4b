// Shared steps of the data.*, Dataset.*, DataArray.* and DataTransaction.* builtins: argument
// counts, staging on open transactions, identifiers, dimension lists, array entries, attribute
// values and the dataset folder copy.
//
// Other names for the same routines, as some callers know them: `tx_id_of` is
// `tx_id_from_receiver`; `array_ref_of` is `resolve_data_array_handle`; `value_text` is
// `data_text_arg`; `expect_object_receiver` is `data_receiver_object`; `internal_property` is
// `data_hidden_property`; `shape_from_value` is `parse_shape_value`; `attr_value_to_json` is
// `value_to_attr_json`; `dataset_object_from_manifest` is `make_dataset_handle`;
// `advance_slice_cursor` is `advance_slice_counter`; `find_transaction` is `LockedTxRegistry::find`.
#pragma once

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/data/manifest.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace marvex_runtime::builtins::io::data {

struct TxRecord;

// "expected at least {n} args, got {got}" (no identifier, no builtin).
RuntimeError at_least_args_error(std::size_t n, std::size_t got);

// Looks the transaction up under the registry lock, requires it open ("{builtin}: transaction is
// not open") and lets `change` stage on it; the lock is released before returning.
qv::Status<RuntimeError> stage_on_transaction(const std::string& id, std::string_view builtin,
                                              const std::function<void(TxRecord&)>& change);

// "tx_<ms>_<seq>" and "ds_<ms>_<seq>", each from its own process-wide sequence starting at 1.
std::string next_transaction_id();
std::string next_dataset_id();

// The texts a dimension list reader fails with.
struct DimsMessages {
    std::string_view negative_integer;
    std::string_view bad_double;
    std::string_view wrong_kind;
};
inline constexpr DimsMessages kShapeMessages{"shape dimensions must be non-negative",
                                             "shape dimensions must be non-negative finite numbers",
                                             "shape must be a numeric vector"};
inline constexpr DimsMessages kSchemaMessages{"data schema dimensions must be non-negative",
                                              "data schema dimensions must be non-negative finite numbers",
                                              "data schema dimension field must be numeric tensor/vector"};
// An integer scalar, a double scalar (fraction cut) or a real tensor (one length per element).
qv::Result<std::vector<std::uint64_t>, RuntimeError> parse_dims_value(const Value& v, const DimsMessages& messages);

// [1024] for no dimensions, [min(d1, 65536)] for one, else min(d, 256) for the first two and
// min(d, 8) for the rest; a length of 0 counts as 1.
std::vector<std::uint64_t> default_chunk_shape(const std::vector<std::uint64_t>& shape);

// The manifest entry of a new array read from a meta or schema struct (`dtype`, `shape`, `chunk`,
// `codec`, each optional); `label` prefixes the text-field errors ("{label} dtype: ...").
qv::Result<marvex_runtime::data::DataArrayMeta, RuntimeError> array_meta_from_struct(
    const StructValue& spec, const std::string& name, std::string_view label, const DimsMessages& messages);

// A stored attribute value as a runtime value (null as "", numbers as doubles, arrays as 1xN
// cells, objects as structs).
Value attr_json_to_value(const marvex_runtime::data::RawJson& json);

// A 1xN cell of string scalars.
qv::Result<Value, RuntimeError> string_cell_row(const std::vector<std::string>& texts);

// Copies a dataset folder tree into `target` (created when missing, merged into when present);
// a target inside the source is refused before anything is copied ("{builtin}: ...").
qv::Status<RuntimeError> dataset_copy_tree(const std::string& source, const std::string& target,
                                           std::string_view builtin);

// Reads the manifest of `dataset` as a dataset error on failure.
qv::Result<marvex_runtime::data::DataManifest, RuntimeError> read_manifest(const std::string& dataset);

// The manifest entry of a DataArray handle's array, read afresh; "{builtin}: array '{name}' not
// found" when the manifest lacks it.
qv::Result<marvex_runtime::data::DataArrayMeta, RuntimeError> array_entry_of(const Value& receiver,
                                                                             std::string_view builtin);

// A 1xN double row of the lengths; "{builtin}: {message}" when it cannot be built.
BuiltinResult dims_row(const std::vector<std::uint64_t>& dims, std::string_view builtin);

}  // namespace marvex_runtime::builtins::io::data
