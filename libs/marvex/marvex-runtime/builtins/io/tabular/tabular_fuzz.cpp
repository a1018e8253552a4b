// Fuzzes the reading core, the range grammar and the precision format of the delimited-text
// builtins. The first byte picks the reader's settings, the text up to the first NUL is a range,
// the text up to the second a precision format, the rest the file. Every reader must give a grid
// or a failure, and every crop a matrix whose data fills its shape.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "marvex/marvex-runtime/builtins/io/tabular/tabular.hpp"

using namespace marvex_runtime::builtins::io::tabular;

namespace {

std::string_view next_part(std::string_view& rest) {
    const size_t nul = rest.find('\0');
    const std::string_view part = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return part;
}

void check(Matrix m) {
    if (m.data.size() != m.rows * m.cols) std::abort();
    if ((m.rows == 0) != (m.cols == 0)) std::abort();
}

void crop(Grid grid, const RangeSpec& r) {
    if (grid.rows() > 4096 || grid.cols() > 4096) return;
    check(std::move(grid).crop(r.start_row, r.end_row, r.start_col, r.end_col));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view range_text = next_part(rest);
    const std::string_view format_text = next_part(rest);

    auto range = parse_range_text(range_text, mode & 1);
    if (!range && range.error().empty()) std::abort();
    if (range && range->end_col && !range->end_row && range_text.find(':') == std::string_view::npos) std::abort();
    const RangeSpec spec = range ? *range : RangeSpec{};

    if (auto format = parse_double_format(format_text)) {
        std::string out;
        append_formatted(out, *format, 1e300 * (mode & 2 ? -1 : 1));
        append_formatted(out, *format, 5e-324);
        if (out.size() > 2 * (format->prefix.size() + format->suffix.size() + 8192)) std::abort();
    }

    const Text text = text_of_bytes(rest);
    ZeroBasedOptions z;
    z.csv = mode & 4;
    z.delimiter = mode & 8 ? std::string(",") : std::string("::");
    z.skip_rows = (mode >> 4) & 3;
    z.skip_cols = (mode >> 6) & 1;
    if (auto read = read_zero_based(text, z)) crop(std::move(read->grid), spec);

    MatrixReadOptions m;
    static constexpr DelimiterKind kKinds[] = {DelimiterKind::Detect, DelimiterKind::Char, DelimiterKind::Text,
                                               DelimiterKind::Whitespace};
    m.kind = kKinds[(mode >> 1) & 3];
    m.delimiter = m.kind == DelimiterKind::Text ? "ab" : ";";
    m.empty_value = 0;
    if (mode & 0x80) {
        m.decimal = ",";
        m.thousands = ".";
    }
    if (auto grid = read_matrix_text(text, m)) crop(std::move(*grid), spec);
    return 0;
}
