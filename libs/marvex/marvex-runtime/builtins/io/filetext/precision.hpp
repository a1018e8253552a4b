// Precision and machine-format texts of fread, fwrite and fopen, and the binary element
// conversions of each element type and byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::io::filetext {

enum class ElementType : uint8_t { U8, I8, U16, I16, U32, I32, U64, I64, Single, Double };
enum class OutputClass : uint8_t { Double, Char };
enum class MachineFormat : uint8_t { Native, LittleEndian, BigEndian };

size_t element_size(ElementType type);

struct ReadPrecision {
    ElementType input = ElementType::Double;
    OutputClass output = OutputClass::Double;
    bool operator==(const ReadPrecision&) const = default;
};

// The text of a string scalar, a one-element string array or a one-row char array.
std::optional<std::string> text_argument(const marvex_builtins::Value& v);

// The texts themselves (trimmed and ASCII-lowered here); failures are detail texts.
// fread: a type name, "*class" or "type=>class".
qv::Result<ReadPrecision, std::string> parse_read_precision_text(std::string_view text);
// fwrite: a type name, or "type=>type" naming one type twice.
qv::Result<ElementType, std::string> parse_write_precision_text(std::string_view text);
// fread and fwrite: a byte order by its aliases, or a label beginning "ieee-le" or "ieee-be".
qv::Result<MachineFormat, std::string> parse_machine_format_text(std::string_view text);
// fopen: the canonical label it stores ("native", "ieee-le", "ieee-be", "ieee-le.l64", "vaxd", ...).
qv::Result<std::string, std::string> canonical_machine_format_text(std::string_view text);

// fread's precision argument (absent: double to double) and machine format (absent: the label
// stored for the file).
qv::Result<ReadPrecision, std::string> parse_read_precision(const marvex_builtins::Value* v);
qv::Result<MachineFormat, std::string> parse_read_machine_format(const marvex_builtins::Value* v,
                                                                  std::string_view stored_label);

// Element conversions, in the byte order of the format (native is little-endian here).
// `count` elements of `bytes` into doubles: integers and singles exactly, 64-bit integers rounded
// to nearest, doubles bit for bit.
void decode_elements(ElementType type, MachineFormat order, const uint8_t* bytes, size_t count, double* out);
// `count` doubles into elements: integers rounded half away from zero and saturated (a NaN by its
// sign bit), singles rounded to nearest, doubles bit for bit.
void encode_elements(ElementType type, MachineFormat order, const double* values, size_t count, uint8_t* out);
// One unsigned 8- or 16-bit element as its code.
uint32_t decode_code_unit(ElementType type, MachineFormat order, const uint8_t* bytes);

}  // namespace marvex_runtime::builtins::io::filetext
