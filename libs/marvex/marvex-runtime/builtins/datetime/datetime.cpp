// datetime: datetime arrays from nothing (now), text, serial date numbers or Y/M/D[/h/mi/s]
// components, with the options Format and ConvertFrom.
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

namespace marvex_runtime::builtins::datetime::datetime {

namespace {

namespace ct = common::time;

constexpr ParamDoc kOut[] = {{.name = "t", .description = "Datetime object result.", .kind = ParamKind::Any}};
constexpr ParamDoc kText[] = {{.name = "textOrArray", .description = "String/char/date text input."}};
constexpr ParamDoc kSerial[] = {{.name = "serialDateNumbers", .description = "Numeric serial date input."}};
constexpr ParamDoc kComponents[] = {
    {.name = "year", .description = "Year component."},     {.name = "month", .description = "Month component."},
    {.name = "day", .description = "Day component."},       {.name = "hour", .description = "Hour component."},
    {.name = "minute", .description = "Minute component."}, {.name = "second", .description = "Second component."},
};
constexpr ParamDoc kConvert[] = {{.name = "args", .description = "Numeric serial input with ConvertFrom option."}};
constexpr ParamDoc kArgs[] = {{.name = "args", .description = "Datetime constructor arguments."}};
// The signature forms below take prefixes of this span, so kComponents has to stay in argument
// order from year to second.
constexpr std::span<const ParamDoc> kYmd(kComponents);
constexpr SignatureForm kForms[] = {
    {.form = "t = datetime()", .outputs = kOut},
    {.form = "t = datetime(textOrArray)", .inputs = kText, .outputs = kOut},
    {.form = "t = datetime(serialDateNumbers)", .inputs = kSerial, .outputs = kOut},
    {.form = "t = datetime(year, month, day)", .inputs = kYmd.first(3), .outputs = kOut},
    {.form = "t = datetime(year, month, day, hour)", .inputs = kYmd.first(4), .outputs = kOut},
    {.form = "t = datetime(year, month, day, hour, minute)", .inputs = kYmd.first(5), .outputs = kOut},
    {.form = "t = datetime(year, month, day, hour, minute, second)", .inputs = kYmd, .outputs = kOut},
    {.form = "t = datetime(serialDateNumbers, \"ConvertFrom\", \"datenum\")", .inputs = kConvert, .outputs = kOut},
    {.form = "t = datetime(___, \"Format\", format)", .inputs = kArgs, .outputs = kOut},
    {.form = "t = datetime(___, Name, Value, ...)", .inputs = kArgs, .outputs = kOut},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = ct::kDatetimeErrorRows};

// Works in stages: bring the arguments to the host, strip option pairs from the end, then choose a
// reader by the number and type of what remains.
BuiltinResult datetime_builtin(BuiltinArgs args) {
    ct::ensure_datetime_class();
    // Done before any type test, so that the option loop and the readers see host values. A gather
    // failure is reported as a datetime error.
    for (Value& a : args) {
        auto host = gather_if_needed(a);
        if (!host) return qv::fail(ct::datetime_error("datetime: " + host.error().message));
        a = std::move(host).value();
    }
    // Name/value options from the end; a later match is nearer the start and replaces an earlier one.
    size_t n = args.size();
    std::optional<std::string> format;
    std::optional<std::string> convert_from;
    // Here n counts the arguments not yet taken as options. For (2024, 4, 9, "Format", f) it
    // starts at 5, drops to 3 once the pair is consumed, and the loop then stops because 4 is not
    // an option name.
    while (n >= 2) {
        auto name = ct::datetime_text_arg(args[n - 2], "option name");
        if (!name) break;
        const std::string key = ascii_lower(trim_unicode_space(*name));
        // The value is read before the key is compared, so a value that cannot be read as text
        // returns an error even when the name is not a known option.
        std::string value = QV_TRY(ct::datetime_text_arg(args[n - 1], *name + " option"));
        if (key == "convertfrom")
            convert_from = std::move(value);
        else if (key == "format")
            format = std::move(value);
        else
            break;
        // Reached only for a recognised pair. An unknown name leaves the loop with its pair still
        // counted in n, and the dispatch below treats both as positional arguments.
        n -= 2;
    }
    if (convert_from) {
        // Letter case is ignored but spaces are not trimmed: "DateNum" passes, while " datenum"
        // has eight characters and is refused.
        if (convert_from->size() != 7 || ascii_lower(*convert_from) != "datenum")
            return qv::fail(ct::datetime_error("datetime: unsupported ConvertFrom value '" + *convert_from + "'"));
        // Here n excludes the option pairs, so exactly one positional argument has to remain
        // beside them.
        if (n != 1)
            return qv::fail(ct::datetime_error("datetime: ConvertFrom='datenum' expects exactly one numeric input"));
        return datetime_from_serial_value(std::move(args[0]), std::move(format));
    }
    // Also reached when only options were given: datetime("Format", f) is the current time shown
    // in that format.
    if (n == 0) return datetime_now(std::move(format));
    if (n == 1) {
        if (args[0].is<std::string>() || args[0].is<StringArray>() || args[0].is<CharArray>())
            return datetime_from_text(args[0], std::move(format));
        // Whatever is not text goes to the numeric reader, which reports the types it cannot take.
        return datetime_from_serial_value(std::move(args[0]), std::move(format));
    }
    // Two positional arguments match no form and fall through to the error. Passing only the first
    // n keeps the option pairs out of the components.
    if (n >= 3 && n <= 6) return datetime_from_components(std::span(args).first(n), std::move(format));
    return qv::fail(ct::datetime_error(
        "datetime: unsupported argument pattern; use text, serial dates, or Y/M/D component inputs"));
}

// A namespace-scope constant whose constructor runs during static initialization, so the builtin
// is registered without an explicit call.
const BuiltinRegistration kRegistration({
    .name = "datetime",
    .summary = "Create datetime arrays from text, components, or serial date numbers.",
    .category = "datetime",
    .keywords = "datetime,date,time,datenum,Format",
    .related = "year,month,day,hour,minute,second,string,char,disp",
    .example = "t = datetime(2024, 4, 9, 13, 30, 0);",
    .param_types = {Type::Any{}},
    .implementation = datetime_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::datetime::datetime
