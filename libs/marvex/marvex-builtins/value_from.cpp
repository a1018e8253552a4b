// Value's converting constructor, instantiated here once for every payload.
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {

template <class T>
Value::Value(T&& payload)
    requires is_payload<std::remove_cvref_t<T>>
    : v_(std::in_place_index<payload_index<std::remove_cvref_t<T>>>, std::forward<T>(payload)) {}

// Every way a payload is handed over: moved, as a (const) lvalue, or as a const rvalue.
#define MARVEX_VALUE_FROM(P)          \
    template Value::Value(P&&);       \
    template Value::Value(P&);        \
    template Value::Value(const P&);  \
    template Value::Value(const P&&);
MARVEX_VALUE_FROM(IntValue)
MARVEX_VALUE_FROM(double)
MARVEX_VALUE_FROM(std::complex<double>)
MARVEX_VALUE_FROM(bool)
MARVEX_VALUE_FROM(LogicalArray)
MARVEX_VALUE_FROM(std::string)
MARVEX_VALUE_FROM(StringArray)
MARVEX_VALUE_FROM(CharArray)
MARVEX_VALUE_FROM(Tensor)
MARVEX_VALUE_FROM(ComplexTensor)
MARVEX_VALUE_FROM(CellArray)
MARVEX_VALUE_FROM(StructValue)
MARVEX_VALUE_FROM(GpuTensorHandle)
MARVEX_VALUE_FROM(ObjectInstance)
MARVEX_VALUE_FROM(HandleRef)
MARVEX_VALUE_FROM(Listener)
MARVEX_VALUE_FROM(OutputList)
MARVEX_VALUE_FROM(FunctionHandle)
MARVEX_VALUE_FROM(ExternalFunctionHandle)
MARVEX_VALUE_FROM(MethodFunctionHandle)
MARVEX_VALUE_FROM(BoundFunctionHandle)
MARVEX_VALUE_FROM(Closure)
MARVEX_VALUE_FROM(ClassRef)
MARVEX_VALUE_FROM(MException)
#undef MARVEX_VALUE_FROM
static_assert(std::variant_size_v<Value::Payloads> == 24, "one MARVEX_VALUE_FROM line per payload");

}  // namespace marvex_builtins
