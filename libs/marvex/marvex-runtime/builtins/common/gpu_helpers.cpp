/*
 * Runs a device handle through the general value gather, then folds the kinds that may come back
 * into one host Tensor.
 */
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

#include "marvex/marvex-gather/gather.hpp"

namespace marvex_runtime::builtins::common {

using namespace marvex_builtins;

qv::Result<Tensor, RuntimeError> gather_to_host(const GpuTensorHandle& handle) {
    Value gathered = QV_TRY(gather_value(Value(handle)));
    switch (gathered.kind()) {
        case Value::Kind::Tensor: return gathered.take<Tensor>();
        case Value::Kind::LogicalArray: return Tensor::from_logical(gathered.as<LogicalArray>());
        // A gathered scalar is a plain number here: 2.5 becomes the 1-by-1 tensor [2.5], and a
        // make_tensor failure gets the same "gather: " prefix.
        case Value::Kind::Num: {
            auto t = make_tensor({gathered.as<double>()}, Shape{1, 1});
            if (!t) return qv::fail(new_runtime_error("gather: " + t.error()));
            return std::move(t).value();
        }
        default: return qv::fail(new_runtime_error("gather: unexpected value kind " + gathered.fmt_debug()));
    }
}

}  // namespace marvex_runtime::builtins::common
