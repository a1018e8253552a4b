// Fuzzes one format pass: the input up to the first NUL byte is the format text; the rest
// makes the arguments. Every pass must end with a text or a runtime error.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "marvex/marvex-format/format.hpp"

using namespace marvex_builtins;
using namespace marvex_runtime::builtins::common::format;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t nul = input.find('\0');
    std::string_view fmt = input.substr(0, nul);
    std::string_view rest = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    std::vector<Value> args;
    size_t i = 0;
    while (i < rest.size() && args.size() < 16) {
        const uint8_t kind = static_cast<uint8_t>(rest[i++]) % 6;
        uint64_t bits = 0;
        const size_t n = std::min<size_t>(8, rest.size() - i);
        std::memcpy(&bits, rest.data() + i, n);
        i += n;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        switch (kind) {
            case 0: args.emplace_back(d); break;
            case 1: args.emplace_back(static_cast<double>(static_cast<int64_t>(bits) % 100000)); break;
            case 2: args.emplace_back(IntValue::u64(bits)); break;
            case 3: args.emplace_back(IntValue::i8(static_cast<int8_t>(bits))); break;
            case 4: args.emplace_back((bits & 1) != 0); break;
            default: args.push_back(Value::from_str(std::string_view(reinterpret_cast<const char*>(&bits), n))); break;
        }
    }
    ArgCursor cursor{args, 0};
    auto pass = format_with_spec(decode_escape_sequences("sprintf", fmt), cursor);
    if (pass && pass->consumed != cursor.index) __builtin_trap();
    return 0;
}
