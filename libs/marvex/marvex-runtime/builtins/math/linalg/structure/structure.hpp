// What the structure builtins share: the symmetry options and predicates of issymmetric and
// ishermitian, the 2-D dimension rule and nonzero scan of bandwidth and symrcm, and the reverse
// Cuthill-McKee ordering (compiled once, in this family's shared file).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::math::linalg::structure {

using marvex_builtins::AccelProvider;

// Rows of the error tables, in the order every builtin of this family lists them.
enum Row : size_t { kInvalidArgument, kInvalidInput, kInternal };

// A real or complex host matrix.
using StructureOperand = std::variant<Tensor, ComplexTensor>;

// Int, Num, Bool, Complex, LogicalArray, Tensor and ComplexTensor as a host operand; other kinds
// fail with "unsupported input type {}; <tail>" under the invalid-input row (`row` of the table).
qv::Result<StructureOperand, RuntimeError> structure_operand(const BuiltinErrors& e, const Value& v,
                                                             std::string_view tail, size_t row = kInvalidInput);

// Type resolvers: the logical scalar of the predicates, bandwidth's pair or count, symrcm's row.
marvex_builtins::Type structure_test_result_type(std::span<const marvex_builtins::Type> args,
                                                 const marvex_builtins::ResolverContext& ctx);
marvex_builtins::Type bandwidth_result_type(std::span<const marvex_builtins::Type> args,
                                            const marvex_builtins::ResolverContext& ctx);
marvex_builtins::Type symrcm_result_type(std::span<const marvex_builtins::Type> args,
                                         const marvex_builtins::ResolverContext& ctx);

// ---- issymmetric and ishermitian

enum class Symmetry : bool { Transpose, ConjugateTranspose };

struct StructureTestOptions {
    bool skew = false;
    double tolerance = 0;
};

// The mode words of one builtin: those that select the skew test and those that select the plain one.
struct ModeWords {
    std::span<const std::string_view> skew;
    std::span<const std::string_view> plain;
};
qv::Result<StructureTestOptions, RuntimeError> structure_test_options(const BuiltinErrors& e, std::span<const Value> options,
                                                                      const ModeWords& words);

// Rows and columns by the shape rule ([] 1-by-1, [r] r-by-1, later entries 1); the predicate.
qv::Result<std::pair<uint64_t, uint64_t>, RuntimeError> structure_dims(const BuiltinErrors& e, const Shape& shape);
bool structure_predicate(const StructureOperand& m, uint64_t rows, uint64_t cols, Symmetry kind,
                         const StructureTestOptions& o);

// ---- bandwidth and symrcm

// Rows and columns: [] 1-by-1, [n] 1-by-n, entries from the third on 0 or 1; else none.
std::optional<std::pair<uint64_t, uint64_t>> matrix_dims(const Shape& shape);

// The lower and upper bandwidth of a host matrix (only the elements present are scanned).
std::pair<uint64_t, uint64_t> host_bandwidth(const StructureOperand& m, uint64_t rows, uint64_t cols);

// The reverse Cuthill-McKee order (0-based) of the n-by-n matrix's off-diagonal nonzero pattern.
std::vector<uint64_t> rcm_order(const StructureOperand& m, uint64_t n);

}  // namespace marvex_runtime::builtins::math::linalg::structure
