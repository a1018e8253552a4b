// isequal: whether every argument equals the first in size, class and content; integers,
// doubles and logical scalars meet by value, device arrays are downloaded and compared as doubles.
#include <algorithm>
#include <complex>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

namespace marvex_runtime::builtins::logical::rel::isequal {

namespace {

// Answers with one logical scalar whether all arguments match the first. isequal_builtin first
// replaces top-level device handles with host tensors, then runs isequal_values on the first
// argument against each later one and stops at the first mismatch. That walk keeps an explicit
// stack of value pairs: same_level settles a leaf pair at once, or pushes the children of a cell
// or struct for later rounds. The stack holds raw pointers into the arguments, so these must not
// change while a comparison runs.
constexpr std::string_view kName = "isequal";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Values to compare (at least two)."}};
constexpr ParamDoc kOutputs[] = {
    {.name = "tf", .description = "True when all inputs are equal in size, class, and content.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = isequal(A, B, ...)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.ISEQUAL.NOT_ENOUGH_INPUTS", "Fewer than two arguments are supplied.",
     "isequal: requires at least two input arguments", "Marvex:isequal:NotEnoughInputs"},
    {"MX.ISEQUAL.INTERNAL", "Internal gather/host normalization fails.", "isequal: internal error",
     "Marvex:isequal:Internal"},
};
enum Row { kNotEnoughInputs, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Element by element IEEE equality, in blocks without an early exit inside a block.
template <class T>
bool same_elements(const marvex_builtins::CowVec<T>& a, const marvex_builtins::CowVec<T>& b) {
    if (a.size() != b.size()) return false;
    // Each block folds its 32 results with &= and branches once at the end, which leaves the inner
    // loop free of data-dependent jumps. For 70 elements the blocks start at 0 and 32, and the
    // tail loop handles 64 to 69. Two empty vectors are equal.
    constexpr size_t kBlock = 32;
    const T* x = a.data();
    const T* y = b.data();
    size_t i = 0;
    for (; i + kBlock <= a.size(); i += kBlock) {
        bool ok = true;
        // A NaN element makes its block unequal even when both sides hold it at the same place, so
        // an array with a NaN does not equal itself.
        for (size_t j = 0; j < kBlock; ++j) ok &= x[i + j] == y[i + j];
        if (!ok) return false;
    }
    for (; i < a.size(); ++i)
        if (!(x[i] == y[i])) return false;
    return true;
}

// The conversion to double is exact for magnitudes up to 2^53; larger integers may round to a
// neighbour.
double int_double(const Value& v) { return static_cast<double>(v.as<IntValue>().to_i64()); }

// Numbers, integers and logical scalars by value (each read as a double); nothing for other kinds.
std::optional<double> scalar_number(const Value& v, bool allow_int) {
    if (auto* d = v.get_if<double>()) return *d;
    if (auto* b = v.get_if<bool>()) return *b ? 1.0 : 0.0;
    if (allow_int && v.get_if<IntValue>()) return int_double(v);
    return std::nullopt;
}

using Pairs = std::vector<std::pair<const Value*, const Value*>>;

// Compares two values at one level: two cells or two structs are checked for their shape or field
// names and their elements are left on `pending`, so nesting costs no native stack.
bool same_level(const Value& a, const Value& b, Pairs& pending) {
    using K = Value::Kind;
    const K ka = a.kind(), kb = b.kind();
    // Int, Num and Bool meet one another by value; two integers need the same class.
    if ((ka == K::Int || ka == K::Num || ka == K::Bool) && (kb == K::Int || kb == K::Num || kb == K::Bool)) {
        if (ka == K::Int && kb == K::Int) return a.as<IntValue>() == b.as<IntValue>();
        // Both kinds were narrowed to Int, Num or Bool above, so with allow_int set neither
        // optional is empty. Int 1, 1.0 and true therefore all equal one another.
        return *scalar_number(a, true) == *scalar_number(b, true);
    }
    // Only the element count is checked, so a number matches a one-element tensor of any rank.
    // str_array below is stricter and wants the shape to be exactly 1 by 1.
    auto num_tensor = [](double x, const Tensor& t) { return t.data.size() == 1 && t.data[0] == x; };
    auto num_complex = [](double x, std::complex<double> z) { return z.real() == x && z.imag() == 0.0; };
    auto bool_logical = [](bool x, const LogicalArray& l) { return l.data.size() == 1 && (l.data[0] != 0) == x; };
    auto str_array = [](const std::string& s, const StringArray& sa) {
        return sa.shape == Shape{1, 1} && sa.data.size() == 1 && sa.data[0] == s;
    };
    // Every case that accepts a different kind on the other side has its mirror under that kind,
    // as Num with Tensor and Tensor with Num. Add such pairs in both places, or the answer will
    // depend on argument order. Scalar pairs of Int, Num and Bool were already settled above.
    switch (ka) {
        case K::Num:
            if (kb == K::Complex) return num_complex(a.as<double>(), b.as<std::complex<double>>());
            return kb == K::Tensor && num_tensor(a.as<double>(), b.as<Tensor>());
        case K::Complex:
            if (kb == K::Num) return num_complex(b.as<double>(), a.as<std::complex<double>>());
            return kb == K::Complex && a.as<std::complex<double>>() == b.as<std::complex<double>>();
        case K::Bool: return kb == K::LogicalArray && bool_logical(a.as<bool>(), b.as<LogicalArray>());
        case K::LogicalArray:
            if (kb == K::Bool) return bool_logical(b.as<bool>(), a.as<LogicalArray>());
            return kb == K::LogicalArray && a.as<LogicalArray>().shape == b.as<LogicalArray>().shape &&
                   same_elements(a.as<LogicalArray>().data, b.as<LogicalArray>().data);
        case K::String:
            if (kb == K::StringArray) return str_array(a.as<std::string>(), b.as<StringArray>());
            return kb == K::String && a.as<std::string>() == b.as<std::string>();
        case K::StringArray:
            if (kb == K::String) return str_array(b.as<std::string>(), a.as<StringArray>());
            return kb == K::StringArray && a.as<StringArray>().shape == b.as<StringArray>().shape &&
                   same_elements(a.as<StringArray>().data, b.as<StringArray>().data);
        case K::CharArray:
            return kb == K::CharArray && a.as<CharArray>().rows == b.as<CharArray>().rows &&
                   a.as<CharArray>().cols == b.as<CharArray>().cols &&
                   same_elements(a.as<CharArray>().data, b.as<CharArray>().data);
        case K::Tensor:
            if (kb == K::Num) return num_tensor(b.as<double>(), a.as<Tensor>());
            return kb == K::Tensor && a.as<Tensor>().shape == b.as<Tensor>().shape &&
                   same_elements(a.as<Tensor>().data, b.as<Tensor>().data);
        case K::ComplexTensor:
            return kb == K::ComplexTensor && a.as<ComplexTensor>().shape == b.as<ComplexTensor>().shape &&
                   same_elements(a.as<ComplexTensor>().data, b.as<ComplexTensor>().data);
        case K::Cell: {
            if (kb != K::Cell) return false;
            const CellArray& x = a.as<CellArray>();
            const CellArray& y = b.as<CellArray>();
            // Equal data sizes are required because the push loop indexes both vectors with the
            // same i.
            if (x.shape != y.shape || x.data.size() != y.data.size()) return false;
            // A null element reads as the empty matrix.
            static const Value kEmpty = empty_matrix_value();
            // The pointer to kEmpty goes onto the stack and is read after this call returns, which
            // is why that value is static and not a local.
            auto element = [](const GcPtr& p) { return p ? p.get() : &kEmpty; };
            // Pushed from last to first, since isequal_values pops from the back: element 0 is
            // then compared first, and an early mismatch ends the walk early.
            for (size_t i = x.data.size(); i-- > 0;) pending.emplace_back(element(x.data[i]), element(y.data[i]));
            return true;
        }
        case K::Struct: {
            if (kb != K::Struct) return false;
            const auto& x = a.as<StructValue>().fields;
            const auto& y = b.as<StructValue>().fields;
            if (x.size() != y.size()) return false;
            // Names are matched position by position in the containers' iteration order. The size
            // check has to come first, because std::equal is given no end for the second range.
            if (!std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) { return p.first == q.first; }))
                return false;
            // Remembers where this struct's pairs start, so that only they are reversed and older
            // pending pairs keep their place. With 2 pairs waiting and fields a, b, c, slots 2 to
            // 4 end up as c, b, a and a is popped first.
            const size_t base = pending.size();
            for (auto p = x.begin(), q = y.begin(); p != x.end(); ++p, ++q) pending.emplace_back(&p->second, &q->second);
            std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(base), pending.end());
            return true;
        }
        default: return false;
    }
}

