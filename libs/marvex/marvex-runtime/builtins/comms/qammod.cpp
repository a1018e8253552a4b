// qammod: integer symbols 0..M-1 onto a rectangular QAM constellation (2^b in-phase by 2^a
// quadrature levels, b = ceil(k/2), a = floor(k/2) for M = 2^k), in Gray, binary or a custom order.
#include <bit>
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"

namespace marvex_runtime::builtins::comms::qammod {

namespace {

constexpr std::string_view kName = "qammod";
constexpr BuiltinErrors kErrors{kName};

constexpr uint8_t kPrecisions[] = {0, 1, 2, 3};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.kind = marvex_builtins::ProviderHookKind::Custom, .name = kName}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "modulation"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Accepts gpuArray inputs by gathering through the active provider and returning a host ComplexTensor; "
             "complex GPU handles are not yet represented by the runtime.",
    .marks = {0, 0, 2, 0, 2},
};

template <class T>
using Step = qv::Result<T, RuntimeError>;
using Complex = std::complex<double>;

// 2^64 is exact as a double, whereas the largest uint64_t, 2^64 - 1, would round up to it.
constexpr double kTwoTo64 = 18446744073709551616.0;

RuntimeError fail(std::string text) { return kErrors.message(std::move(text)); }

enum class Order { Gray, Binary, Custom };

struct Options {
    Order order = Order::Gray;
    std::vector<uint64_t> custom;  // Custom: the symbol sent on each natural point index
    bool unit_average_power = false;
    bool single_output = false;
};

// Reduces a value to one double. An array counts only with exactly one element; an empty or longer
// one falls through to the same error as text, complex and GPU values.
Step<double> read_qammod_scalar(const Value& v, std::string_view label) {
    switch (v.kind()) {
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() == 1) return v.as<LogicalArray>().data[0] ? 1.0 : 0.0;
            break;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() == 1) return v.as<Tensor>().data[0];
            break;
        default: break;
    }
    return qv::fail(fail("qammod: " + std::string(label) + " must be a scalar"));
}

// Turns a double into an index and forgives rounding noise up to 1e-9: 2.9999999999 becomes 3,
// while 2.5 is refused. The label names the argument in the message.
Step<uint64_t> parse_symbol_index(double x, std::string_view label) {
    // NaN has to be caught here: each comparison below is false for it, so it would reach the
    // integer cast, which is undefined for NaN.
    if (!std::isfinite(x)) return qv::fail(fail("qammod: " + std::string(label) + " values must be finite integers"));
    const double r = std::round(x);
    // -1e-10 rounds to -0.0, which is not below 0.0, and so becomes index 0.
    if (r < 0.0 || std::fabs(x - r) > 1e-9)
        return qv::fail(fail("qammod: " + std::string(label) + " values must be nonnegative integers"));
    if (r > kTwoTo64) return qv::fail(fail("qammod: " + std::string(label) + " value is too large for this platform"));
    // Only r == 2^64 is left to saturate, as larger values were refused above; casting it would be
    // out of range for uint64_t.
    return r >= kTwoTo64 ? ~uint64_t{0} : static_cast<uint64_t>(r);
}

// Allows 0 and 1 a tolerance of 1e-9. NaN fails both comparisons and ends in the error.
Step<bool> parse_flag_option(const Value& v, std::string_view label) {
    const double x = QV_TRY(read_qammod_scalar(v, label));
    if (std::fabs(x) <= 1e-9) return false;
    if (std::fabs(x - 1.0) <= 1e-9) return true;
    return qv::fail(fail("qammod: " + std::string(label) + " must be logical or numeric 0/1"));
}

