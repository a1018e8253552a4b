// cell: a cell array of a requested size whose elements are all the same empty value, sized by a
// square size, a size vector or one argument per dimension, optionally like a prototype.
#include <cmath>
#include <new>
#include <optional>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

namespace marvex_runtime::builtins::cells::core::cell {

namespace {

// Splits the arguments into sizes and an optional prototype, turns the sizes into a shape, and
// builds the cell once the element count has passed its limits. The size rules all end in the same
// checks on a single number, so scalars and size vectors agree on what is a valid size. The
// prototype decides the kind of empty value that fills the cell, and supplies the shape too when
// no size is given. Failures travel back as results, each carrying a message that names the cause.
// The tables at the top describe the builtin for its registration and do not steer the parsing.
constexpr std::string_view kName = "cell";

constexpr ParamDoc kOut[] = {{.name = "C", .description = "Output cell array."}};
constexpr ParamDoc kSquare[] = {{.name = "n", .description = "Square size.", .kind = ParamKind::Dims}};
constexpr ParamDoc kVector[] = {{.name = "sz", .description = "Size vector.", .kind = ParamKind::Dims}};
constexpr ParamDoc kDims[] = {{.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims}};
constexpr ParamDoc kLike[] = {
    {.default_value = "\"like\"", .name = "like_kw", .description = "Like keyword.", .kind = ParamKind::Text},
    {.name = "prototype", .description = "Prototype value used to infer element class.", .kind = ParamKind::Prototype},
};
constexpr ParamDoc kVectorLike[] = {
    {.name = "sz", .description = "Size vector.", .kind = ParamKind::Dims},
    {.default_value = "\"like\"", .name = "like_kw", .description = "Like keyword.", .kind = ParamKind::Text},
    {.name = "prototype", .description = "Prototype value used to infer element class.", .kind = ParamKind::Prototype},
};
constexpr ParamDoc kDimsLike[] = {
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims},
    {.default_value = "\"like\"", .name = "like_kw", .description = "Like keyword.", .kind = ParamKind::Text},
    {.name = "prototype", .description = "Prototype value used to infer element class.", .kind = ParamKind::Prototype},
};
// These forms are documentation. The parser in cell_builtin looks for the keyword at every
// position, so "like" and its prototype may also stand before the sizes.
constexpr SignatureForm kForms[] = {
    {.form = "C = cell()", .outputs = kOut},
    {.form = "C = cell(n)", .inputs = kSquare, .outputs = kOut},
    {.form = "C = cell(sz)", .inputs = kVector, .outputs = kOut},
    {.form = "C = cell(m, n, ...)", .inputs = kDims, .outputs = kOut},
    {.form = "C = cell(\"like\", prototype)", .inputs = kLike, .outputs = kOut},
    {.form = "C = cell(sz, \"like\", prototype)", .inputs = kVectorLike, .outputs = kOut},
    {.form = "C = cell(m, n, ..., \"like\", prototype)", .inputs = kDimsLike, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.CELL.INVALID_INPUT", "Input arguments or option forms are invalid.", "cell: invalid input arguments",
     "Marvex:cell:InvalidInput"},
    {"MX.CELL.INVALID_SIZE", "Requested size arguments are invalid or unsupported.", "cell: invalid size arguments",
     "Marvex:cell:InvalidSize"},
    {"MX.CELL.INTERNAL", "Internal cell allocation or conversion failed.", "cell: internal error", std::nullopt},
};
// The values index kRows, so the order here must follow the order of the rows. The internal error
// row has no enumerator because it carries no identifier, and the two helpers below dereference
// the identifier of the row they use.
enum Row { kInvalidInput, kInvalidSize };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "container"},
                             .name = kName,
                             .notes = "Cell arrays are allocated on the host heap; providers currently gather any GPU "
                                      "inputs and rely on host execution."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Cell creation acts as a fusion sink and terminates GPU fusion plans."};

// Above this many elements a cell is refused before any storage is taken.
constexpr uint64_t kMaxElements = uint64_t{1} << 31;

template <class T>
using Checked = qv::Result<T, RuntimeError>;

RuntimeError input_error(std::string text) { return kErrors.message(std::move(text), *kRows[kInvalidInput].identifier); }
RuntimeError size_error(std::string text) { return kErrors.message(std::move(text), *kRows[kInvalidSize].identifier); }

