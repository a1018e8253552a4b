// The frame of the set builtins (unique, union, intersect, setdiff, ismember): option words,
// operands brought into one value domain, the domain paths, output packing and the type resolver.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

// The options of every set builtin; each reads the words it has.
struct SetOptions {
    bool rows = false;
    bool stable = false;  // order: sorted (false) or stable
    bool last = false;    // occurrence: first (false) or last
};

// The option words a builtin takes besides "rows", "legacy" and "r2012a".
enum class SetWords : uint8_t {
    RowsOnly,            // ismember: every option read as text, trimmed
    Order,               // "sorted", "stable"
    OrderAndOccurrence,  // also "first", "last"
};

// The error of a set builtin whose row identifier ends with ":" and `suffix`, with `text`.
RuntimeError set_error(const BuiltinErrors& errors, std::string_view suffix, std::string text);
// The row's own message under the same lookup.
RuntimeError set_row_error(const BuiltinErrors& errors, std::string_view suffix);

// The option arguments left to right; the first refused word ends the parse.
qv::Result<SetOptions, RuntimeError> parse_set_options(std::span<const Value> args, SetWords words,
                                                       const BuiltinErrors& errors);

// One operand in its value domain.
using SetOperand = std::variant<Tensor, ComplexTensor, CharArray, StringArray>;
struct SetPair {
    SetOperand a;
    SetOperand b;
};

// unique's dispatch: numeric kinds to a Tensor, complex, char and string kinds to their arrays;
// any other kind fails with UnsupportedInputType and `expected` in its message.
qv::Result<SetOperand, RuntimeError> set_operand(Value a, const BuiltinErrors& errors);

// The pairing of two operands: complex with complex, string with string, char with char, else
// both through value_into_tensor (A first; a refusal takes `unsupported` as identifier suffix).
// With `promote_complex`, one complex operand brings the other to complex (its refusal: Internal).
qv::Result<SetPair, RuntimeError> set_pair(Value a, Value b, const BuiltinErrors& errors, bool promote_complex,
                                           std::string_view unsupported);

// Operands of which at least one is a device array, as two host tensors: a single device operand
// is downloaded and its partner goes through value_into_tensor (a refusal: Internal); two are
// downloaded, A first. Download errors pass unchanged.
qv::Result<SetPair, RuntimeError> gathered_pair(Value a, Value b, const BuiltinErrors& errors);

// C, two index vectors: IA and IC (unique), IA and IB (union, intersect), IA only (setdiff).
struct SetEvaluation {
    Value values;
    Tensor ia;
    Tensor ib;
};
using UniqueEvaluation = SetEvaluation;
using UnionEvaluation = SetEvaluation;
using IntersectEvaluation = SetEvaluation;
using SetdiffEvaluation = SetEvaluation;

struct IsMemberEvaluation {
    LogicalArray tf;
    Tensor loc;
};

using SetResult = qv::Result<SetEvaluation, RuntimeError>;
using MemberResult = qv::Result<IsMemberEvaluation, RuntimeError>;

// The domain paths. Each consumes its operands; `errors` names the builtin.
SetResult evaluate_unique(SetOperand a, const SetOptions& o, const BuiltinErrors& errors);
SetResult evaluate_union(SetPair p, const SetOptions& o, const BuiltinErrors& errors);
SetResult evaluate_intersect(SetPair p, const SetOptions& o, const BuiltinErrors& errors);
SetResult evaluate_setdiff(SetPair p, const SetOptions& o, const BuiltinErrors& errors);
MemberResult evaluate_ismember(SetPair p, bool rows, const BuiltinErrors& errors);

// A provider's host arrays as tensors (each built with make_tensor; a refusal is Internal).
qv::Result<std::vector<Tensor>, RuntimeError> host_tensors(std::vector<marvex_builtins::HostTensor> arrays,
                                                           size_t count, const BuiltinErrors& errors);

// The results by the requested output count: the first alone without a count, an empty list for
// 0, else the list cut or padded with zeros. Index vectors of one element become numbers.
BuiltinResult pack_set_outputs(Value first, std::vector<Tensor> indices, const BuiltinErrors& errors);

// The type resolver of unique, union, intersect and setdiff.
Type set_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

// "expected at least {least} args, got {given}", without builtin name or identifier.
RuntimeError too_few_arguments(size_t least, size_t given);

}  // namespace marvex_runtime::builtins::array::sorting_sets
