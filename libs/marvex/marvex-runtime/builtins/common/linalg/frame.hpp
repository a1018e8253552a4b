// What every linear-algebra builtin shares: the re-wrap of the errors of the services it awaits,
// gathers through that re-wrap, the device handles a call uploads itself (freed whatever the
// outcome), uploads of real host results, the host conversions of logical and integer operands,
// and the collapse of one-element results.
#pragma once

#include <complex>
#include <optional>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common::linalg {

using marvex_builtins::AccelProvider;
using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::ComplexTensor;
using marvex_builtins::GpuTensorHandle;
using marvex_builtins::RuntimeError;
using marvex_builtins::Tensor;
using marvex_builtins::Value;

// The message of a pending interaction, which some builtins hand on unwrapped.
inline constexpr std::string_view kInteractionPending = "interaction pending...";

enum class Pending : bool {
    Wrap,         // every inner error is wrapped
    PassThrough,  // "interaction pending..." comes back as a bare error naming the builtin
};

// An inner error E as an error of `builtin`: E's message, the builtin's name, E's identifier, task
// id, call stack and phase where set, and E itself as the source. With PassThrough an E whose
// message is exactly "interaction pending..." becomes that message and the name alone.
RuntimeError rewrap_error(std::string_view builtin, RuntimeError inner, Pending pending);

// "expected at least 2 args, got 1": names no builtin, no identifier.
RuntimeError too_few_arguments(size_t least, size_t got);

// The value with its device arrays downloaded; a gather failure re-wrapped.
BuiltinResult gather_operand(std::string_view builtin, Value v, Pending pending);
// The downloaded real tensor of a device array (logical data as 1 and 0); a failure re-wrapped.
qv::Result<Tensor, RuntimeError> gather_handle(std::string_view builtin, const GpuTensorHandle& handle,
                                               Pending pending);

// Device handles a call uploaded itself: each is freed through the provider (its error dropped)
// by free_all or when the list goes, so none outlives the hook call it was made for.
class OwnedHandles {
public:
    explicit OwnedHandles(AccelProvider& provider) : provider_(provider) {}
    ~OwnedHandles() { free_all(); }
    OwnedHandles(const OwnedHandles&) = delete;
    OwnedHandles& operator=(const OwnedHandles&) = delete;

    // The tensor on the device, its handle kept for freeing; the provider's error otherwise.
    qv::Result<GpuTensorHandle, marvex_builtins::AccelError> upload(const Tensor& t);
    // A handle the provider made for this call (an intermediate), to be freed like an upload.
    void adopt(const GpuTensorHandle& handle) { owned_.push_back(handle); }
    // Frees one kept handle now (nothing when it is not kept).
    void release(const GpuTensorHandle& handle);
    void free_all();

private:
    AccelProvider& provider_;
    std::vector<GpuTensorHandle> owned_;
};

// A real host result handed to the provider in force: its new handle, or none when there is no
// provider or the upload fails (its error dropped).
std::optional<GpuTensorHandle> upload_result(const Tensor& t);

// Host conversions of the matrix operators: a logical scalar as the number 1 or 0, a logical array
// as a real tensor of 1 and 0, an integer through its 64-bit value (unsigned ones above the largest
// signed value saturate) as a double. Other values are returned unchanged.
Value logical_as_number(Value v);
double int_as_double(const marvex_builtins::IntValue& i);

// One element: a number (a complex number for complex data, even with a zero imaginary part);
// otherwise the array itself.
Value real_value(Tensor t);
Value complex_value(ComplexTensor t);

}  // namespace marvex_runtime::builtins::common::linalg
