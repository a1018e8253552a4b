// gpuArray's argument reading (sizes, class words, 'like'), its host conversions and its error rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::acceleration::gpu::gpuarray_support {

// gpuArray's error table, in its documented order.
enum Row : size_t {
    kNoProvider,
    kOptionArgument,
    kLikeMissing,
    kLikeDuplicate,
    kCodistributed,
    kConflicting,
    kUnknownOption,
    kSizeArgument,
    kLikePrototype,
    kInputType,
    kConversion,
    kReshape,
    kProviderIo,
    kInternal
};
extern const ErrorRow kRows[14];
extern const BuiltinErrors kErrors;
// The text with the row's identifier; the row's own message.
RuntimeError error(Row r, std::string text);
RuntimeError error(Row r);

// The class the uploaded data take: double, single, logical or an integer class.
enum class Target : uint8_t { Double, Single, Logical, Int };
struct TargetClass {
    Target kind = Target::Double;
    IntClass int_class = IntClass::I8;
    bool operator==(const TargetClass&) const = default;
};

using Sizes = std::vector<uint64_t>;

struct Options {
    Sizes sizes;
    bool vector_seen = false;
    std::optional<TargetClass> cls;
    std::optional<Value> prototype;
};

// Size arguments from position 1 (integers, numbers, one size vector); the index of the first
// argument that is not one.
qv::Result<size_t, RuntimeError> read_sizes(std::span<const Value> args, Options& o);
// Class words, 'gpuarray' and 'like' with its prototype, from position k on.
qv::Status<RuntimeError> read_options(std::span<const Value> args, size_t k, Options& o);
// The class a 'like' prototype stands for.
qv::Result<TargetClass, RuntimeError> prototype_class(const Value& p);
// A host input as doubles: scalars 1-by-1, logical as 1 and 0, characters as their codes.
qv::Result<Tensor, RuntimeError> host_tensor(const Value& x);
// The values converted in place to the class, in one pass.
qv::Status<RuntimeError> convert(std::vector<double>& data, TargetClass c);

}  // namespace marvex_runtime::builtins::acceleration::gpu::gpuarray_support
