// One element of a logical, string, char, real or complex array written by setfield, and the
// positions its selectors resolve to: one position k is the k-th element in column-major order for
// every kind; a real tensor keeps its class.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"

namespace marvex_runtime::builtins::structs::core {

namespace element_write {
namespace {

const std::string kExceeds = "Index exceeds the number of array elements.";
const std::string kExceedsZero = "Index exceeds the number of array elements (0).";
const std::string kTooMany = "setfield: indexing with more than two indices is not supported yet";

RuntimeError fail(const std::string& detail) {
    return setfield_internal_error(detail);
}

// A real number stored under the tensor's class: uint8 and uint16 round to nearest and saturate
// (NaN gives 0), single rounds to float.
double to_class(double x, NumericDType dtype) {
    // NaN is handled first because clamp would pass it through. Rounding comes before clamping,
    // with halves away from zero: 2.5 gives 3, 300 gives 255 for uint8, and -3 gives 0.
    auto saturate = [&](double hi) { return std::isnan(x) ? 0.0 : std::clamp(std::round(x), 0.0, hi); };
    switch (dtype) {
        case NumericDType::U8: return saturate(255.0);
        case NumericDType::U16: return saturate(65535.0);
        // The tensor holds doubles, so the trip through float drops the precision a single cannot
        // keep.
        case NumericDType::F32: return static_cast<double>(static_cast<float>(x));
        default: return x;
    }
}

// The value as one real number, or nothing when it has no such reading; callers turn nothing into
// their own error. Tensors count only with exactly one element.
std::optional<double> real_of(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = v.get_if<double>()) return *d;
    if (auto* b = v.get_if<bool>()) return *b ? 1.0 : 0.0;
    if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return t->data[0];
    return std::nullopt;
}

}  // namespace
}  // namespace element_write

// resolve_index_selector: `end` becomes the extent it stands for in the target.
qv::Result<std::vector<uint64_t>, RuntimeError> resolve_index_selector(const Value& target, const IndexSelector& sel) {
    using namespace element_write;
    std::vector<uint64_t> out;
    const size_t n = sel.size();
    for (size_t p = 0; p < n; ++p) {
        if (auto* s = std::get_if<IndexScalar>(&sel[p])) {
            out.push_back(s->position);
            continue;
        }
        // Reached only for an `end`. Three or more plain numbers get through here and are refused
        // by storage_position with the same message.
        if (n > 2) return qv::fail(fail(kTooMany));
        uint64_t e = 0;
        switch (target.kind()) {
            case Value::Kind::LogicalArray: {
                auto& a = target.as<LogicalArray>();
                if (n == 1) e = a.data.size();
                else if (a.shape.size() < 2) return qv::fail(fail(kExceedsZero));
                else e = a.shape[p];
                break;
            }
            case Value::Kind::Tensor: {
                auto& a = target.as<Tensor>();
                if (n == 1) e = a.data.size();
                else if (p == 0) e = a.shape.empty() ? 1 : a.shape[0];
                else e = a.shape.size() < 2 ? 1 : a.shape[1];
                break;
            }
            case Value::Kind::StringArray: {
                auto& a = target.as<StringArray>();
                e = n == 1 ? a.data.size() : (p == 0 ? a.rows : a.cols);
                break;
            }
            case Value::Kind::CharArray: {
                auto& a = target.as<CharArray>();
                e = n == 1 ? a.rows * a.cols : (p == 0 ? a.rows : a.cols);
                break;
            }
            case Value::Kind::ComplexTensor: {
                auto& a = target.as<ComplexTensor>();
                e = n == 1 ? a.data.size() : (p == 0 ? a.rows : a.cols);
                break;
            }
            // Any kind not listed above is read as a cell array, so callers must not pass other
            // kinds.
            default: {
                auto& a = target.as<CellArray>();
                e = n == 1 ? a.data.size() : (p == 0 ? a.rows : a.cols);
                break;
            }
        }
        // Positions start at 1, so an extent of 0 leaves `end` with no element to name.
        if (e == 0) return qv::fail(fail(kExceedsZero));
        out.push_back(e);
    }
    return out;
}

