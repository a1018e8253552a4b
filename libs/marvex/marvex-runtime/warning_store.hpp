// The warning store: per thread, the warnings that were printed or raised as errors, in order.
// Bounded: past kWarningStoreMaxRecords records or kWarningStoreMaxBytes bytes of text the oldest
// records are dropped and counted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "marvex/marvex-runtime/bounded_log.hpp"

namespace marvex_runtime {

struct WarningRecord {
    std::string identifier;
    std::string message;
};

inline constexpr size_t kWarningStoreMaxRecords = 1024;
inline constexpr size_t kWarningStoreMaxBytes = size_t{1} << 20;

void push_warning_record(std::string_view identifier, std::string_view message);
// Host side: this thread's records, oldest first; the store is left empty.
Drained<WarningRecord> take_warning_records();

}  // namespace marvex_runtime
