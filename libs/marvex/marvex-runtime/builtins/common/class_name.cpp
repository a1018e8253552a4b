/*
 * Turns a runtime value into its class name by switching on its kind. Integers and real tensors
 * need a second switch, on the integer class or the element dtype, while objects and handles carry
 * their name in the value itself. Whatever no case returns for ends in a fallback name.
 */
#include "marvex/marvex-runtime/builtins/common/class_name.hpp"

namespace marvex_runtime::builtins::common {

using marvex_builtins::IntClass;
using marvex_builtins::NumericDType;
using marvex_builtins::Value;

std::string class_name_of(const Value& v) {
    using K = Value::Kind;
    switch (v.kind()) {
        case K::Int:
            switch (v.as<marvex_builtins::IntValue>().int_class()) {
                case IntClass::I8: return "int8";
                case IntClass::I16: return "int16";
                case IntClass::I32: return "int32";
                case IntClass::I64: return "int64";
                case IntClass::U8: return "uint8";
                case IntClass::U16: return "uint16";
                case IntClass::U32: return "uint32";
                case IntClass::U64: return "uint64";
            }
            // Reached only when the integer class is none of those listed above.
            return "int32";
        case K::Num:
        // Being complex does not show in the name: these share "double" with real scalars.
        case K::Complex:
        case K::ComplexTensor: return "double";
        // The dtype decides, so a U8 tensor reports "uint8", just as a U8 integer scalar does.
        case K::Tensor:
            switch (v.as<marvex_builtins::Tensor>().dtype) {
                case NumericDType::F64: return "double";
                case NumericDType::F32: return "single";
                case NumericDType::U8: return "uint8";
                case NumericDType::U16: return "uint16";
            }
            return "double";
        case K::Bool:
        case K::LogicalArray: return "logical";
        case K::String:
        case K::StringArray: return "string";
        case K::CharArray: return "char";
        case K::Cell: return "cell";
        case K::Struct: return "struct";
        // Names the container; the element type on the device is not consulted.
        case K::GpuTensor: return "gpuArray";
        case K::Object: return v.as<marvex_builtins::ObjectInstance>().class_name;
        case K::HandleObject: {
            const std::string& name = v.as<marvex_builtins::HandleRef>().class_name;
            // A handle without a class name of its own still gets a non-empty answer.
            return name.empty() ? "handle" : name;
        }
        case K::Listener: return "event.listener";
        case K::OutputList: return "output_list";
        // Every callable representation listed here reports one name, so callers cannot tell them
        // apart by class.
        case K::FunctionHandle:
        case K::ExternalFunctionHandle:
        case K::MethodFunctionHandle:
        case K::BoundFunctionHandle:
        case K::Closure: return "function_handle";
        case K::ClassRef: return "meta.class";
        case K::MException: return "MException";
    }
    return "double";
}

}  // namespace marvex_runtime::builtins::common
