// Any text either decodes to a value or fails with jsondecode's error; nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "marvex/marvex-runtime/builtins/common/json_value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto r = marvex_runtime::builtins::common::decode_json_text(text);
    if (!r && r.error().message.rfind("jsondecode: ", 0) != 0) std::abort();
    return 0;
}
