// Level 5 MAT-files, little-endian: the in-memory form of one array, the reader behind load and
// who/whos -file, and the element encoding behind save.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_filesystem {
class FsFile;
class FsError;
}  // namespace marvex_filesystem

namespace marvex_runtime {
class BuiltinErrors;
}  // namespace marvex_runtime

namespace marvex_runtime::builtins::io::mat {

using marvex_builtins::RuntimeError;
using marvex_builtins::Value;

// Data types.
inline constexpr uint32_t kMiInt8 = 1;
inline constexpr uint32_t kMiUint8 = 2;
inline constexpr uint32_t kMiUint16 = 4;
inline constexpr uint32_t kMiInt32 = 5;
inline constexpr uint32_t kMiUint32 = 6;
inline constexpr uint32_t kMiDouble = 9;
inline constexpr uint32_t kMiMatrix = 14;
inline constexpr uint32_t kMiCompressed = 15;

// Array flags.
inline constexpr uint32_t kFlagLogical = 0x0200;
inline constexpr uint32_t kFlagComplex = 0x0800;

inline constexpr size_t kHeaderSize = 128;
// Cells and structs nested deeper than this are refused by the reader and the encoder.
inline constexpr size_t kMaxNesting = 512;

enum class MatClass : uint8_t { Double, Logical, Char, Cell, Struct };

struct MatArray;

struct MatNumeric {
    std::vector<double> real;
    std::optional<std::vector<double>> imag;
};
struct MatLogical {
    std::vector<uint8_t> bytes;
};
struct MatChar {
    std::vector<uint16_t> units;
};
struct MatCell {
    std::vector<MatArray> elements;  // column-major
};
struct MatStruct {
    std::vector<std::string> field_names;
    std::vector<MatArray> fields;
};

struct MatArray {
    MatClass mat_class = MatClass::Double;
    std::vector<uint64_t> dims;
    std::variant<MatNumeric, MatLogical, MatChar, MatCell, MatStruct> data;
};

using MatVariables = std::vector<std::pair<std::string, Value>>;
using MatResult = qv::Result<MatVariables, RuntimeError>;

// The whole file's variables in file order; errors speak as load ("load: ...", Marvex:load:Io for
// failed reads, Marvex:load:InvalidArgument for the format). Compressed variables are inflated.
MatResult read_mat_file(std::string_view path);
// The same from an open file positioned at its start.
MatResult read_mat_stream(marvex_filesystem::FsFile& file);

// One value as a MAT array (numbers as double, structs 1-by-1 with sorted field names), or save's
// error for a value it cannot hold.
qv::Result<MatArray, RuntimeError> value_to_mat_array(const Value& value);
// The body of one miMATRIX element: flags, dimensions, the name (empty when absent), class data.
qv::Result<std::vector<uint8_t>, RuntimeError> encode_mat_array(const MatArray& array, std::string_view name = {});
// Appends one long-form element: type, byte count, data, zero bytes up to a multiple of 8.
void write_mat_subelement(std::vector<uint8_t>& out, uint32_t type, std::span<const uint8_t> data);
// The 128-byte file header that save writes.
std::span<const uint8_t, kHeaderSize> mat_file_header();
// Writes a new MAT-file (or truncates one) at `path`: the header, then each array as one miMATRIX
// element under its name. Errors as save reports them, `errors` naming it.
qv::Status<RuntimeError> write_mat_file(const std::string& path,
                                        const std::vector<std::pair<std::string, MatArray>>& arrays,
                                        const BuiltinErrors& errors);
// save's error with `identifier`.
RuntimeError save_error(std::string message, std::string_view identifier);
// save's error for a failed file operation (Marvex:save:Io, the I/O error's text as its source).
RuntimeError save_io_error(std::string message, const marvex_filesystem::FsError& error);

// The option word of an argument: its text ('-' first, not empty) with A-Z lowered.
std::optional<std::string> option_token(const Value& value);
// The path of a file-name text: ".mat" appended when its last component has no extension.
std::string mat_path(std::string text);
// A char-array row as a variable name: trailing blanks and U+0000 removed.
std::string without_trailing_blanks(std::string text);
// The texts of a cell's elements in storage order; none when an element is not text.
std::optional<std::vector<std::string>> cell_texts(const marvex_builtins::CellArray& cell);

}  // namespace marvex_runtime::builtins::io::mat
