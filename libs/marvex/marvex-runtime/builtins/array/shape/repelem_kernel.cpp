// repelem's repetitions: per dimension a gather that repeats each element, then one strided gather.
#include <algorithm>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/repelem.hpp"
#include "marvex/marvex-runtime/builtins/common/array_records.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"

namespace marvex_runtime::builtins::array::shape::repelem {

// `row` indexes kRows directly, so the Row enumerators must stay in the order of that table.
RuntimeError error(Row row, std::string text) {
    return kErrors.message("repelem: " + std::move(text), kRows[row].identifier);
}
RuntimeError too_large() {
    return error(kInvalid, "requested output exceeds maximum size");
}

namespace {

using common::GatherDim;

// Finds the zero-based dimension that a lone factor applies to. Callers pass at least two extents,
// since the fallback at the end can return 1.
qv::Result<size_t, RuntimeError> choose_replication_dim(const Shape& extents) {
    std::optional<size_t> found;
    for (size_t k = 0; k < extents.size(); ++k) {
        // Extents of 0 and 1 do not count as non-singleton, so 1x5x1 selects its second dimension
        // and 2x3 is an error.
        if (extents[k] < 2) continue;
        if (found) {
            return qv::fail(error(kInvalid, "when called with a single replication count the input must be a vector"));
        }
        found = k;
    }
    if (found) return *found;
    const uint64_t product = marvex_builtins::element_count(extents);
    // Reached when no extent is 2 or more. A scalar or an empty row grows along the second
    // dimension, so 1x1 repeated 3 times becomes 1x3; other empty shapes such as 0x0 and 0x1 use
    // the first.
    return extents.empty() || product == 1 || extents[0] == 1 ? size_t{1} : size_t{0};
}

// The output dimensions of one input dimension (extent e, stride) under a factor, innermost
// first, and the new extent.
qv::Result<uint64_t, RuntimeError> replication_dims(uint64_t e, const Factor& f, size_t dim, uint64_t stride,
                                                    std::vector<GatherDim>& dims) {
    // A uniform count needs no table: the inner dimension has stride 0 and rereads the same
    // element, and the outer one steps through the input. With e = 3 and a count of 2 the elements
    // read are 0 0 1 1 2 2, and the new extent is 6.
    if (f.count) {
        uint64_t n = 0;
        if (__builtin_mul_overflow(e, *f.count, &n)) return qv::fail(too_large());
        dims.push_back({.extent = *f.count, .stride = 0, .table = {}});
        dims.push_back({.extent = e, .stride = stride, .table = {}});
        return n;
    }
    // A list needs exactly one count per element along this dimension. `dim` is 1-based and used
    // only in the message.
    if (f.counts.size() != e) {
        return qv::fail(error(kInvalid, "replication vector at dimension " + std::to_string(dim) + " has length " +
                                            std::to_string(f.counts.size()) + " but the input dimension has size " +
                                            std::to_string(e)));
    }
    uint64_t n = 0;
    for (uint64_t c : f.counts) {
        if (__builtin_add_overflow(n, c, &n)) return qv::fail(too_large());
    }
    // The map below holds n entries of 64 bits, so its size is checked before memory is reserved;
    // a single huge count would otherwise request it all at once.
    if (!common::output_fits(n, sizeof(uint64_t))) return qv::fail(too_large());
    std::vector<uint64_t> map;
    map.reserve(n);
    // Writes index j as many times as its count says: counts {2, 0, 1} give the map {0, 0, 2},
    // which drops element 1.
    for (uint64_t j = 0; j < e; ++j) map.insert(map.end(), f.counts[j], j);
    dims.push_back(common::mapped_dim(map, stride));
    return n;
}

// Factors per dimension of `extents`: the single one on its dimension, or one per argument.
qv::Result<std::vector<Factor>, RuntimeError> per_dimension(Shape& extents, const std::vector<Factor>& factors,
                                                            bool single) {
    // The neutral factor, which leaves a dimension as it is; it fills every dimension that no
    // argument addresses.
    const Factor one{1u, {}};
    if (single) {
        const size_t d = QV_TRY(choose_replication_dim(extents));
        std::vector<Factor> out(extents.size(), one);
        out[d] = factors[0];
        return out;
    }
    // Extends the caller's extents as well, since they are passed by reference: 2x3 with three
    // factors becomes 2x3x1. This also guarantees a slot for every factor in the loop below.
    extents.resize(std::max({size_t{2}, extents.size(), factors.size()}), 1);
    std::vector<Factor> out(extents.size(), one);
    for (size_t k = 0; k < factors.size(); ++k) out[k] = factors[k];
    return out;
}

struct Repetition {
    std::vector<GatherDim> dims;
    Shape shape;
};

// The gather of an array stored column-major over `extents` (or row-major, the last dimension
// fastest), and the new extents.
qv::Result<Repetition, RuntimeError> repetition(Shape extents, const std::vector<Factor>& factors, bool single,
                                                bool row_major, size_t element_size) {
    // Must run before n is read, because it may add dimensions to `extents`.
    const std::vector<Factor> f = QV_TRY(per_dimension(extents, factors, single));
    const size_t n = extents.size();
    std::vector<uint64_t> strides(n);
    uint64_t s = 1;
    for (size_t i = 0; i < n; ++i) {
        // Visits the dimensions from the fastest varying to the slowest. For 2x3 the strides are
        // {1, 2} in column-major order and {3, 1} in row-major order.
        const size_t k = row_major ? n - 1 - i : i;
        strides[k] = s;
        // A zero extent is counted as 1, so the strides of the dimensions after it do not collapse
        // to 0.
        s *= std::max<uint64_t>(extents[k], 1);
    }
    Repetition r{{}, Shape(n)};
    for (size_t i = 0; i < n; ++i) {
        const size_t k = row_major ? n - 1 - i : i;
        // Goes through the dimensions in the same order as the strides, because r.dims must be
        // listed innermost first. The output thus keeps the storage order of the input.
        r.shape[k] = QV_TRY(replication_dims(extents[k], f[k], k + 1, strides[k], r.dims));
    }
    // Each extent was checked by itself, but their product can still overflow or exceed the limit
    // for this element size. The check comes before the callers allocate any output.
    const auto count = marvex_builtins::checked_element_count(r.shape);
    if (!count || !common::output_fits(*count, element_size)) return qv::fail(too_large());
    return r;
}

// The row-major elements (char and cell) gathered by a repetition.
template <class T>
std::vector<T> repeat_row_major(const T* data, Repetition r) {
    std::vector<T> out(marvex_builtins::element_count(r.shape));
    // An empty result has nothing to gather, so the call is skipped.
    if (!out.empty()) common::gather_elements(data, out.data(), std::move(r.dims));
    return out;
}

// The strides are derived from the extents alone, so a record whose data is shorter than its shape
// claims would be read past its end; a mismatch is reported as an internal error.
qv::Status<RuntimeError> check_count(const Shape& extents, uint64_t found, std::string_view what) {
    const auto expected = marvex_builtins::checked_element_count(extents);
    if (!expected) return qv::fail(too_large());
    if (*expected == found) return qv::Ok{};
    return qv::fail(error(kInternal, "internal " + std::string(what) + "shape mismatch (expected " +
                                         std::to_string(*expected) + " elements, found " + std::to_string(found) +
                                         ")"));
}

// Ensures at least two extents: a missing shape becomes rows x cols, and a single extent {n}
// becomes the column {n, 1}.
Shape padded_extents(const Shape& shape, uint64_t rows, uint64_t cols) {
    Shape e = shape.empty() ? Shape{rows, cols} : shape;
    if (e.size() == 1) e.push_back(1);
    return e;
}

}  // namespace

template <class Record>
qv::Result<Record, RuntimeError> repelem_array(const Record& a, const std::vector<Factor>& f, bool single) {
    // A record without a shape is taken as 1x1 and so must hold exactly one element to pass the
    // count check.
    const Shape extents = padded_extents(a.shape, 1, 1);
    QV_CHECK(check_count(extents, a.data.size(), ""));
    Repetition r = QV_TRY(repetition(extents, f, single, false, sizeof(common::element_of<Record>)));
    auto built = common::gathered_record(a, std::move(r.dims), std::move(r.shape));
    if (!built) return qv::fail(error(kInternal, built.error()));
    if constexpr (std::is_same_v<Record, Tensor>) built->dtype = a.dtype;  // the class is kept
    return std::move(*built);
}

// The template body is visible only in this source file, so each record type used elsewhere needs
// an instantiation here; leaving one out shows up as a link error.
template qv::Result<Tensor, RuntimeError> repelem_array(const Tensor&, const std::vector<Factor>&, bool);
template qv::Result<ComplexTensor, RuntimeError> repelem_array(const ComplexTensor&, const std::vector<Factor>&, bool);
template qv::Result<LogicalArray, RuntimeError> repelem_array(const LogicalArray&, const std::vector<Factor>&, bool);
template qv::Result<StringArray, RuntimeError> repelem_array(const StringArray&, const std::vector<Factor>&, bool);

BuiltinResult repelem_cell_array(const CellArray& c, const std::vector<Factor>& f, bool single) {
    const Shape extents = padded_extents(c.shape, c.rows, c.cols);
    QV_CHECK(check_count(extents, c.data.size(), "cell "));
    Repetition r = QV_TRY(repetition(extents, f, single, true, sizeof(GcPtr)));
    // Copied now because the next line moves r away.
    const Shape shape = r.shape;
    const std::vector<GcPtr> handles = repeat_row_major(c.data.data(), std::move(r));
    std::vector<Value> values;
    values.reserve(handles.size());
    // The gather repeats only the handles, so one input cell may appear several times in the list;
    // every output cell then gets its own clone, and a null handle becomes an empty matrix.
    for (const GcPtr& h : handles) values.push_back(h ? h->clone() : empty_matrix_value());
    auto built = marvex_builtins::make_cell_array_handles(std::move(values), std::move(shape));
    if (!built) return qv::fail(error(kInternal, built.error()));
    return Value(std::move(*built));
}

BuiltinResult repelem_char_array(const CharArray& c, const std::vector<Factor>& f, bool single) {
    std::vector<Factor> two;
    if (single) {
        // The lone factor is assigned to rows or columns here, so the repetition below always
        // receives two factors and is called with `single` false.
        two = {Factor{1u, {}}, Factor{1u, {}}};
        two[QV_TRY(choose_replication_dim(Shape{c.rows, c.cols}))] = f[0];
    } else {
        for (size_t k = 2; k < f.size(); ++k) {
            // A list of counts has no `count` and therefore differs from 1, so past the second
            // position only a scalar 1 is accepted.
            if (f[k].count != uint64_t{1}) {
                return qv::fail(error(kInvalid,
                                      "char and cell arrays only support replication along the first two dimensions "
                                      "(extra factor at position " +
                                          std::to_string(k + 1) + " must be 1)"));
            }
        }
        two = {f[0], f.size() > 1 ? f[1] : Factor{1u, {}}};
    }
    uint64_t stored = 0;
    if (__builtin_mul_overflow(c.rows, c.cols, &stored)) stored = 0;
    // With rows and columns both nonzero the data must match their product exactly; with either of
    // them zero, leftover elements are tolerated because none is read.
    if ((c.rows && c.cols && stored != c.data.size()) || c.data.size() < stored) {
        return qv::fail(error(kInternal, "internal shape mismatch for row-major array"));
    }
    Repetition r = QV_TRY(repetition(Shape{c.rows, c.cols}, two, false, true, sizeof(char32_t)));
    // Kept apart from r, which is moved within the next call while the row and column counts are
    // still needed there.
    const Shape shape = r.shape;
    auto built = marvex_builtins::make_char_array(repeat_row_major(c.data.data(), std::move(r)), shape[0], shape[1]);
    if (!built) return qv::fail(error(kInternal, built.error()));
    return Value(std::move(*built));
}

}  // namespace marvex_runtime::builtins::array::shape::repelem
