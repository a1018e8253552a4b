// The contiguous-run walk of implicit expansion. Included twice by broadcast_runs.hpp, into namespaces
// `baseline` and `avx2`, so that its loops are compiled once per vector width (and by the comparison
// frame's AVX-512 kernel).

// Loops over blocks of a fixed 32 elements (a trip count the optimiser can unroll and vectorise
// without alias checks), then the rest one by one.
inline constexpr uint64_t kVectorBlock = 32;

template <class In, class Out, class Op>
inline void map_elements(const In* __restrict in, Out* __restrict out, uint64_t n, Op op) {
    uint64_t i = 0;
    for (; i + kVectorBlock <= n; i += kVectorBlock)
        for (uint64_t j = 0; j < kVectorBlock; ++j) out[i + j] = op(in[i + j]);
    for (; i < n; ++i) out[i] = op(in[i]);
}

template <class A, class B, class Out, class Op>
inline void zip_elements(const A* __restrict x, const B* __restrict y, Out* __restrict out, uint64_t n, Op& op) {
    uint64_t i = 0;
    for (; i + kVectorBlock <= n; i += kVectorBlock)
        for (uint64_t j = 0; j < kVectorBlock; ++j) out[i + j] = op(x[i + j], y[i + j]);
    for (; i < n; ++i) out[i] = op(x[i], y[i]);
}

// op(x[i], y) and op(x, y[i]) over a run, one operand repeated.
template <class A, class B, class Out, class Op>
inline void map_left(const A* __restrict x, const B y, Out* __restrict out, uint64_t n, Op& op) {
    (map_elements)(x, out, n, [&](const A& v) { return op(v, y); });
}
template <class A, class B, class Out, class Op>
inline void map_right(const A x, const B* __restrict y, Out* __restrict out, uint64_t n, Op& op) {
    (map_elements)(y, out, n, [&](const B& v) { return op(x, v); });
}

// out[i] = op(a[offset_a(i)], b[offset_b(i)]) for every output element i of the plan. The run loops
// (zip_elements, map_left, map_right) are found where this file is included, so a clone can give
// more specialised ones for its own operations.
template <class A, class B, class Out, class Op>
void broadcast_runs(const BroadcastPlan& p, const A* a, const B* b, Out* out, Op op) {
    if (p.total == 0) return;
    const size_t nd = p.output_shape.size();
    uint64_t run = 1;
    bool a_full = true, a_zero = true, b_full = true, b_zero = true;
    size_t k = 0;
    for (; k < nd; ++k) {
        const uint64_t len = p.output_shape[k];
        if (len == 1) continue;
        const bool af = a_full && p.strides_a[k] == run, az = a_zero && p.strides_a[k] == 0;
        const bool bf = b_full && p.strides_b[k] == run, bz = b_zero && p.strides_b[k] == 0;
        if (!(af || az) || !(bf || bz)) break;
        a_full = af, a_zero = az, b_full = bf, b_zero = bz;
        run *= len;
    }
    const bool sa = !a_zero, sb = !b_zero;
    auto inner = [&](const A* x, const B* y, Out* o) {
        if (sa && sb) {
            // This clone's loops (the parentheses keep argument lookup from finding the other's).
            (zip_elements)(x, y, o, run, op);
        } else if (sa) {
            (map_left)(x, y[0], o, run, op);
        } else if (sb) {
            (map_right)(x[0], y, o, run, op);
        } else {
            const Out v = op(x[0], y[0]);
            for (uint64_t i = 0; i < run; ++i) o[i] = v;
        }
    };
    std::vector<uint64_t> counters(nd, 0);
    uint64_t oa = 0, ob = 0;
    for (uint64_t done = 0; done < p.total; done += run) {
        inner(a + oa, b + ob, out + done);
        for (size_t d = k; d < nd; ++d) {
            const uint64_t len = p.output_shape[d];
            if (++counters[d] < len) {
                oa += p.strides_a[d];
                ob += p.strides_b[d];
                break;
            }
            counters[d] = 0;
            oa -= p.strides_a[d] * (len - 1);
            ob -= p.strides_b[d] * (len - 1);
        }
    }
}
