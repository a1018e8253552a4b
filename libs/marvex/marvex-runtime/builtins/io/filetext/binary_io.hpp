// Binary elements read from and written to an identifier's file (fread and fwrite).
#pragma once

#include <span>

#include "marvex/marvex-runtime/builtins/io/filetext/precision.hpp"
#include "marvex/marvex-runtime/builtins/io/filetext/registry.hpp"

namespace marvex_runtime::builtins::io::filetext {

// How many elements fread takes and the result's shape.
struct SizeSpec {
    enum class Kind : uint8_t { All, Count, Matrix, Rows };
    Kind kind = Kind::All;
    uint64_t m = 0;  // the count, or the rows
    uint64_t n = 0;  // the columns of a matrix
};

// Elements from the position: each followed by a move of `skip` bytes, the bytes of a partial last
// element consumed and dropped; a double tensor or a char array shaped by the size. A failure is a
// detail text of the read-failed row (a leading "fread: " included where the text has one).
qv::Result<Value, std::string> read_elements(OpenFile& file, const SizeSpec& size, const ReadPrecision& precision,
                                             uint64_t skip, MachineFormat order);

// The values as elements at the position, each followed by a move of `skip` bytes; a failure is a
// detail text of the write-failed row. What was written before a failure stays.
qv::Status<std::string> write_elements(OpenFile& file, std::span<const double> values, ElementType type,
                                       uint64_t skip, MachineFormat order);

}  // namespace marvex_runtime::builtins::io::filetext
