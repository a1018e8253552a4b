// The output list that a builtin with several results returns.
#include "marvex/marvex-runtime/builtins/common/deal.hpp"

#include <new>
#include <stdexcept>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::common {

Built<Value> make_output_list(uint64_t n, std::vector<Value> values) {
    if (values.size() > n) values.resize(n);
    if (values.size() < n) {
        try {
            values.resize(n, Value(0.0));
        } catch (const std::bad_alloc&) {
            return qv::fail("output list of " + std::to_string(n) + " values is too large for memory");
        } catch (const std::length_error&) {
            return qv::fail("output list of " + std::to_string(n) + " values is too large for memory");
        }
    }
    return Value(OutputList{std::move(values)});
}

}  // namespace marvex_runtime::builtins::common
