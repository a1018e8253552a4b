// The output list that a builtin with several results returns.
#include "marvex/marvex-runtime/builtins/common/deal.hpp"

#include <new>
#include <stdexcept>

#include <unistd.h>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::common {

Built<Value> make_output_list(uint64_t n, std::vector<Value> values) {
    if (values.size() > n) values.resize(n);
    if (values.size() < n) {
        // A count whose values could not fit in the machine's memory is refused before any
        // allocation is tried.
        const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page > 0 && n > static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / sizeof(Value)) {
            return qv::fail("output list of " + std::to_string(n) + " values is too large for memory");
        }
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