// The storage position of the element the positions select; one position k is the k-th element
// in column-major order for every kind.
qv::Result<uint64_t, RuntimeError> storage_position(const Value& a, std::span<const uint64_t> subs) {
    using namespace element_write;
    if (subs.empty()) return qv::fail(fail("setfield: index cell must contain at least one element"));
    if (subs.size() > 2) return qv::fail(fail(kTooMany));
    // Checking for at least 1 also protects the subtractions below, which would wrap on an
    // unsigned 0.
    auto in = [](uint64_t x, uint64_t hi) { return x >= 1 && x <= hi; };
    std::optional<uint64_t> pos;
    // The two lambdas read this by reference, so each case has to set it before calling them.
    uint64_t stored = 0;
    const uint64_t k = subs[0], r = subs[0], c = subs.size() == 2 ? subs[1] : 0;
    // Leaves `pos` empty when a position is out of range, which the check after the switch
    // reports. In a 2x3 array, (2,1) gives 1 + 2 * 0 = 1.
    auto column_major = [&](uint64_t rows, uint64_t cols) {
        if (subs.size() == 1 && in(k, stored)) pos = k - 1;
        if (subs.size() == 2 && in(r, rows) && in(c, cols)) pos = (r - 1) + rows * (c - 1);
    };
    // For kinds stored row by row: (2,1) of a 2x3 array lies at 1 * 3 + 0 = 3. A single position
    // still counts down the columns, so it has to be translated by row_major_position.
    auto row_major = [&](const Shape& shape, uint64_t rows, uint64_t cols) {
        if (subs.size() == 1 && in(k, stored)) pos = row_major_position(shape, rows, cols, k - 1, stored);
        if (subs.size() == 2 && in(r, rows) && in(c, cols)) pos = (r - 1) * cols + (c - 1);
    };
    switch (a.kind()) {
        case Value::Kind::LogicalArray: {
            auto& x = a.as<LogicalArray>();
            stored = x.data.size();
            // A pair on an array with fewer than two dimensions skips the lookup, leaves `pos`
            // empty and so fails as out of range.
            if (subs.size() == 1 || x.shape.size() >= 2)
                column_major(x.shape.empty() ? 0 : x.shape[0], x.shape.size() >= 2 ? x.shape[1] : 0);
            break;
        }
        case Value::Kind::Tensor: {
            auto& x = a.as<Tensor>();
            stored = x.data.size();
            // A tensor without dimensions acts as 1x1, so (1,1) is the one pair it accepts. With a
            // single dimension the column count is taken as 1.
            if (subs.size() == 2 && x.shape.empty()) pos = r == 1 && c == 1 ? std::optional<uint64_t>(0) : std::nullopt;
            else column_major(x.shape.empty() ? 0 : x.shape[0], x.shape.size() >= 2 ? x.shape[1] : 1);
            break;
        }
        case Value::Kind::StringArray: {
            auto& x = a.as<StringArray>();
            stored = x.data.size();
            column_major(x.rows, x.cols);
            break;
        }
        case Value::Kind::ComplexTensor: {
            auto& x = a.as<ComplexTensor>();
            stored = x.data.size();
            column_major(x.rows, x.cols);
            break;
        }
        case Value::Kind::CharArray: {
            auto& x = a.as<CharArray>();
            stored = x.data.size();
            row_major({}, x.rows, x.cols);
            break;
        }
        default: {
            auto& x = a.as<CellArray>();
            stored = x.data.size();
            row_major(x.shape, x.rows, x.cols);
            break;
        }
    }
    // The second test catches positions that fit the declared shape but lie past the stored data,
    // such as (1,1) of a dimensionless tensor holding no elements.
    if (!pos || *pos >= stored) return qv::fail(fail(kExceeds));
    return *pos;
}

// Both steps at once for callers that need only the position; errors from either step are passed
// on unchanged.
qv::Result<uint64_t, RuntimeError> selected_position(const Value& array, const IndexSelector& sel) {
    auto subs = resolve_index_selector(array, sel);
    if (!subs) return qv::fail(std::move(subs.error()));
    return storage_position(array, *subs);
}

// One element of a logical, string, char, real or complex array replaced by the value.
BuiltinResult write_element(Value base, const IndexSelector& sel, const Value& value) {
    using namespace element_write;
    auto subs = resolve_index_selector(base, sel);
    if (!subs) return qv::fail(std::move(subs.error()));
    // Run by each case only after the value has been converted, so an unsuitable value is reported
    // before an index out of range. Failures in resolving `end` still come first.
    auto position = [&]() { return storage_position(base, *subs); };
    switch (base.kind()) {
        case Value::Kind::LogicalArray: {
            auto x = real_of(value);
            if (!x)
                return qv::fail(fail("setfield: cannot assign " + value.fmt_debug() + " into a logical array element"));
            auto pos = position();
            if (!pos) return qv::fail(std::move(pos.error()));
            base.as<LogicalArray>().data.mut()[*pos] = *x != 0;
            return base;
        }
        case Value::Kind::StringArray: {
            auto text = value_to_scalar_string(value);
            if (!text) return qv::fail(fail("setfield: string assignments require text-compatible values"));
            auto pos = position();
            if (!pos) return qv::fail(std::move(pos.error()));
            base.as<StringArray>().data.mut()[*pos] = std::move(*text);
            return base;
        }
        case Value::Kind::CharArray: {
            auto text = value_to_scalar_string(value);
            if (!text) return qv::fail(fail("setfield: char assignments require text-compatible values"));
            // Counts characters, not bytes: "é" is two bytes in UTF-8 but one character and is
            // accepted, while empty text and "ab" are refused.
            auto chars = marvex_builtins::decode_utf8(*text);
            if (chars.size() != 1) return qv::fail(fail("setfield: char array assignments require single characters"));
            auto pos = position();
            if (!pos) return qv::fail(std::move(pos.error()));
            base.as<CharArray>().data.mut()[*pos] = chars[0];
            return base;
        }
        case Value::Kind::Tensor: {
            auto x = real_of(value);
            if (!x)
                return qv::fail(fail("setfield: cannot assign " + value.fmt_debug() + " into a numeric tensor element"));
            auto pos = position();
            if (!pos) return qv::fail(std::move(pos.error()));
            Tensor& t = base.as<Tensor>();
            // Converting on the way in keeps the tensor's class: 3.7 written to a uint8 tensor is
            // stored as 4.
            t.data.mut()[*pos] = to_class(*x, t.dtype);
            return base;
        }
        // Expects a complex array, since all other supported kinds have their own case. Real
        // numbers get a zero imaginary part; logicals and tensors are refused here, even
        // one-element tensors, though real_of would take them.
        default: {
            std::optional<std::complex<double>> z;
            if (auto* c = value.get_if<std::complex<double>>()) z = *c;
            else if (!value.is<bool>() && !value.is<Tensor>()) z = real_of(value);
            if (!z)
                return qv::fail(fail("setfield: cannot assign " + value.fmt_debug() + " into a complex tensor element"));
            auto pos = position();
            if (!pos) return qv::fail(std::move(pos.error()));
            base.as<ComplexTensor>().data.mut()[*pos] = *z;
            return base;
        }
    }
}

}  // namespace marvex_runtime::builtins::structs::core
