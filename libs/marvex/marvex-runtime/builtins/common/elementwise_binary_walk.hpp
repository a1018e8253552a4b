// The expansion walk of the elementwise binary frame. Included twice by elementwise_binary.hpp, into
// namespaces `baseline` and `avx2`, so that its loops are compiled once per vector width.

// Writes f(a, b) for every output element, in output order; the inner runs are vectorised.
template <class A, class B, class O, class F>
void expand_apply(const ExpansionLoop& loop, const A* a, const B* b, O* out, F f) {
    if (loop.total == 0) return;
    const uint64_t n = loop.len[0];
    const bool step_a = loop.sa[0] != 0;  // strides along the run are 0 or 1
    const bool step_b = loop.sb[0] != 0;
    auto run = [&](const A* pa, const B* pb, O* po) {
        if (step_a && step_b) {
            for (uint64_t i = 0; i < n; ++i) po[i] = f(pa[i], pb[i]);
        } else if (step_a) {
            const B vb = *pb;
            for (uint64_t i = 0; i < n; ++i) po[i] = f(pa[i], vb);
        } else if (step_b) {
            const A va = *pa;
            for (uint64_t i = 0; i < n; ++i) po[i] = f(va, pb[i]);
        } else {
            const O v = f(*pa, *pb);
            for (uint64_t i = 0; i < n; ++i) po[i] = v;
        }
    };
    const size_t dims = loop.len.size();
    if (dims == 1) {
        run(a, b, out);
        return;
    }
    std::vector<uint64_t> counter(dims, 0);
    uint64_t oa = 0;
    uint64_t ob = 0;
    for (uint64_t o = 0; o < loop.total; o += n) {
        run(a + oa, b + ob, out + o);
        for (size_t d = 1; d < dims; ++d) {
            if (++counter[d] < loop.len[d]) {
                oa += loop.sa[d];
                ob += loop.sb[d];
                break;
            }
            counter[d] = 0;
            oa -= (loop.len[d] - 1) * loop.sa[d];
            ob -= (loop.len[d] - 1) * loop.sb[d];
        }
    }
}

// A kernel as a whole loop: walks the expansion once with the kernel inlined.
template <class A, class B, class O, auto Kernel>
void kernel_loop(const ExpansionLoop& loop, const A* a, const B* b, O* out) {
    // This clone's walk (the parentheses keep argument lookup from finding the other's).
    (expand_apply)(loop, a, b, out, [](A x, B y) { return Kernel(x, y); });
}