// White space, '-' and '_' removed anywhere, then lower-cased.
std::string normalize_option_name(std::string_view text) {
    std::string kept;
    for (size_t i = 0; i < text.size();) {
        size_t len = 1;
        // The decoder reports the character's byte length through len, so a multi-byte character
        // is kept or dropped whole and the loop steps past it.
        const char32_t c = marvex_builtins::decode_utf8_at(text, i, len);
        if (!marvex_builtins::is_unicode_space(c) && c != U'-' && c != U'_') kept.append(text.substr(i, len));
        i += len;
    }
    return unicode_lower(kept);
}

// Expects a normalised name. It decides whether the first trailing argument starts the name-value
// pairs or is a symbol order, so a key handled in parse_options must be listed here too, or it
// would be refused as an order when it comes first.
bool is_option_name(std::string_view n) {
    return n == "inputtype" || n == "outputdatatype" || n == "unitaveragepower" || n == "plotconstellation";
}

// Unlike option names, values lose white space only at their ends: ' Gray ' matches 'gray', but
// 'bin ary' does not match 'binary'.
std::string value_text(std::string_view text) { return ascii_lower(trim_unicode_space(text)); }

// Reads a permutation of 0..m-1 in element order. A scalar gives a list of one, which the length
// check refuses because the caller ensures that m is at least 2.
Step<std::vector<uint64_t>> custom_order(const Value& v, uint64_t m) {
    std::vector<uint64_t> list;
    switch (v.kind()) {
        case Value::Kind::Int:
            list.push_back(QV_TRY(parse_symbol_index(static_cast<double>(v.as<IntValue>().to_i64()), "symOrder")));
            break;
        case Value::Kind::Num: list.push_back(QV_TRY(parse_symbol_index(v.as<double>(), "symOrder"))); break;
        case Value::Kind::Bool: list.push_back(v.as<bool>() ? 1 : 0); break;
        case Value::Kind::LogicalArray:
            for (uint8_t b : v.as<LogicalArray>().data) list.push_back(b ? 1 : 0);
            break;
        case Value::Kind::Tensor:
            list.reserve(v.as<Tensor>().data.size());
            for (double x : v.as<Tensor>().data) list.push_back(QV_TRY(parse_symbol_index(x, "symOrder")));
            break;
        default: return qv::fail(fail("qammod: symOrder must be a numeric vector, got " + v.fmt_debug()));
    }
    // Checked before seen is allocated, so its m entries are matched by a list of that length.
    // With the range and uniqueness checks it proves a permutation: m distinct values below m
    // leave no symbol without a point.
    if (list.size() != m)
        return qv::fail(fail("qammod: custom symbol order must contain exactly " + std::to_string(m) + " elements"));
    std::vector<bool> seen(m, false);
    for (uint64_t e : list) {
        // Must precede the access to seen[e], which has just m entries.
        if (e >= m)
            return qv::fail(fail("qammod: custom symbol order values must be in the range [0, " + std::to_string(m - 1) + "]"));
        if (seen[e]) return qv::fail(fail("qammod: custom symbol order values must be unique"));
        seen[e] = true;
    }
    return list;
}