bool isequal_values(const Value& a, const Value& b) {
    Pairs pending{{&a, &b}};
    while (!pending.empty()) {
        // The pair is copied out before pop_back; a reference would dangle once it is popped or
        // once same_level grows the vector.
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (!same_level(*x, *y, pending)) return false;
    }
    return true;
}

BuiltinResult isequal_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(kErrors.row(kNotEnoughInputs));
    // All handles are gathered before any comparison, so a failed download is reported even when
    // two earlier arguments already differ.
    for (Value& v : args) {
        auto* h = v.get_if<GpuTensorHandle>();
        if (!h) continue;
        auto t = common::gather_to_host(*h);
        // Keeps the identifier of the internal row but adds the gather error's own text to the
        // message.
        if (!t) return qv::fail(kErrors.message("isequal: internal error: " + t.error().message, kRows[kInternal].identifier));
        v = Value(std::move(*t));
    }
    // The first argument is the common reference; later arguments are not compared with each
    // other.
    for (size_t i = 1; i < args.size(); ++i)
        if (!isequal_values(args[0], args[i])) return Value(false);
    return Value(true);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Test arrays for equality in size, class, and content.",
    .category = "logical/rel",
    .keywords = "isequal,equality,comparison,logical",
    .param_types = {Type::Any{}},
    .implementation = isequal_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::rel::isequal
