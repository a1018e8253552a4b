/*
 * Turns the text-like values a builtin may receive into one flat list of optional strings plus a
 * shape, and packs flags back into logical results. A builtin gathers its argument to the host
 * first and then collects its texts, with an absent entry standing for the missing string.
 * Alongside stand byte search, strict UTF-8 decoding, lowercasing, a size guard and the type
 * resolvers that predict result types. Failures carry the builtin's name, so callers can pass them
 * on as they are.
 */
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"

#include <cstring>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/text_services.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

namespace marvex_runtime::builtins::strings::common {

using namespace marvex_builtins;

namespace {

RuntimeError not_text(std::string_view builtin, std::string_view label) {
    return error_with_builtin(
        new_runtime_error(std::string(builtin) + ": " + std::string(label) +
                          " must be text (string array, character array, or cell array of character vectors)"),
        builtin);
}

RuntimeError bad_cell_element(std::string_view builtin) {
    return error_with_builtin(
        new_runtime_error(std::string(builtin) + ": cell array elements must be character vectors or string scalars"),
        builtin);
}

// The two optionals mean different things: an empty outer one says the value is not a text scalar,
// an empty inner one says it is the missing string. Callers must test the outer one before reading
// the inner one.
std::optional<std::optional<std::string>> cell_element_text(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::String: return string_or_missing(v.as<std::string>());
        case Value::Kind::StringArray:
            if (v.as<StringArray>().data.size() != 1) return std::nullopt;
            return string_or_missing(v.as<StringArray>().data[0]);
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            // The inner type is spelled out so that a char array without rows becomes present,
            // empty text and not a refusal.
            if (c.rows == 0) return std::optional<std::string>(std::string());
            if (c.rows == 1) return std::optional<std::string>(c.row_text(0));
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

}  // namespace

BuiltinResult host_argument(std::string_view builtin, Value v) {
    auto host = marvex_runtime::builtins::common::host_value(std::move(v));
    if (!host) return qv::fail(error_with_builtin_defaults(std::move(host).error(), builtin));
    return host;
}

qv::Status<RuntimeError> check_text_size(std::string_view builtin, uint64_t bytes, bool as_chars,
                                         std::string_view identifier) {
    // The text is measured as a 1 x bytes array. For characters four bytes are charged per UTF-8
    // byte, an upper bound since a character takes at least one byte: 10 bytes are checked as 10
    // elements of 4.
    const uint64_t dims[] = {1, bytes};
    auto fits = marvex_runtime::builtins::common::random_args::checked_allocation(builtin, dims, as_chars ? 4 : 1);
    if (fits) return {};
    return qv::fail(marvex_builtins::error_with_identifier(
        marvex_builtins::build_runtime_error(std::move(fits.error()), builtin), identifier));
}

// Only the text side is folded, so kMissingString must itself be in lower case for capitals to
// match. The length test comes first and keeps the index into both strings in range.
bool is_missing_text(std::string_view text) {
    if (text.size() != kMissingString.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kMissingString[i]) return false;
    }
    return true;
}

std::optional<std::string> string_or_missing(std::string text) {
    if (is_missing_text(text)) return std::nullopt;
    return text;
}

// Strings, string arrays and cell elements of those kinds go through the missing test, but char
// rows do not: the characters "<missing>" stay ordinary text.
qv::Result<TextElements, RuntimeError> collect_text_elements(std::string_view builtin, Value value,
                                                             std::string_view label) {
    TextElements out;
    switch (value.kind()) {
        case Value::Kind::String:
            out.texts.push_back(string_or_missing(std::move(value.as<std::string>())));
            out.shape = {1, 1};
            break;
        case Value::Kind::StringArray: {
            // The buffer is shared with the caller's value, so each text is copied once, in place.
            const StringArray& sa = value.as<StringArray>();
            out.texts.reserve(sa.data.size());
            for (const std::string& s : sa.data) {
                if (is_missing_text(s)) {
                    // The empty emplace_back adds an absent entry, so the missing string keeps its
                    // position in the list.
                    out.texts.emplace_back();
                } else {
                    out.texts.emplace_back(std::in_place, s);
                }
            }
            out.shape = sa.shape;
            break;
        }
        case Value::Kind::CharArray: {
            const CharArray& c = value.as<CharArray>();
            // A 0x5 char array has no rows to read, so its shape becomes 0x1: one column, as for
            // other char arrays, whatever its width.
            if (c.rows == 0) {
                out.shape = {0, 1};
                break;
            }
            out.texts.reserve(c.rows);
            for (uint64_t r = 0; r < c.rows; ++r) out.texts.emplace_back(c.row_text(r));
            out.shape = {c.rows, 1};
            break;
        }
        case Value::Kind::Cell: {
            const CellArray& cell = value.as<CellArray>();
            out.from_cell = true;
            out.shape = {cell.rows, cell.cols};
            out.texts.reserve(cell.rows * cell.cols);
            // A null cell pointer stands for the empty matrix; this one shared value lets such
            // elements take the same path as the others.
            static const Value kEmpty = empty_matrix_value();
            for (uint64_t c = 0; c < cell.cols; ++c) {
                for (uint64_t r = 0; r < cell.rows; ++r) {
                    // Cells are stored row by row while the result is column-major, hence the
                    // column loop outside. A 2x2 cell stored as a, b, c, d is read at indices 0,
                    // 2, 1, 3 and gives a, c, b, d.
                    const GcPtr& p = cell.data[r * cell.cols + c];
                    auto text = cell_element_text(p ? *p : kEmpty);
                    if (!text) return qv::fail(bad_cell_element(builtin));
                    out.texts.push_back(std::move(*text));
                }
            }
            break;
        }
        default: return qv::fail(not_text(builtin, label));
    }
    if (!out.texts.empty() && out.texts.size() != element_count(out.shape)) return qv::fail(not_text(builtin, label));
    return out;
}

size_t find_bytes(std::string_view haystack, std::string_view needle, size_t from) {
    // The first test must come before the subtraction, which is unsigned and would wrap if from
    // lay past the end.
    if (from > haystack.size() || haystack.size() - from < needle.size()) return std::string_view::npos;
    const char* const base = haystack.data();
    const char* p = base + from;
    // With 5 bytes and a needle of 2 this is base + 3; a match starting later would run past the
    // haystack.
    const char* const last = base + (haystack.size() - needle.size());  // last possible start
    if (haystack.size() - from > 256 && needle.size() > 1) {
        const void* hit = ::memmem(p, haystack.size() - from, needle.data(), needle.size());
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : std::string_view::npos;
    }
    // Reading needle[0] and taking size() - 1 both rely on the needle not being empty.
    const char first = needle[0];
    const size_t rest = needle.size() - 1;
    while (p <= last) {
        // The count covers the starts from p to last inclusive, so any hit leaves enough bytes
        // after it for the memcmp of the rest.
        p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(last - p) + 1));
        if (p == nullptr) break;
        if (std::memcmp(p + 1, needle.data() + 1, rest) == 0) return static_cast<size_t>(p - base);
        ++p;
    }
    return std::string_view::npos;
}