Step<Options> parse_options(std::span<const Value> trailing, uint64_t m) {
    Options o;
    size_t start = 0;
    if (!trailing.empty()) {
        auto text = common::value_as_text(trailing[0]);
        // Text that names an option leaves start at 0, so the order may be omitted, as in
        // qammod(x, 16, 'UnitAveragePower', true). Anything else takes the order's place, and the
        // pairs begin at index 1.
        if (!text || !is_option_name(normalize_option_name(*text))) {
            start = 1;
            if (text) {
                const std::string order = value_text(*text);
                if (order == "gray") {
                    o.order = Order::Gray;
                } else if (order == "bin" || order == "binary") {
                    o.order = Order::Binary;
                } else {
                    return qv::fail(fail("qammod: unsupported symbol order '" + order + "'"));
                }
            } else {
                o.custom = QV_TRY(custom_order(trailing[0], m));
                o.order = Order::Custom;
            }
        }
    }
    // Pairs are applied from left to right, so a repeated OutputDataType or UnitAveragePower
    // overrides the earlier one.
    for (size_t i = start; i < trailing.size(); i += 2) {
        auto name = common::value_as_text(trailing[i]);
        if (!name) return qv::fail(fail("qammod: expected name-value option name"));
        if (i + 1 >= trailing.size()) return qv::fail(fail("qammod: expected value after option '" + *name + "'"));
        const Value& value = trailing[i + 1];
        const std::string key = normalize_option_name(*name);
        if (key == "inputtype") {
            auto text = common::value_as_text(value);
            if (!text) return qv::fail(fail("qammod: InputType must be a string"));
            const std::string t = value_text(*text);
            if (t == "bit") return qv::fail(fail("qammod: InputType='bit' is not implemented in Marvex yet"));
            if (t != "integer") return qv::fail(fail("qammod: unsupported InputType '" + t + "'"));
        } else if (key == "outputdatatype") {
            auto text = common::value_as_text(value);
            if (!text) return qv::fail(fail("qammod: OutputDataType must be 'double' or 'single'"));
            const std::string t = value_text(*text);
            if (t != "double" && t != "single")
                return qv::fail(fail("qammod: only OutputDataType 'double' and 'single' are accepted"));
            o.single_output = t == "single";
        } else if (key == "unitaveragepower") {
            o.unit_average_power = QV_TRY(parse_flag_option(value, "UnitAveragePower"));
        } else if (key == "plotconstellation") {
            // A zero flag is accepted and stores nothing, since no plot is made anyway.
            if (QV_TRY(parse_flag_option(value, "PlotConstellation")))
                return qv::fail(fail("qammod: PlotConstellation is not implemented in Marvex yet"));
        } else {
            return qv::fail(fail("qammod: unrecognised option '" + key + "'"));
        }
    }
    return o;
}

// The constellation point of every symbol value, computed on demand or looked up in a table.
class Mapper {
public:
    // Needs m to be a power of two of at least 2 and, for Custom, a list that custom_order has
    // checked.
    Mapper(uint64_t m, const Options& o) : options_(o) {
        // The trailing zero count of a power of two is its exponent. M = 32 gives k = 5, a_ = 2
        // and b = 3: 8 columns by 4 rows, with columns_ = 7 and rows_ = 3.
        const int k = std::countr_zero(m);
        a_ = k / 2;
        const int b = k - a_;
        low_mask_ = (uint64_t{1} << a_) - 1;
        columns_ = std::ldexp(1.0, b) - 1.0;
        rows_ = std::ldexp(1.0, a_) - 1.0;
        if (o.unit_average_power) {
            // The odd levels -(n - 1)..(n - 1) of an axis with n = 2^bits have mean square (n^2 -
            // 1) / 3. For M = 16 both axes give 15 / 3 = 5, so the scale is 1 / sqrt(10). With a
            // single row the quadrature part is 0.
            const double quadrature = a_ == 0 ? 0.0 : (std::ldexp(1.0, 2 * a_) - 1.0) / 3.0;
            scale_ = 1.0 / std::sqrt((std::ldexp(1.0, 2 * b) - 1.0) / 3.0 + quadrature);
        }
        if (o.order == Order::Custom) {
            position_.resize(m);
            // Inverts the list, which holds the symbol at each point, while compute needs the
            // point of a symbol. For {2, 0, 1, 3}, symbol 2 gets point 0, symbol 0 point 1 and
            // symbol 1 point 2.
            for (uint64_t p = 0; p < m; ++p) position_[o.custom[p]] = p;
        }
        // Has to come last, as compute reads the masks, levels, scale and positions set above. For
        // a larger M the table stays empty, which tells the accessors to compute on demand.
        if (m <= kTableLimit) {
            table_.reserve(m);
            for (uint64_t v = 0; v < m; ++v) table_.push_back(compute(v));
        }
    }

