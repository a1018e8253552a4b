// Any byte string either reads as a JSON value or fails with an error; a read value writes back to
// text that reads again to the same value. The depth check passes every text that reads.
#include "common/json/record.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = qv::json::from_text<nlohmann::json>(text);
    {
        qv::json::TextSource s(text);
        (void)s.skip_value();
    }
    if (!v) return 0;
    if (!qv::json::check_depth(text)) std::abort();
    std::string again = qv::json::to_text(*v);
    auto w = qv::json::from_text<nlohmann::json>(again);
    if (!w || qv::json::to_text(*w) != again) std::abort();
    return 0;
}
