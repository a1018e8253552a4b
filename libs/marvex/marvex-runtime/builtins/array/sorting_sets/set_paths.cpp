// What the set paths share whatever the builtin: errors, result building and the gathering of each
// domain's items, instantiated here once.
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_paths.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

namespace set_scheme {
// The header declares these four instantiations `extern template`, so units that include it refer
// to the code compiled here instead of generating their own. The two lists go together: dropping a
// line here while its extern declaration stays can leave callers with an unresolved symbol.
template std::vector<RealDomain::T> gather_items<RealDomain>(const TwoSources<RealDomain>&,
                                                             const std::vector<uint64_t>&,
                                                             const std::vector<uint64_t>&);
template std::vector<ComplexDomain::T> gather_items<ComplexDomain>(const TwoSources<ComplexDomain>&,
                                                                   const std::vector<uint64_t>&,
                                                                   const std::vector<uint64_t>&);
template std::vector<CharDomain::T> gather_items<CharDomain>(const TwoSources<CharDomain>&,
                                                             const std::vector<uint64_t>&,
                                                             const std::vector<uint64_t>&);
template std::vector<StringDomain::T> gather_items<StringDomain>(const TwoSources<StringDomain>&,
                                                                 const std::vector<uint64_t>&,
                                                                 const std::vector<uint64_t>&);
}  // namespace set_scheme

namespace set_paths {

RuntimeError internal(const BuiltinErrors& errors, const std::string& message) {
    // The builtin's name goes in front because this helper serves several builtins, and `message`
    // alone need not tell which one failed.
    return set_error(errors, "Internal", std::string(errors.builtin()) + ": " + message);
}

// C from its column-major items, [g, k]: a real or complex C of one element as a scalar where
// `collapse` says so (complex always collapses); char and string results stay arrays.
template <class D>
BuiltinResult build_values(std::vector<typename D::T> data, uint64_t g, uint64_t k, bool collapse,
                           const BuiltinErrors& errors) {
    // Each branch moves `data` into its maker, so sizes are read from the made tensor afterwards.
    // `data` must hold g * k items, the size gather_items produces.
    if constexpr (std::is_same_v<D, RealDomain>) {
        auto t = make_tensor(std::move(data), {g, k});
        if (!t) return qv::fail(internal(errors, t.error()));
        // Only a size of exactly 1 collapses: an empty result such as [0, 1] stays a tensor and
        // keeps its shape.
        if (collapse && t->data.size() == 1) return Value(t->data[0]);
        return Value(std::move(t).value());
    } else if constexpr (std::is_same_v<D, ComplexDomain>) {
        auto t = marvex_builtins::make_complex_tensor(std::move(data), {g, k});
        if (!t) return qv::fail(internal(errors, t.error()));
        // `collapse` is not consulted here, so a caller cannot ask for a 1-by-1 complex array.
        if (t->data.size() == 1) return Value(t->data[0]);
        return Value(std::move(t).value());
    } else if constexpr (std::is_same_v<D, StringDomain>) {
        auto t = marvex_builtins::make_string_array(std::move(data), {g, k});
        if (!t) return qv::fail(internal(errors, t.error()));
        return Value(std::move(t).value());
    } else {
        // Char arrays are stored by rows, so the column-major items are transposed first. With g =
        // 2 and k = 3, row 0 column 1 moves from data[2] to by_rows[1]. When g or k is 0 the loops
        // do nothing and the array is empty.
        std::vector<char32_t> by_rows(data.size());
        for (uint64_t p = 0; p < g; ++p) {
            for (uint64_t c = 0; c < k; ++c) by_rows[p * k + c] = data[p + g * c];
        }
        auto t = marvex_builtins::make_char_array(std::move(by_rows), g, k);
        if (!t) return qv::fail(internal(errors, t.error()));
        return Value(std::move(t).value());
    }
}

// Unlike gather_items, build_values has only its declaration in the header, so callers can link to
// no instantiations but these four. A new domain needs its own line here as well as a branch
// above.
template BuiltinResult build_values<RealDomain>(std::vector<RealDomain::T>, uint64_t, uint64_t, bool,
                                                const BuiltinErrors&);
template BuiltinResult build_values<ComplexDomain>(std::vector<ComplexDomain::T>, uint64_t, uint64_t, bool,
                                                   const BuiltinErrors&);
template BuiltinResult build_values<CharDomain>(std::vector<CharDomain::T>, uint64_t, uint64_t, bool,
                                                const BuiltinErrors&);
template BuiltinResult build_values<StringDomain>(std::vector<StringDomain::T>, uint64_t, uint64_t, bool,
                                                  const BuiltinErrors&);

qv::Result<Tensor, RuntimeError> index_column(std::vector<double> data, const BuiltinErrors& errors) {
    // The length is taken before the move, which leaves `data` unfit to be asked for it.
    const uint64_t n = data.size();
    auto t = make_tensor(std::move(data), {n, 1});
    if (!t) return qv::fail(internal(errors, t.error()));
    // No collapse happens here: one index stays a 1-by-1 tensor and none gives [0, 1]. A caller
    // that wants a scalar has to make it from the tensor.
    return std::move(t).value();
}

}  // namespace set_paths

}  // namespace marvex_runtime::builtins::array::sorting_sets