// Turns a floating-point size into a count. The finite test has to come first: a NaN makes every
// later comparison false and would reach the cast, which is undefined for it.
Checked<uint64_t> number_rule(double x) {
    if (!std::isfinite(x)) return qv::fail(size_error("cell: size inputs must be finite"));
    const double r = std::round(x);
    // The tolerance absorbs one rounding step just above 1, so 1 + 2^-52 still counts as 1. From 2
    // upwards neighbouring doubles lie at least 2^-51 apart, so there any fraction is refused; 2.5
    // rounds to 3, differs by 0.5 and fails.
    if (std::abs(r - x) > 0x1p-52) return qv::fail(size_error("cell: size inputs must be integers"));
    // The sign is tested after rounding, so -0.0 passes and becomes 0.
    if (r < 0) return qv::fail(size_error("cell: size inputs must be non-negative integers"));
    // Exactly 2^53 is still accepted. The bound also keeps the cast below within the range of
    // uint64_t.
    if (r > 0x1p53) return qv::fail(size_error("cell: size inputs larger than 2^53 are not supported"));
    return static_cast<uint64_t>(r);
}

Checked<uint64_t> scalar_rule(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) {
        // An unsigned 64-bit size is taken as it is, since values above 2^63 - 1 do not fit the
        // signed conversion below. Integer sizes skip the 2^53 limit, so cell_builtin has to catch
        // their overflow.
        if (auto* u = std::get_if<uint64_t>(&i->variant())) return *u;
        const int64_t x = i->to_i64();
        if (x < 0) return qv::fail(size_error("cell: size inputs must be non-negative integers"));
        return static_cast<uint64_t>(x);
    }
    if (auto* d = v.get_if<double>()) return number_rule(*d);
    if (auto* b = v.get_if<bool>()) return uint64_t{*b ? 1u : 0u};
    if (auto* l = v.get_if<LogicalArray>()) {
        // A one-element array counts as a scalar; an empty or longer one is a size error, not an
        // input error.
        if (l->data.size() != 1) return qv::fail(size_error("cell: size inputs must be scalar"));
        return uint64_t{l->data[0] != 0 ? 1u : 0u};
    }
    if (auto* t = v.get_if<Tensor>()) {
        if (t->data.size() != 1) return qv::fail(size_error("cell: size inputs must be scalar"));
        return number_rule(t->data[0]);
    }
    // A value of the wrong type is reported as invalid input, while a number that cannot be a size
    // is reported as an invalid size.
    return qv::fail(input_error("cell: size inputs must be numeric scalars, got " + v.fmt_debug()));
}

// A size vector; a single element n is n-by-n, as the scalar n is.
Checked<Shape> vector_rule(const Value& v) {
    std::vector<double> xs;
    Shape shape;
    if (auto* l = v.get_if<LogicalArray>()) {
        for (uint8_t b : l->data) xs.push_back(b != 0 ? 1.0 : 0.0);
        shape = l->shape;
    } else {
        // This relies on the caller: dimensions passes nothing but a logical array or a tensor, so
        // what is not logical here is a tensor.
        const Tensor& t = v.as<Tensor>();
        xs.assign(t.data.begin(), t.data.end());
        shape = t.shape;
    }
    // The empty case is settled before the shape test, so an empty vector of any shape asks for a
    // 0x0 cell.
    if (xs.empty()) return Shape{0, 0};
    // A row or a column is accepted, so a 1x3 or 3x1 array gives three sizes, while a 2x2 array is
    // refused.
    if (shape.size() > 2 || (shape.size() == 2 && shape[0] != 1 && shape[1] != 1))
        return qv::fail(size_error("cell: size vector must be 1-D"));
    Shape dims;
    for (double x : xs) dims.push_back(QV_TRY(number_rule(x)));
    if (dims.size() == 1) dims.push_back(dims[0]);
    return dims;
}

// Resolves the shape in three ways: from the prototype when there are no sizes, from one argument
// read as a square size or a size vector, or from several arguments read as one dimension each.
Checked<Shape> dimensions(const std::vector<const Value*>& sizes, const std::optional<Value>& prototype) {
    if (sizes.empty()) {
        if (!prototype) return Shape{0, 0};
        // The prototype's shape matters in this case alone; once a size is given, the prototype
        // affects nothing but the fill.
        auto shape = common::random_args::prototype_shape(*prototype, kName);
        if (!shape) return qv::fail(input_error(std::move(shape).error()));
        return std::move(shape).value();
    }
    Shape dims;
    for (const Value* arg : sizes) {
        // The value is brought to the host before its kind is tested, because the tests below
        // recognise host kinds only. A failure there is returned unchanged.
        Value v = QV_TRY(common::host_value(*arg));
        // Every path in this block returns, so the push below is reached with two or more sizes
        // and the result has at least two dimensions.
        if (sizes.size() == 1) {
            if (v.is<IntValue>() || v.is<double>() || v.is<bool>()) {
                const uint64_t n = QV_TRY(scalar_rule(v));
                return Shape{n, n};
            }
            if (v.is<LogicalArray>() || v.is<Tensor>()) return vector_rule(v);
            return qv::fail(input_error("cell: size arguments must be numeric scalars or vectors, got " + v.fmt_debug()));
        }
        // Vectors cannot be mixed with further sizes: cell([2 3], 4) fails in scalar_rule because
        // its first argument has two elements.
        dims.push_back(QV_TRY(scalar_rule(v)));
    }
    return dims;
}