// The surrogate range 0xD800 to 0xDFFF falls between the two accepted ranges. An empty span gives
// true.
bool all_scalar_values(std::span<const char32_t> chars) {
    bool ok = true;
    for (const char32_t c : chars) ok &= c < 0xD800 || (c >= 0xE000 && c <= 0x10FFFF);
    return ok;
}

// Validity is decided by a round trip: each decoded character is encoded again and must give
// exactly the bytes it was read from. An overlong form therefore fails, because its character has
// a shorter encoding.
bool decode_valid_utf8(std::string_view text, std::vector<char32_t>& out) {
    out.clear();
    std::string again;
    for (size_t i = 0, len = 0; i < text.size(); i += len) {
        const char32_t c = decode_utf8_at(text, i, len);
        again.clear();
        append_utf8(again, c);
        if (again != text.substr(i, len)) return false;
        out.push_back(c);
    }
    return true;
}

std::string lowercase_text(std::string_view text) {
    std::string out(text);
    char* c = out.data();
    char* const end = c + out.size();
    for (; c != end; ++c) {
        const auto b = static_cast<unsigned char>(*c);
        // One subtraction tests for A to Z: 'C' gives 2, below 26, and gains 32 to become 'c',
        // while '@' gives -1, which is huge as unsigned and stays as it is. The first non-ASCII
        // byte ends the loop.
        if (b >= 0x80) break;
        *c = static_cast<char>(b + (static_cast<unsigned>(b - 'A') < 26u ? 32 : 0));
    }
    // The partly lowered copy is dropped and the whole original is lowered again, since rules such
    // as final sigma depend on neighbouring characters.
    if (c != end) return unicode_full_lower(text);
    return out;
}

std::vector<std::optional<std::string>> lowercase_text_list(std::vector<std::optional<std::string>> entries) {
    for (auto& e : entries)
        if (e) *e = lowercase_text(*e);
    return entries;
}

BuiltinResult logical_output_value(std::string_view builtin, std::vector<uint8_t> flags, Shape shape) {
    // A single flag becomes a Bool without a look at the shape, and any nonzero byte counts as
    // true.
    if (flags.size() == 1) return Value(flags[0] != 0);
    auto array = make_logical_array(std::move(flags), std::move(shape));
    if (!array)
        return qv::fail(error_with_builtin(new_runtime_error(std::string(builtin) + ": " + array.error()), builtin));
    return Value(std::move(array).value());
}

Type text_compare_result_type(std::span<const Type> args, const ResolverContext&) {
    // Just the first two arguments are compared here, so a further argument, such as a length,
    // does not stop the result from being Bool. This test must precede the search for Any.
    if (args.size() >= 2 && args[0] == Type(Type::String{}) && args[1] == Type(Type::String{})) return Type::Bool{};
    for (const Type& t : args)
        if (t == Type(Type::Any{})) return Type::Any{};
    return Type::Logical{};
}

Type text_transform_type_resolver(std::span<const Type> args, const ResolverContext&) {
    if (args.empty()) return Type::Any{};
    if (args[0] == Type(Type::String{})) return Type::String{};
    // The cell type is passed through only when it has no fixed length and its element type is
    // known to be String; other cells resolve to Any.
    if (const auto* cell = args[0].get_if<Type::Cell>();
        cell && !cell->length && cell->element && **cell->element == Type(Type::String{}))
        return args[0];
    return Type::Any{};
}

Type text_count_result_type(std::span<const Type> args, const ResolverContext&) {
    if (args.empty() || args[0] == Type(Type::Any{})) return Type::Any{};
    if (args[0] == Type(Type::String{})) return Type::Num{};
    return Type::Tensor{};
}

}  // namespace marvex_runtime::builtins::strings::common
