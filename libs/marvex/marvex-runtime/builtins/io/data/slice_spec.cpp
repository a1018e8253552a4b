/*
 * Turns a slice value given by the user into a selection with one half-open range per dimension,
 * and moves blocks of doubles through it. Reading and writing share the same path: the
 * specification is parsed against the payload's shape, sizes are checked, and only then do the
 * raw-pointer copy routines run. Writing also converts the value to a block first and works on a
 * copy of the payload.
 */
#include "marvex/marvex-runtime/builtins/io/data/slice_spec.hpp"

#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-runtime/data/array_io.hpp"

namespace marvex_runtime::builtins::io::data {

namespace md = marvex_runtime::data;

namespace {

// Sorts an entry by its type only and reports nothing itself: what it does not recognise becomes
// Invalid, which is left to selection_from_entries to judge along with the bounds.
md::SliceEntry classify(const Value* v) {
    using K = md::SliceEntry::Kind;
    if (!v) return {K::Invalid};
    if (const auto* s = v->get_if<std::string>()) return *s == ":" ? md::SliceEntry{K::Colon} : md::SliceEntry{K::Invalid};
    if (const auto* i = v->get_if<IntValue>()) return {K::Index, i->to_i64()};
    if (const auto* d = v->get_if<double>()) return {K::Index, md::slice_index_from_double(*d)};
    // Two elements in either orientation make a range, so [1 2] and [1; 2] are equal here. A
    // tensor of another length falls through to Invalid.
    if (const auto* t = v->get_if<Tensor>(); t && t->data.size() == 2)
        return {K::Range, md::slice_index_from_double(t->data[0]), md::slice_index_from_double(t->data[1])};
    return {K::Invalid};
}

}  // namespace

qv::Result<md::Selection, RuntimeError> parse_slice_spec(const Value& spec, const std::vector<std::uint64_t>& shape) {
    if (const auto* s = spec.get_if<std::string>(); s && *s == ":") return md::whole_selection(shape);
    const auto* cell = spec.get_if<CellArray>();
    if (!cell) return qv::fail(data_error("INVALID_SLICE: slice must be a cell spec like {1:10, :} or ':'"));
    std::vector<md::SliceEntry> entries;
    // Entries beyond the array's rank are dropped unseen: with shape {10, 4} and three entries,
    // the third is not even classified. The minimum of 1 lets a rank-zero shape still pass on one
    // entry.
    const std::size_t used = std::min<std::size_t>(cell->data.size(), std::max<std::size_t>(shape.size(), 1));
    for (std::size_t i = 0; i < used; ++i) {
        const GcPtr& p = cell->data[i];
        entries.push_back(classify(p ? &*p : nullptr));
    }
    auto sel = md::selection_from_entries(entries, shape);
    if (!sel) return qv::fail(data_error(sel.error().message));
    return std::move(*sel);
}

qv::Result<ValuesBlock, RuntimeError> write_values_tensor(const Value& value) {
    if (const auto* i = value.get_if<IntValue>()) {
        double d = 0;
        // The visit covers the integer widths in one place; 64-bit values beyond 2^53 may be
        // rounded, as a double cannot hold them all.
        std::visit([&](auto x) { d = static_cast<double>(x); }, i->variant());
        return ValuesBlock{{1, 1}, {d}};
    }
    if (const auto* d = value.get_if<double>()) return ValuesBlock{{1, 1}, {*d}};
    if (const auto* t = value.get_if<Tensor>())
        return ValuesBlock{std::vector<std::uint64_t>(t->shape.begin(), t->shape.end()),
                           std::vector<double>(t->data.begin(), t->data.end())};
    return qv::fail(data_error("DataArray.write supports tensor or numeric scalar values"));
}

qv::Result<md::DataArrayPayload, RuntimeError> apply_slice_write(const md::DataArrayPayload& payload, const Value& spec,
                                                                 const Value& value) {
    auto sel = parse_slice_spec(spec, payload.shape);
    if (!sel) return qv::fail(std::move(sel.error()));
    auto block = write_values_tensor(value);
    if (!block) return qv::fail(std::move(block.error()));
    // write_selection gets bare pointers and no block length, so the block must match the extents
    // here. A scalar is a 1x1 block and is not spread over a larger slice.
    if (auto st = md::check_block_shape(block->shape, md::selection_extents(*sel)); !st)
        return qv::fail(data_error(st.error().message));
    if (payload.values.v.size() != md::element_count(payload.shape))
        return qv::fail(data_error("array payload does not hold one value per element of its shape"));
    md::DataArrayPayload out = payload;
    md::write_selection(out.shape, out.values.v.data(), *sel, block->data.data());
    return out;
}

qv::Result<ValuesBlock, RuntimeError> read_slice(const md::DataArrayPayload& payload, const Value& spec) {
    auto sel = parse_slice_spec(spec, payload.shape);
    if (!sel) return qv::fail(std::move(sel.error()));
    // Guards the raw read below, which indexes the values by the shape.
    if (payload.values.v.size() != md::element_count(payload.shape))
        return qv::fail(data_error("array payload does not hold one value per element of its shape"));
    ValuesBlock b;
    b.shape = md::selection_extents(*sel);
    b.data.resize(md::element_count(b.shape));
    md::read_selection(payload.shape, payload.values.v.data(), *sel, b.data.data());
    return b;
}

}  // namespace marvex_runtime::builtins::io::data