// The value every element holds; nothing for the empty matrix, which a null handle reads as.
Checked<std::optional<Value>> fill_value(const std::optional<Value>& prototype) {
    if (!prototype) return std::nullopt;
    switch (prototype->kind()) {
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return Value(marvex_builtins::make_zeros_complex_tensor({0, 0}));
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: return Value(marvex_builtins::make_false_logical_array({0, 0}));
        case Value::Kind::String: return Value(std::string());
        case Value::Kind::StringArray: return Value(*marvex_builtins::make_string_array({}, {0, 0}));
        case Value::Kind::CharArray: return Value(*marvex_builtins::make_char_array({}, 0, 0));
        case Value::Kind::Cell: {
            auto c = make_gc_cell_value({}, {0, 0});
            if (!c) return qv::fail(kErrors.message("cell: " + c.error()));
            return std::optional<Value>(std::move(c).value());
        }
        case Value::Kind::Struct: return Value(make_struct_value());
        // Other prototypes, real numbers among them, give no fill value, and cell_builtin then
        // leaves the elements as null handles.
        default: return std::nullopt;
    }
}

BuiltinResult cell_builtin(BuiltinArgs args) {
    std::vector<const Value*> sizes;
    std::optional<Value> prototype;
    for (size_t i = 0; i < args.size(); ++i) {
        // Text is read as an option and everything else as a size, so a size passed as text ends
        // in the unrecognised option error.
        auto word = common::keyword_from_value(args[i]);
        if (!word) {
            // Pointers into args are kept instead of copies; they stay valid because they are used
            // within this call alone.
            sizes.push_back(&args[i]);
            continue;
        }
        if (*word != "like") return qv::fail(input_error("cell: unrecognised option '" + *word + "'"));
        if (i + 1 >= args.size()) return qv::fail(input_error("cell: expected prototype after 'like'"));
        if (prototype) return qv::fail(input_error("cell: multiple 'like' specifications are not supported"));
        // The increment steps over the prototype, so a prototype that is itself text is not read
        // as an option in the next round.
        prototype = args[++i];
    }
    Shape dims = QV_TRY(dimensions(sizes, prototype));
    // Shapes with fewer than two entries can come from a prototype alone, since the size paths
    // give at least two. They are padded here, so {5} becomes 5x1.
    if (dims.empty()) dims = {0, 0};
    if (dims.size() == 1) dims.push_back(1);
    uint64_t count = 1;
    for (uint64_t d : dims) {
        // The test divides before the product is formed, because unsigned multiplication would
        // wrap silently and a huge request could look small. A zero dimension is let through
        // first, which avoids dividing by zero.
        if (d != 0 && count > UINT64_MAX / d) return qv::fail(size_error("cell: requested size exceeds platform limits"));
        count *= d;
    }
    // The limit itself is allowed: 32768 by 65536 is 2^31 elements and passes, while 65536 by
    // 65536 is 2^32 and is refused.
    if (count > kMaxElements) return qv::fail(size_error("cell: requested size exceeds available memory"));
    std::optional<Value> fill;
    // An empty cell has no element to fill, so no value is made and it takes the null-handle path
    // below whatever the prototype.
    if (count > 0) fill = QV_TRY(fill_value(prototype));
    if (!fill) {
        // Null handles from fresh zero pages: a large cell costs only the pages that are written.
        auto out = marvex_builtins::make_cell_array(marvex_builtins::CowVec<GcPtr>::zeros(count), std::move(dims));
        if (!out) return qv::fail(kErrors.message("cell: Cell creation error: " + out.error()));
        return Value(std::move(out).value());
    }
    // This path builds a list of count values before the cell exists, so its cost grows with the
    // element count, unlike the path above.
    auto out = make_gc_cell_value(std::vector<Value>(count, *fill), std::move(dims));
    if (!out) return qv::fail(kErrors.message("cell: " + out.error()));
    return std::move(out).value();
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create empty cell arrays.",
    .category = "cells/core",
    .keywords = "cell,cell array,container,empty",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Cell>,
    .implementation = cell_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::cells::core::cell
