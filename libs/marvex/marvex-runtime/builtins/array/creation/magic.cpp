// magic: the n-by-n magic square, by the Siamese walk (odd n), the complement pattern (n divisible
// by 4) or four odd quadrants with column swaps (other even n).
#include <cmath>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/order_argument.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

namespace marvex_runtime::builtins::array::creation::magic {

namespace {

// Reads and checks an order, fills one column-major buffer with the numbers 1 to n*n, and wraps it
// as a tensor. magic_builtin picks the construction from n modulo 4. The odd walk has a second
// use: the construction for n = 6, 10, 14 and so on calls it for one quadrant, derives the other
// three by adding offsets, and then swaps cells to balance the rows and diagonals. read_order has
// to run first, because its limits keep the later arithmetic in range.
constexpr std::string_view kName = "magic";

constexpr ParamDoc kIn[] = {{.name = "n", .description = "Order of the magic square.", .kind = ParamKind::Number}};
constexpr ParamDoc kOut[] = {{.name = "A", .description = "n-by-n magic square matrix.", .kind = ParamKind::Array}};
constexpr SignatureForm kForms[] = {{.form = "A = magic(n)", .inputs = kIn, .outputs = kOut}};
constexpr ErrorRow kRows[] = {
    {.code = "MX.MAGIC.ARG_COUNT",
     .condition = "The builtin is called with a number of arguments other than one.",
     .message = "magic: requires exactly one input argument"},
    {.code = "MX.MAGIC.NON_SCALAR",
     .condition = "The input is not a numeric scalar.",
     .message = "magic: input must be a numeric scalar"},
    {.code = "MX.MAGIC.NON_FINITE",
     .condition = "The order argument is non-finite.",
     .message = "magic: dimension must be finite"},
    {.code = "MX.MAGIC.NON_INTEGER",
     .condition = "The order argument is not an integer.",
     .message = "magic: dimension must be an integer"},
    {.code = "MX.MAGIC.NEGATIVE",
     .condition = "The order argument is negative.",
     .message = "magic: dimension must be non-negative"},
    {.code = "MX.MAGIC.ORDER_TWO_UNDEFINED",
     .condition = "The requested order is 2.",
     .message = "magic: magic squares of order 2 do not exist"},
};
// Indexes into kRows, so both lists must keep the same order.
enum Row { kArgCount, kNonScalar, kNonFinite, kNonInteger, kNegative, kOrderTwo };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

qv::Failure<RuntimeError> fail_row(Row r) {
    return qv::fail(kErrors.row(r));
}
qv::Failure<RuntimeError> fail_text(std::string text) {
    return qv::fail(kErrors.message(std::move(text)));
}

// The odd square of order m into the top-left m-by-m block of a column-major array with `ld` rows.
void siamese(double* a, uint64_t m, uint64_t ld) {
    // The walk starts in the middle of the top row. m must be odd and at least 1, as m - 1 would
    // wrap around for 0.
    uint64_t r = 0, c = (m - 1) / 2;
    const uint64_t total = m * m;
    for (uint64_t i = 1; i <= total; ++i) {
        a[r + c * ld] = static_cast<double>(i);
        // One step up and one to the right, wrapping at the edges of the m-by-m block and not at
        // ld.
        const uint64_t up = r == 0 ? m - 1 : r - 1, right = c + 1 == m ? 0 : c + 1;
        // Zero marks a free cell, so the block must be all zeros on entry. For m = 3, the number 3
        // lands at (1,0); its next cell (0,1) already holds 1, so 4 goes directly below, at (2,0).
        if (a[up + right * ld] != 0) {
            r = r + 1 == m ? 0 : r + 1;
        } else {
            r = up;
            c = right;
        }
    }
}

void doubly_even(double* a, uint64_t n) {
    // The complement of k is n*n + 1 - k, which is 17 - k for n = 4.
    const double top = static_cast<double>(n * n + 1);
    for (uint64_t c = 0; c < n; ++c) {
        double* col = a + c * n;
        for (uint64_t r = 0; r < n; ++r) {
            const double k = static_cast<double>(r * n + c + 1);
            // x is 0 or 3 on the two diagonals of each 4-by-4 tile, where the complement is
            // stored. For n = 4 the top row counts 1 2 3 4 and becomes 16 2 3 13. Opposite cells
            // of the square share the same x, so no number appears twice.
            const uint64_t x = (r & 3) ^ (c & 3);
            col[r] = x == 1 || x == 2 ? k : top - k;
        }
    }
}

void singly_even(double* a, uint64_t n) {
    const uint64_t m = n / 2;
    // Only the top-left quadrant is walked; ld is n because the quadrant sits inside the full
    // array.
    siamese(a, m, n);
    const double v = static_cast<double>(m * m);
    for (uint64_t c = 0; c < m; ++c) {
        double* tl = a + c * n;
        double* tr = a + (c + m) * n;
        for (uint64_t r = 0; r < m; ++r) {
            // The offsets 0, 3v, 2v and v give each quadrant its own range of numbers. The columns
            // already balance here, since both halves add 3v per pair of cells. For n = 6 the
            // corner 8 yields 35 below, 26 to the right and 17 diagonally.
            tl[r + m] = tl[r] + 3 * v;
            tr[r] = tl[r] + 2 * v;
            tr[r + m] = tl[r] + v;
        }
    }
    // k is both the number of left columns to swap and the index of the middle row.
    const uint64_t k = (m - 1) / 2;
    auto swap = [&](uint64_t r, uint64_t c) { std::swap(a[r + c * n], a[r + m + c * n]); };
    for (uint64_t r = 0; r < m; ++r) {
        // The middle row swaps columns 1 to k instead of 0 to k - 1, which the last loop does; the
        // diagonals depend on this shift.
        if (r == k) continue;
        for (uint64_t c = 0; c < k; ++c) swap(r, c);
    }
    for (uint64_t r = 0; r < m; ++r) {
        // Takes the k - 1 rightmost columns, so none for n = 6 and one for n = 10. A top row is
        // short by m*v: each left swap adds 3v and each right swap removes v, and 3k - (k - 1) =
        // 2k + 1 = m.
        for (uint64_t c = n - k + 1; c < n; ++c) swap(r, c);
    }
    for (uint64_t c = 1; c <= k; ++c) swap(k, c);
}

qv::Result<uint64_t, RuntimeError> read_order(const Value& v) {
    const double r = QV_TRY(whole_order(kErrors, {kNonScalar, kNonFinite, kNonInteger, kNegative}, v));
    // Converting a double of 2^64 or more to uint64_t is undefined, so such values are clamped and
    // then caught by the size check below.
    const uint64_t n = r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
    if (n == 2) return fail_row(kOrderTwo);
    // Below 2^32, n * n + 1 still fits in 64 bits, which the constructions rely on.
    if (n >= (uint64_t{1} << 32)) return fail_text("magic: dimension is too large");
    return n;
}

BuiltinResult magic_builtin(BuiltinArgs args) {
    if (args.size() != 1) return fail_row(kArgCount);
    const uint64_t n = QV_TRY(read_order(args[0]));
    // Order 1 gives a plain scalar value and not a 1-by-1 tensor.
    if (n == 1) return Value(1.0);
    const uint64_t dims[] = {n, n};
    // Must precede the allocation. An order of 2^31 passes read_order but is refused here.
    auto checked = common::random_args::checked_allocation(kName, dims, sizeof(double));
    if (!checked) return fail_text(checked.error());
    std::vector<double> a = marvex_builtins::sized_buffer<double>(n * n);
    // n = 0 counts as divisible by 4 and passes through doubly_even, whose loops do nothing,
    // giving an empty result. The last branch sees only n >= 6, because 2 was rejected earlier.
    if (n % 2 == 1) {
        siamese(a.data(), n, n);
    } else if (n % 4 == 0) {
        doubly_even(a.data(), n);
    } else if (n > 0) {
        singly_even(a.data(), n);
    }
    auto t = make_tensor(std::move(a), Shape{n, n});
    if (!t) return fail_text("magic: " + t.error());
    return Value(std::move(t).value());
}

// The catch-all type for a text argument or a wrong count, else a tensor of open shape.
Type magic_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.size() != 1 || args[0].kind() == Type::Kind::String) return Type::Any{};
    return Type::Tensor{};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate an n-by-n magic square.",
    .category = "array/creation",
    .keywords = "magic,magic square,array",
    .param_types = {Type::Any{}},
    .type_resolver = magic_type,
    .implementation = magic_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::magic