    // v must be below M; map_elements checks this before it calls.
    Complex operator()(uint64_t v) const { return table_.empty() ? compute(v) : table_[v]; }
    const Complex* table() const { return table_.empty() ? nullptr : table_.data(); }

private:
    // Limits the table to 65536 entries of 16 bytes, 1 MiB.
    static constexpr uint64_t kTableLimit = uint64_t{1} << 16;
    static uint64_t gray(uint64_t x) { return x ^ (x >> 1); }

    Complex compute(uint64_t v) const {
        uint64_t p = v;
        if (options_.order == Order::Gray) {
            // gray never widens a number beyond its own bits, so the column part and the row part
            // do not overlap in the sum.
            p = (gray(v >> a_) << a_) + gray(v & low_mask_);
        } else if (options_.order == Order::Custom) {
            p = position_[v];
        }
        // The high bits of p are the column, the low a_ bits the row, with row 0 on top. For M =
        // 16 in binary order, v = 7 gives column 1 and row 3, so re = 2 - 3 = -1 and im = 3 - 6 =
        // -3 before scaling.
        const double c = static_cast<double>(p >> a_), r = static_cast<double>(p & low_mask_);
        double re = (2.0 * c - columns_) * scale_, im = (rows_ - 2.0 * r) * scale_;
        // Rounds to single precision after scaling but stores doubles, so the output type is the
        // same for both settings.
        if (options_.single_output) {
            re = static_cast<float>(re);
            im = static_cast<float>(im);
        }
        return {re, im};
    }

    // Held by reference, so the options must outlive the mapper; in qammod_builtin both are
    // locals, with the options declared first.
    const Options& options_;
    int a_ = 0;
    uint64_t low_mask_ = 0;
    double columns_ = 0.0, rows_ = 0.0, scale_ = 1.0;
    // The point index of each symbol, filled only for a custom order.
    std::vector<uint64_t> position_;
    std::vector<Complex> table_;
};

RuntimeError range_error(uint64_t m) {
    return fail("qammod: input symbols must be in the range [0, " + std::to_string(m - 1) + "]");
}

// The first failure by the documented order: every element converted first, then the range.
RuntimeError first_symbol_error(std::span<const double> x, uint64_t m) {
    // A value that cannot be converted wins over an earlier one out of range: for M = 4, {9, 0.5}
    // reports the integer error. The final range error is right only because the caller has
    // already met a bad element.
    for (double e : x)
        if (auto s = parse_symbol_index(e, "X"); !s) return std::move(s).error();
    return range_error(m);
}

// Converts, checks and maps the elements in one pass; exact integers below M take the fast path.
Step<std::vector<Complex>> map_elements(std::span<const double> x, uint64_t m, const Mapper& mapper) {
    std::vector<Complex> out;
    out.reserve(x.size());
    // Exact, since M is a power of two, so e < md is a true range test.
    const double md = static_cast<double>(m);
    const Complex* table = mapper.table();
    for (double e : x) {
        uint64_t v;
        // The bounds come before the cast, which is undefined for NaN and out-of-range values. v
        // is assigned inside the condition, so the branch body is empty. 2.0 passes here;
        // 2.0000000001 fails the equality and is rounded to 2 by parse_symbol_index.
        if (e >= 0.0 && e < md && static_cast<double>(v = static_cast<uint64_t>(e)) == e) {
        } else if (auto s = parse_symbol_index(e, "X"); s && *s < m) {
            v = *s;
        } else {
            return qv::fail(first_symbol_error(x, m));
        }
        out.push_back(table ? table[v] : mapper(v));
    }
    return out;
}

// X's elements as 64-bit floats (read in place where X holds them) with its shape; logical and
// boolean values as 0 and 1.
struct Symbols {
    std::vector<double> owned;
    // Views either owned or the tensor inside the caller's Value, which must then outlive this
    // struct. Moving the struct keeps the view valid, as a moved vector hands over its buffer; a
    // copy would still point into the source.
    std::span<const double> values;
    Shape shape;
};

