// The commit engine of dataset transactions.
#pragma once

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/data/manifest.hpp"

#include <span>

namespace marvex_runtime::builtins::io::data {

// Applies a transaction's staged changes with the conflict check, writes the manifest once and
// retires the transaction; on failure the transaction stays open.
BuiltinResult commit_transaction(const Value& receiver, std::span<const Value> options);

// An attribute value as JSON: integers, finite doubles (else null), logicals, texts; any other
// value as a JSON string of its debug text.
marvex_runtime::data::RawJson value_to_attr_json(const Value& v);

}  // namespace marvex_runtime::builtins::io::data
