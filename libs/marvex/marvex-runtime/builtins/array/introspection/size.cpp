// size: the dimension vector of a value, one extent, selected extents, or one output per dimension.
#include <algorithm>
#include <array>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/introspection/query.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/output_count.hpp"
#include "marvex/marvex-runtime/reading_entry.hpp"

namespace marvex_runtime::builtins::array::introspection::size {

namespace {

constexpr std::string_view kName = "size";

constexpr ParamDoc kA[] = {{.name = "A", .description = "Input value to inspect.", .kind = ParamKind::Any}};
constexpr ParamDoc kADim[] = {
    {.name = "A", .description = "Input value to inspect.", .kind = ParamKind::Any},
    {.name = "dim", .description = "Dimension selector (scalar or vector).", .kind = ParamKind::Dims},
};
constexpr ParamDoc kSz[] = {
    {.name = "sz", .description = "Row vector of dimension extents.", .kind = ParamKind::Array}};
constexpr ParamDoc kEach[] = {{.name = "d",
                               .description = "Per-dimension outputs when multiple outputs are requested.",
                               .kind = ParamKind::Integer,
                               .repeating = true}};
constexpr ParamDoc kD[] = {{.name = "d", .description = "Extent for selected dimension.", .kind = ParamKind::Integer}};
constexpr SignatureForm kForms[] = {
    {.form = "sz = size(A)", .inputs = kA, .outputs = kSz},
    {.form = "[d1,d2,...] = size(A)", .inputs = kA, .outputs = kEach},
    {.form = "d = size(A, dim)", .inputs = kADim, .outputs = kD},
    {.form = "sz = size(A, [dim1 dim2 ...])", .inputs = kADim, .outputs = kSz},
};
constexpr ErrorRow kRows[] = {
    {"MX.SIZE.ARG_COUNT", "More than two input arguments are provided.", "size: too many input arguments"},
    {"MX.SIZE.DIM_ARG_TYPE", "Dimension selector is not a numeric scalar/vector.",
     "size: dimension argument must be a numeric scalar or vector"},
    {"MX.SIZE.DIM_VECTOR_SHAPE", "Dimension vector argument is not vector-shaped.",
     "size: dimension vector must be a vector of positive integers"},
    {"MX.SIZE.DIM_VECTOR_EMPTY", "Dimension vector argument has zero elements.",
     "size: dimension vector must contain at least one element"},
    {"MX.SIZE.DIM_NON_FINITE", "A dimension selector is non-finite.", "size: dimension must be finite"},
    {"MX.SIZE.DIM_NON_INTEGER", "A dimension selector is non-integer.", "size: dimension must be an integer"},
    {"MX.SIZE.DIM_LT_ONE", "A dimension selector is less than one.", "size: dimension must be >= 1"},
    {"MX.SIZE.OUTPUT_TENSOR_BUILD", "Output row vector tensor construction fails.", "size: failed to build output"},
};
// Positions in kRows: kOutputBuild is 7, the eighth and last row, and inserting a row means
// renumbering here. The rows for bad vector shapes and bad values have no enumerator, because the
// helpers in query.cpp build those errors.
enum Row { kArgCount, kDimArgType, kOutputBuild = 7 };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .notes = "Reads dimension metadata from tensor handles; no kernels or provider hooks are required.",
    .marks = kMetadataMarks,
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Metadata query; fusion planner bypasses this builtin."};

// The rows this thread answered last, handed out again as copies that share their record, so
// that size in a loop allocates nothing; a copy that is written gets a record of its own first.
// Each row is kept with its extents, compared without reading the row.
class RecentRows {
public:
    // Looks for the extents among the kept rows first and builds a row only on a miss. A new row
    // is stored only after it has been built, so a failure leaves the slots as they were.
    BuiltinResult row(std::span<const uint64_t> extents) {
        // Longer rows do not fit a slot's fixed array and are built afresh each time. Empty
        // extents must stay out as well: rank 0 marks an unused slot, so they would match one and
        // return a row that was never set.
        const bool keep = !extents.empty() && extents.size() <= kLongest;
        if (keep) {
            for (const Slot& s : slots_) {
                // The rank is compared first, since the array in a slot may hold leftover extents
                // past its rank. {2, 3} must not match a slot that holds {2, 3, 4}.
                if (s.rank == extents.size() && std::equal(extents.begin(), extents.end(), s.extents.begin()))
                    return s.row;
            }
        }
        auto built = common::dims_to_row_vector(extents);
        if (!built) return qv::fail(kErrors.row(kOutputBuild, built.error()));
        Value fresh(std::move(built).value());
        if (keep) {
            // Slots are filled in turn, so the fifth new row replaces the first one stored, even
            // if that one was used a moment ago. The counter may wrap without harm, as its range
            // is a multiple of the four slots.
            Slot& s = slots_[next_++ % slots_.size()];
            s.rank = extents.size();
            std::copy(extents.begin(), extents.end(), s.extents.begin());
            s.row = fresh;
        }
        return fresh;
    }

private:
    // Covers arrays of up to four dimensions; raising it enlarges every slot in each thread that
    // calls size.
    static constexpr size_t kLongest = 4;
    struct Slot {
        size_t rank = 0;  // 0: empty (a row has at least one extent)
        std::array<uint64_t, kLongest> extents{};
        Value row;
    };
    std::array<Slot, 4> slots_;
    size_t next_ = 0;
};

BuiltinResult row_of(std::span<const uint64_t> extents) {
    // One cache per thread, so lookups and replacements need no lock. The kept rows live until
    // they are replaced or the thread ends.
    thread_local RecentRows rows;
    return rows.row(extents);
}

// A single extent comes back as a plain number and not as a 1-by-1 array, so size(A, [2]) gives
// the same kind of value as size(A, 2).
BuiltinResult row_vector_or_scalar(std::span<const uint64_t> extents) {
    if (extents.size() == 1) return Value(static_cast<double>(extents[0]));
    return row_of(extents);
}

// The stored shape of a host array, read in place; nothing for the kinds value_dims answers.
const Shape* stored_shape(const Value& v) {
    // The pointer refers to the shape inside v, so it holds only while v is alive and unchanged;
    // size_of uses it before it returns.
    switch (v.kind()) {
        case Value::Kind::Tensor: return &v.as<Tensor>().shape;
        case Value::Kind::ComplexTensor: return &v.as<ComplexTensor>().shape;
        case Value::Kind::LogicalArray: return &v.as<LogicalArray>().shape;
        case Value::Kind::StringArray: return &v.as<StringArray>().shape;
        case Value::Kind::Cell: return &v.as<CellArray>().shape;
        default: return nullptr;
    }
}

// Reads its arguments only: the call through a span takes them where they stand.
BuiltinResult size_of(std::span<const Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() == 1) {
        // size(A) of a host array: the row built straight from its stored shape (value_dims' rule).
        const OutputCount count = requested_output_count();
        const Shape* s = stored_shape(args[0]);
        // Shapes with fewer than two extents go on to value_dims, as do calls that ask for two or
        // more outputs. With no count, or a count of 0 or 1, the whole shape is returned as one
        // row.
        if (s && s->size() >= 2 && (!count || *count < 2)) return row_of(*s);
    }
    const Shape d = QV_TRY(common::value_dims(args[0]));
    // Tested after value_dims, so a value whose shape cannot be read reports that error even when
    // there are too many arguments.
    if (args.size() > 2) return qv::fail(kErrors.row(kArgCount));
    if (args.size() == 1) {
        const OutputCount count = requested_output_count();
        if (!count || *count < 2) return row_vector_or_scalar(d);
        std::vector<Value> outputs;
        outputs.reserve(*count);
        // Each output takes the extent at its own position, and positions past the rank give 1:
        // for a 2-by-3 value and four outputs the list is 2, 3, 1, 1. If fewer outputs than
        // dimensions are asked for, the remaining extents are dropped.
        for (uint64_t i = 1; i <= *count; ++i) outputs.push_back(Value(static_cast<double>(extent_at(d, i))));
        auto list = common::make_output_list(*count, std::move(outputs));
        if (!list) return qv::fail(kErrors.message("size: " + list.error()));
        return std::move(list).value();
    }
    const Value& s = args[1];
    if (s.is<IntValue>() || s.is<double>())
        return Value(static_cast<double>(extent_at(d, QV_TRY(scalar_selector(kName, s)))));
    if (!s.is<Tensor>()) return qv::fail(kErrors.row(kDimArgType));
    std::vector<uint64_t> extents = QV_TRY(selector_vector(kName, s.as<Tensor>()));
    // Overwrites each selector with the extent it names, reusing the vector. For extents {2, 3,
    // 4}, selectors [3 1 7] become {4, 2, 1}; order and repeats are kept.
    for (uint64_t& k : extents) k = extent_at(d, k);
    return row_vector_or_scalar(extents);
}

BuiltinResult size_builtin(BuiltinArgs args) { return size_of(args); }

// The types treated as scalars by the resolver below, both for the inspected value and for the
// selector.
bool scalar_kind(const Type& t) {
    return t.kind() == Type::Kind::Int || t.kind() == Type::Kind::Num || t.kind() == Type::Kind::Bool;
}

// A scalar or a shaped array gives a row as long as its rank; with a selector the selected count.
Type size_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    using marvex_builtins::Dims;
    // Builds the type of a 1-by-n tensor, where n may be an extent that is not known yet.
    const auto row = [](marvex_builtins::Dim n) { return Type(Type::Tensor{Dims{uint64_t{1}, n}}); };
    // Gives the symbolic shape for tensor and logical types and null for others. The optional it
    // points to may itself be empty, so callers test both the pointer and its content.
    const auto shape_of = [](const Type& t) -> const marvex_builtins::SymbolicShape* {
        if (const auto* x = t.get_if<Type::Tensor>()) return &x->shape;
        if (const auto* x = t.get_if<Type::Logical>()) return &x->shape;
        return nullptr;
    };
    if (args.empty()) return Type::Any{};
    if (args.size() == 1) {
        // A scalar has the two extents 1 and 1, hence a 1-by-2 row.
        if (scalar_kind(args[0])) return row(uint64_t{2});
        const auto* shape = shape_of(args[0]);
        // A known shape of rank 3 gives a 1-by-3 row. Ranks below 2 are raised to 2, since a size
        // row has at least two entries.
        if (shape && *shape) return row(std::max<uint64_t>((*shape)->size(), 2));
        return Type::Tensor{};
    }
    const Type& sel = args[1];
    if (scalar_kind(sel)) return Type::Int{};
    const auto* shape = shape_of(sel);
    if (!shape || !*shape) return Type::Tensor{};
    const marvex_builtins::Dims& s = **shape;
    // Both extents must be known to tell the orientation: a 1-by-3 and a 3-by-1 selector both give
    // a 1-by-3 row. A selector with neither extent equal to 1, or with an unknown one, gives a
    // tensor type with no shape.
    if (s.size() == 2 && s[0] && s[1]) {
        if (*s[0] == 1) return row(s[1]);
        if (*s[1] == 1) return row(s[0]);
        return Type::Tensor{};
    }
    if (s.size() == 1 && s[0]) return row(s[0]);
    return Type::Tensor{};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return array dimension sizes using MATLAB-compatible output forms.",
    .category = "array/introspection",
    .keywords = "size,dimensions,shape,gpu,introspection",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = size_result_type,
    .implementation = size_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});
// Ties size_of to size_builtin as its reading entry. Both run the same body, so the results agree;
// size_of must go on leaving its arguments unmodified.
const ReadingEntryRegistration kReading(size_builtin, size_of);

}  // namespace

}  // namespace marvex_runtime::builtins::array::introspection::size