Step<Symbols> symbol_values(const Value& x) {
    Symbols s;
    switch (x.kind()) {
        case Value::Kind::GpuTensor: {
            Tensor t = QV_TRY(common::gather_to_host(x.as<GpuTensorHandle>()));
            // The gathered tensor is local to this case, so its buffer is moved out rather than
            // viewed.
            s.owned = std::move(t.data).take();
            s.shape = std::move(t.shape);
            break;
        }
        case Value::Kind::Tensor:
            s.values = std::span(x.as<Tensor>().data.data(), x.as<Tensor>().data.size());
            s.shape = x.as<Tensor>().shape;
            // Returns early so that values is not redirected to the empty owned below.
            return s;
        case Value::Kind::Int: s.owned = {static_cast<double>(x.as<IntValue>().to_i64())}; break;
        case Value::Kind::Num: s.owned = {x.as<double>()}; break;
        case Value::Kind::Bool: s.owned = {x.as<bool>() ? 1.0 : 0.0}; break;
        case Value::Kind::LogicalArray:
            s.owned.reserve(x.as<LogicalArray>().data.size());
            for (uint8_t b : x.as<LogicalArray>().data) s.owned.push_back(b ? 1.0 : 0.0);
            s.shape = x.as<LogicalArray>().shape;
            break;
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return qv::fail(fail("qammod: X must contain real integer symbols"));
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: return qv::fail(fail("qammod: X must be numeric or logical"));
        default: return qv::fail(fail("qammod: unsupported input type " + x.fmt_debug()));
    }
    // The scalar cases set no shape and become 1-by-1 here.
    if (s.shape.empty()) s.shape = {1, 1};
    // Taken once owned is complete, because growing the vector could move its buffer.
    s.values = s.owned;
    return s;
}

BuiltinResult qammod_builtin(BuiltinArgs args) {
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    // M is parsed first, since a custom order is checked against it. X comes after the options, so
    // a bad option is reported before a bad symbol and before a GPU input is gathered.
    const uint64_t m = QV_TRY(parse_symbol_index(QV_TRY(read_qammod_scalar(args[1], "M")), "M"));
    // m & (m - 1) clears the lowest set bit: 16 & 15 is 0, but 12 & 11 is 8. This also refuses the
    // saturated 2^64 - 1, so the exponent is at most 63 and the shifts in Mapper stay in range.
    if (m < 2 || (m & (m - 1)) != 0) return qv::fail(fail("qammod: M must be a positive power-of-two integer greater than 1"));
    const Options options = QV_TRY(parse_options(std::span(args).subspan(2), m));
    Symbols symbols = QV_TRY(symbol_values(args[0]));
    const Mapper mapper(m, options);
    std::vector<Complex> points = QV_TRY(map_elements(symbols.values, m, mapper));
    // There is one point per element in input order, so X's own shape fits the result.
    auto t = marvex_builtins::make_complex_tensor(std::move(points), std::move(symbols.shape));
    if (!t) return qv::fail(fail("qammod: " + t.error()));
    return Value(std::move(t).value());
}

// Predicts the type from X alone, since M and the options never change the shape. Scalars become
// 1-by-1, as in symbol_values; other kinds leave the shape open.
Type qammod_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Tensor{};
    const Type& x = args[0];
    if (x.get_if<Type::Int>() || x.get_if<Type::Num>() || x.get_if<Type::Bool>())
        return Type::Tensor{marvex_builtins::Dims{1, 1}};
    if (const auto* l = x.get_if<Type::Logical>()) return Type::Tensor{l->shape};
    if (const auto* t = x.get_if<Type::Tensor>()) return Type::Tensor{t->shape};
    return Type::Tensor{};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Map integer symbols onto a QAM complex-baseband constellation.",
    .category = "comms/modulation",
    .keywords = "qammod,qam,modulation,communications,gray,binary,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = qammod_type,
    .implementation = qammod_builtin,
    .gpu = &kGpuSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::comms::qammod
