// strjoin: the texts of each row of a text array joined with one delimiter, as a column of strings.
#include "marvex/marvex-runtime/builtins/common/options.hpp"

namespace marvex_runtime::builtins::strings::transform::strjoin {

namespace {

// Joins the elements of each row of a text array into one string and returns the results as a
// column. The text argument is first flattened into a list plus a shape, whichever kind it came
// in. The joining loop then relies only on that pair, with the list in column-major order.
constexpr ParamDoc kInputs[] = {
    {.name = "text", .description = "Input text array."},
    {.name = "delimiter", .description = "Delimiter inserted between row elements."},
};
constexpr ParamDoc kOutputs[] = {{.name = "out", .description = "Joined string array."}};
constexpr SignatureForm kForms[] = {{.form = "out = strjoin(text, delimiter)", .inputs = kInputs, .outputs = kOutputs}};
constexpr BuiltinSignature kSignature{.forms = kForms};

// Its errors are bare messages: no builtin name, no identifier.
BuiltinResult strjoin_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    auto delimiter = marvex_builtins::value_to_scalar_string(args[1]);
    if (!delimiter) return qv::fail(new_runtime_error(delimiter.error()));
    std::vector<std::string> texts;
    Shape shape;
    const Value& text = args[0];
    switch (text.kind()) {
        case Value::Kind::String:
            texts.push_back(text.as<std::string>());
            shape = {1, 1};
            break;
        case Value::Kind::StringArray:
            texts.assign(text.as<StringArray>().data.begin(), text.as<StringArray>().data.end());
            shape = text.as<StringArray>().shape;
            break;
        case Value::Kind::CharArray: {
            const CharArray& c = text.as<CharArray>();
            // Each char row counts as one whole text, so the shape has a single column and the
            // delimiter is never inserted.
            for (uint64_t r = 0; r < c.rows; ++r) texts.push_back(c.row_text(r));
            shape = {c.rows, 1};
            break;
        }
        default: return qv::fail(new_runtime_error("cannot convert to string array: " + text.fmt_debug()));
    }
    // Pages beyond the second dimension continue the columns, so no text is left out.
    const uint64_t rows = shape.empty() ? texts.size() : shape[0];
    // Multiplying the later dimensions treats shape {2, 3, 2} as 2 rows by 6 columns. An empty or
    // one-dimensional shape leaves one column.
    uint64_t cols = 1;
    for (size_t d = 1; d < shape.size(); ++d) cols *= shape[d];
    std::vector<std::string> joined;
    Shape out_shape = {0, 0};
    // With no rows or no columns nothing is joined, and the result stays a 0-by-0 string array.
    if (rows != 0 && cols != 0) {
        joined.resize(rows);
        for (uint64_t r = 0; r < rows; ++r)
            for (uint64_t c = 0; c < cols; ++c) {
                if (c > 0) joined[r] += *delimiter;
                // Elements of one row lie rows apart: in a 2-by-3 array, row 0 takes texts 0, 2
                // and 4, and row 1 takes 1, 3 and 5.
                joined[r] += texts[r + rows * c];
            }
        out_shape = {rows, 1};
    }
    auto built = marvex_builtins::make_string_array(std::move(joined), std::move(out_shape));
    if (!built) return qv::fail(new_runtime_error("strjoin: " + built.error()));
    return Value(std::move(built).value());
}

const BuiltinRegistration kRegistration({
    .name = "strjoin",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = strjoin_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::strjoin
