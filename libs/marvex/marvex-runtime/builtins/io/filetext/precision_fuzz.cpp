// Fuzzes the precision and machine-format texts of fread, fwrite and fopen: the input up to the
// first NUL byte is the precision, up to the second the machine format, the rest element bytes.
// Every text must give a record or a non-empty detail, and elements of the exact types must come
// back byte for byte after decoding and encoding in the parsed byte order.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtins/io/filetext/precision.hpp"

using namespace marvex_runtime::builtins::io::filetext;

namespace {

template <class R>
void check(const R& r) {
    if (!r && r.error().empty()) std::abort();
}

std::string_view next_part(std::string_view& rest) {
    const size_t nul = rest.find('\0');
    const std::string_view part = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view precision = next_part(rest);
    const std::string_view format = next_part(rest);

    const auto read = parse_read_precision_text(precision);
    const auto write = parse_write_precision_text(precision);
    const auto order = parse_machine_format_text(format);
    check(read);
    check(write);
    check(order);
    check(canonical_machine_format_text(format));
    if (read && read->output == OutputClass::Char && read->input != ElementType::U8 && read->input != ElementType::U16)
        std::abort();
    if (!write || !order) return 0;

    const ElementType type = *write;
    if (type == ElementType::U64 || type == ElementType::I64 || type == ElementType::Single) return 0;
    const size_t width = element_size(type);
    const size_t count = rest.size() / width;
    const auto* bytes = reinterpret_cast<const uint8_t*>(rest.data());
    std::vector<double> values(count);
    decode_elements(type, *order, bytes, count, values.data());
    std::vector<uint8_t> again(count * width);
    encode_elements(type, *order, values.data(), count, again.data());
    for (size_t i = 0; i < again.size(); ++i)
        if (again[i] != bytes[i]) std::abort();
    return 0;
}
