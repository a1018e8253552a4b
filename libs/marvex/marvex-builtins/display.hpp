// Display text of values: what the console shows, under the calling thread's display format.
#pragma once

#include <string>
#include <string_view>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {

// The per-thread number format chosen by the format builtin; starts as Short on every thread.
enum class DisplayFormat : uint8_t { Short, Long, ShortE, LongE, ShortG, LongG, Rat, Hex };

DisplayFormat display_format();
void set_display_format(DisplayFormat format);

// One double under the calling thread's display format.
std::string format_number_for_display(double x);
std::string format_number_for_display(double x, DisplayFormat format);
// The same text appended to `out`.
void append_number_for_display(std::string& out, double x, DisplayFormat format);

// Real part alone when the imaginary part is zero, "<im>i" when the real part is zero, else
// "<re>+<im>i" or "<re>-<|im|>i"; numbers under the given display format.
std::string complex_text(std::complex<double> c);
void append_complex_text(std::string& out, std::complex<double> c, DisplayFormat format);

// Where display text goes. write returns false when the sink failed; writing stops there and
// what was written stays written.
class TextSink {
public:
    virtual bool write(std::string_view text) = 0;

protected:
    ~TextSink() = default;
};

// False when the sink failed.
bool write_display(const Value& v, TextSink& sink);
std::string display_text(const Value& v);

}  // namespace marvex_builtins
