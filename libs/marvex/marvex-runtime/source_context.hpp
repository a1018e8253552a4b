// Source texts of the running code, per thread, and the text of one argument of a call site.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "marvex/marvex-runtime/callsite.hpp"

namespace marvex_runtime {

struct SourceRecord {
    std::optional<uint64_t> id;
    std::shared_ptr<const std::string> name;
    std::shared_ptr<const std::string> text;
};

// Host side, per thread: register a source under its identifier before running code from it;
// set the current source while running a source without identifier (nothing clears it).
void register_source(SourceRecord record);
void set_current_source(std::optional<SourceRecord> record);

// A copy of the current source.
std::optional<SourceRecord> current_source();

// The text of the call's argument `index`, white space collapsed to single blanks and cut to 80
// bytes followed by "…"; nothing without a source text, span or text.
std::optional<std::string> current_source_context(const CallSite& site, size_t index);

}  // namespace marvex_runtime
