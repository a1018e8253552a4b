// fopen: opens a file and hands out its identifier; also queries one identifier or lists them all.
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/filetext/precision.hpp"
#include "marvex/marvex-runtime/builtins/io/filetext/registry.hpp"

namespace marvex_runtime::builtins::io::filetext::fopen {

namespace {

constexpr std::string_view kName = "fopen";

constexpr ParamDoc kFilename = {.name = "filename", .description = "Path to file to open.", .kind = ParamKind::Text};
constexpr ParamDoc kPermission = {.default_value = "\"r\"",
                                  .name = "permission",
                                  .description = "Permission string such as 'r', 'w', 'a', optionally with '+'/'b'/'t'.",
                                  .kind = ParamKind::Text};
constexpr ParamDoc kMachineFmt = {.default_value = "\"native\"",
                                  .name = "machinefmt",
                                  .description = "Machine-format label.",
                                  .kind = ParamKind::Text};
constexpr ParamDoc kEncoding = {
    .default_value = "\"UTF-8\"", .name = "encoding", .description = "Encoding label.", .kind = ParamKind::Text};
constexpr ParamDoc kFid = {.name = "fid", .description = "Numeric file identifier.", .kind = ParamKind::Number};
constexpr ParamDoc kSelector = {
    .default_value = "\"all\"", .name = "selector", .description = "Literal selector 'all'.", .kind = ParamKind::Text};
constexpr ParamDoc kFilter = {.default_value = "\"native\"",
                              .name = "machinefmt",
                              .description = "Machine-format filter for listed handles.",
                              .kind = ParamKind::Text};

// These arrays grow by one parameter each and back the input lists in kForms, so their order must
// match the positions open_file reads: 0 for the name, then permission, machine format and
// encoding.
constexpr ParamDoc kOpen1[] = {kFilename};
constexpr ParamDoc kOpen2[] = {kFilename, kPermission};
constexpr ParamDoc kOpen3[] = {kFilename, kPermission, kMachineFmt};
constexpr ParamDoc kOpen4[] = {kFilename, kPermission, kMachineFmt, kEncoding};
constexpr ParamDoc kQuery[] = {kFid};
constexpr ParamDoc kList[] = {kSelector};
constexpr ParamDoc kListFiltered[] = {kSelector, kFilter};

constexpr ParamDoc kFidOut = {
    .name = "fid", .description = "File identifier on success, or -1 on failure.", .kind = ParamKind::Number};
// The order here mirrors the four values open_file puts into its result. The one-output and
// two-output spans below are prefixes of this same array, so moving an entry changes the short
// forms too.
constexpr ParamDoc kOpenOuts[] = {
    kFidOut,
    {.default_value = "\"\"",
     .name = "msg",
     .description = "Open failure message string (empty on success).",
     .kind = ParamKind::Text},
    {.default_value = "\"native\"",
     .name = "machinefmt",
     .description = "Resolved machine-format label for the opened stream.",
     .kind = ParamKind::Text},
    {.default_value = "\"UTF-8\"",
     .name = "encoding",
     .description = "Resolved encoding label for the opened stream.",
     .kind = ParamKind::Text},
};
// Same order as the four values query returns for an identifier.
constexpr ParamDoc kQueryOuts[] = {
    {.name = "filename", .description = "Filename associated with queried file identifier.", .kind = ParamKind::Text},
    {.default_value = "\"\"",
     .name = "permission",
     .description = "Canonical fopen permission string.",
     .kind = ParamKind::Text},
    {.default_value = "\"\"",
     .name = "machinefmt",
     .description = "Machine-format label of queried stream.",
     .kind = ParamKind::Text},
    {.default_value = "\"\"", .name = "encoding", .description = "Encoding label of queried stream.", .kind = ParamKind::Text},
};
constexpr ParamDoc kListOuts[] = {
    {.name = "fids", .description = "Column vector of open user file identifiers.", .kind = ParamKind::Array},
    {.default_value = "{}", .name = "names", .description = "Cell column of display names."},
    {.default_value = "{}", .name = "machinefmts", .description = "Cell column of machine-format labels."},
    {.default_value = "{}", .name = "encodings", .description = "Cell column of encoding labels."},
};
// These spans view the leading entries of the full output arrays instead of repeating them. The
// arrays have static storage, so the spans stay valid for as long as the signature is in use.
constexpr std::span<const ParamDoc> kOneOpenOut{kOpenOuts, 1};
constexpr std::span<const ParamDoc> kTwoOpenOuts{kOpenOuts, 2};
constexpr std::span<const ParamDoc> kOneQueryOut{kQueryOuts, 1};
constexpr std::span<const ParamDoc> kOneListOut{kListOuts, 1};

constexpr SignatureForm kForms[] = {
    {.form = "fid = fopen(filename)", .inputs = kOpen1, .outputs = kOneOpenOut},
    {.form = "fid = fopen(filename, permission)", .inputs = kOpen2, .outputs = kOneOpenOut},
    {.form = "fid = fopen(filename, permission, machinefmt)", .inputs = kOpen3, .outputs = kOneOpenOut},
    {.form = "fid = fopen(filename, permission, machinefmt, encoding)", .inputs = kOpen4, .outputs = kOneOpenOut},
    {.form = "[fid, msg] = fopen(filename, ...)", .inputs = kOpen4, .outputs = kTwoOpenOuts},
    {.form = "[fid, msg, machinefmt, encoding] = fopen(filename, ...)", .inputs = kOpen4, .outputs = kOpenOuts},
    {.form = "filename = fopen(fid)", .inputs = kQuery, .outputs = kOneQueryOut},
    {.form = "[filename, permission, machinefmt, encoding] = fopen(fid)", .inputs = kQuery, .outputs = kQueryOuts},
    {.form = "fids = fopen(\"all\")", .inputs = kList, .outputs = kOneListOut},
    {.form = "fids = fopen(\"all\", machinefmt)", .inputs = kListFiltered, .outputs = kOneListOut},
    {.form = "[fids, names, machinefmts, encodings] = fopen(\"all\")", .inputs = kList, .outputs = kListOuts},
    {.form = "[fids, names, machinefmts, encodings] = fopen(\"all\", machinefmt)",
     .inputs = kListFiltered,
     .outputs = kListOuts},
};

constexpr ErrorRow kRows[] = {
    {"MX.FOPEN.INVALID_INPUT", "Argument count or argument shape/type is invalid.", "fopen: invalid input arguments",
     "Marvex:fopen:InvalidInput"},
    {"MX.FOPEN.INVALID_PERMISSION", "Permission string is invalid or unsupported.", "fopen: invalid permission string",
     "Marvex:fopen:InvalidPermission"},
    {"MX.FOPEN.INVALID_MACHINEFMT", "Machine-format argument is invalid or unsupported.",
     "fopen: invalid machine format", "Marvex:fopen:InvalidMachineFormat"},
    {"MX.FOPEN.INVALID_ENCODING", "Encoding argument is invalid.", "fopen: invalid encoding",
     "Marvex:fopen:InvalidEncoding"},
    {"MX.FOPEN.INTERNAL", "Internal runtime conversion/control-flow operation fails.", "fopen: internal error",
     std::nullopt},
};
// Each enumerator is used as an index into kRows, so both lists must keep the same order.
// Inserting a row in the middle without the matching enumerator would attach the wrong identifier
// to later errors.
enum Row { kInvalidInput, kInvalidPermission, kInvalidMachineFmt, kInvalidEncoding, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "file-io"},
    .name = kName,
    .notes = "Host-only file I/O. Inputs gathered from GPU when necessary; outputs remain on the host.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "File I/O is not eligible for fusion; metadata registered for completeness only."};

// Result of parsing a permission string. The text is the canonical spelling stored with the
// registered file, the flags from read to truncate are copied into fs::OpenFlags, and binary only
// decides the default encoding.
struct ParsedPermission {
    std::string text;
    bool read = false, write = false, append = false, create = false, truncate = false, binary = false;
};

using Detail = qv::Result<std::string, std::string>;

// A null pointer means the argument was left out and gives "r". The first character picks the mode
// and the rest are modifiers in any order. For example "R+b" becomes text "rb+" with read, write
// and binary set, and create and truncate left false.
qv::Result<ParsedPermission, std::string> parse_permission(const Value* v) {
    std::string raw = "r";
    if (v) {
        auto text = common::value_as_text(*v);
        if (!text) return qv::fail(std::string("expected permission as a string scalar or character vector"));
        raw = *text;
    }
    // Decoding to code points lets a rejected non-ASCII character be quoted whole in the error
    // message instead of as a broken byte.
    const std::vector<char32_t> chars = marvex_builtins::decode_utf8(trim_unicode_space(raw));
    if (chars.empty()) return qv::fail(std::string("permission string must not be empty"));
    // Only ASCII capitals are folded. Anything else passes through unchanged and is turned down by
    // the next test.
    const char32_t mode = chars[0] >= U'A' && chars[0] <= U'Z' ? chars[0] - U'A' + U'a' : chars[0];
    if (mode != U'r' && mode != U'w' && mode != U'a') {
        std::string c;
        marvex_builtins::append_utf8(c, mode);
        return qv::fail("unsupported permission prefix '" + c + "'");
    }
    bool plus = false, binary = false, text_mode = false;
    for (size_t i = 1; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        // Upper and lower case share one flag, so "rbB" counts as a repeated 'b'. A null pointer
        // marks a character that is no modifier at all.
        bool* flag = c == U'+' ? &plus : (c == U'b' || c == U'B') ? &binary : (c == U't' || c == U'T') ? &text_mode : nullptr;
        if (!flag) {
            std::string s;
            marvex_builtins::append_utf8(s, c);
            return qv::fail("unrecognised permission modifier '" + s + "'");
        }
        if (*flag) {
            const char* which = c == U'+' ? "+" : flag == &binary ? "b" : "t";
            return qv::fail(std::string("duplicate '") + which + "' modifier in permission string");
        }
        *flag = true;
    }
    if (binary && text_mode) return qv::fail(std::string("permission modifiers 'b' and 't' are mutually exclusive"));
    // The text is rebuilt in a fixed order, mode, then 'b' or 't', then '+', whatever order the
    // caller used. Both "w+b" and "wb+" therefore yield "wb+", and a query reports one spelling.
    ParsedPermission p;
    p.text = static_cast<char>(mode);
    if (binary) p.text += 'b';
    if (text_mode) p.text += 't';
    if (plus) p.text += '+';
    // A plus adds the missing direction but never changes create or truncate, which depend on the
    // mode alone. So "r+" can write yet needs an existing file, "w+" empties the file, and "a+"
    // creates it if needed and keeps its content.
    p.read = mode == U'r' || plus;
    p.write = mode != U'r' || plus;
    p.append = mode == U'a';
    p.create = mode != U'r';
    p.truncate = mode == U'w';
    p.binary = binary;
    return p;
}

// Shared by opening and listing. A missing argument means "native"; for given text,
// canonical_machine_format_text decides both the label and any error.
Detail parse_machine_format(const Value* v) {
    if (!v) return std::string("native");
    auto text = common::value_as_text(*v);
    if (!text) return qv::fail(std::string("expected machine format as a string scalar or character vector"));
    return canonical_machine_format_text(*text);
}

// The default depends on the permission: "binary" when 'b' was given, otherwise "UTF-8". An
// explicit name is trimmed and lowercased but not compared with a list of encodings here, so a
// passed "UTF-8" is stored as "utf-8".
Detail parse_encoding_arg(const Value* v, bool binary) {
    if (!v) return std::string(binary ? "binary" : "UTF-8");
    auto text = common::value_as_text(*v);
    if (!text) return qv::fail(std::string("expected encoding as a string scalar or character vector"));
    const std::string_view trimmed = trim_unicode_space(*text);
    if (trimmed.empty()) return qv::fail(std::string("encoding name must not be empty"));
    return ascii_lower(trimmed);
}

Value char_row(std::string_view text) { return Value(make_char_row(text)); }

// Takes the arguments after the "all" selector, or an empty span when fopen was called with none.
// The four columns are filled in step, so row i of each one describes the same open file.
BuiltinResult list_all(std::span<const Value> rest) {
    if (rest.size() > 1) return qv::fail(kErrors.row(kInvalidInput, "too many input arguments"));
    std::optional<std::string> filter;
    if (!rest.empty()) {
        auto f = parse_machine_format(&rest[0]);
        if (!f) return qv::fail(kErrors.row(kInvalidMachineFmt, std::move(f).error()));
        filter = std::move(f).value();
    }
    std::vector<double> ids;
    std::vector<Value> names, formats, encodings;
    for (const FileInfo& info : list_open_files()) {
        // Both sides are lowercased so that a difference in ASCII case alone cannot hide a
        // matching file.
        if (filter && ascii_lower(info.machine_format) != ascii_lower(*filter)) continue;
        ids.push_back(info.id);
        names.push_back(char_row(info.display_name()));
        formats.push_back(char_row(info.machine_format));
        encodings.push_back(char_row(info.encoding));
    }
    // The count is taken before ids is moved into the tensor, because the vector's size can't be
    // relied on afterwards. It also serves as the row count of the three cell columns.
    const uint64_t n = ids.size();
    auto fids = make_tensor(std::move(ids), {n, 1});
    if (!fids) return qv::fail(kErrors.row(kInternal, fids.error()));
    std::vector<Value> out{Value(std::move(fids).value())};
    // The order of these pointers fixes the order of the outputs after fids and must agree with
    // kListOuts.
    for (std::vector<Value>* column : {&names, &formats, &encodings}) {
        // With two matches the identifiers and the cells are all 2 by 1. With none, the tensor is
        // 0 by 1 while the cells are 0 by 0.
        auto cell = marvex_builtins::make_cell_array_handles_2d(std::move(*column), n, n == 0 ? 0 : 1);
        if (!cell) return qv::fail(kErrors.row(kInternal, cell.error()));
        out.emplace_back(std::move(cell).value());
    }
    return results_by_output_count(std::move(out));
}

// Expects a first argument that is already known to be an IntValue or a double, which
// fopen_builtin checks before calling. Integers are converted to double so that
// parse_file_identifier validates both kinds in one place.
BuiltinResult query(std::span<const Value> args) {
    if (args.size() > 1) return qv::fail(kErrors.row(kInvalidInput, "too many input arguments"));
    const double x = args[0].is<IntValue>() ? static_cast<double>(args[0].as<IntValue>().to_i64()) : args[0].as<double>();
    auto id = parse_file_identifier(x);
    if (!id) return qv::fail(kErrors.row(kInvalidInput, std::move(id).error()));
    std::vector<Value> out;
    if (auto info = lookup_file_info(*id)) {
        out = {char_row(info->display_name()), char_row(info->permission), char_row(info->machine_format),
               char_row(info->encoding)};
    } else {
        // A well-formed identifier with no registered file is not an error: the caller gets four
        // empty char rows. Only a value that parse_file_identifier rejects raises one.
        out = {char_row(""), char_row(""), char_row(""), char_row("")};
    }
    return results_by_output_count(std::move(out));
}

// Bad arguments raise an error, whereas a failure to open or register the file is reported through
// the outputs as -1 and a message. All arguments are parsed before fs::open runs, so a misspelled
// encoding combined with "w" cannot empty an existing file.
BuiltinResult open_file(std::span<const Value> args) {
    if (args.size() > 4) return qv::fail(kErrors.row(kInvalidInput, "too many input arguments"));
    auto name = common::value_as_text(args[0]);
    if (!name) return qv::fail(kErrors.row(kInvalidInput, "expected filename as a string scalar or character vector"));
    // Trimming serves only this emptiness test. The path below is built from the name as given,
    // with any surrounding spaces kept.
    if (trim_unicode_space(*name).empty()) return qv::fail(kErrors.row(kInvalidInput, "filename must not be empty"));
    // Gives null for an argument that was not supplied, which the parsers read as a request for
    // their default.
    auto arg = [&](size_t i) { return i < args.size() ? &args[i] : nullptr; };
    auto permission = parse_permission(arg(1));
    if (!permission) return qv::fail(kErrors.row(kInvalidPermission, std::move(permission).error()));
    auto format = parse_machine_format(arg(2));
    if (!format) return qv::fail(kErrors.row(kInvalidMachineFmt, std::move(format).error()));
    // This has to follow the permission parsing, since the default encoding depends on the binary
    // flag.
    auto encoding = parse_encoding_arg(arg(3), permission->binary);
    if (!encoding) return qv::fail(kErrors.row(kInvalidEncoding, std::move(encoding).error()));

    fs::OpenFlags flags;
    flags.read = permission->read;
    flags.write = permission->write;
    flags.append = permission->append;
    flags.truncate = permission->truncate;
    flags.create = permission->create;
    const fs::Path path(*name);
    auto opened = fs::open(path, flags);
    // Stays empty if either the open or the registration fails, so the single test further down
    // covers both cases, with message saying which one it was.
    std::optional<int32_t> id;
    std::string message;
    if (opened) {
        // The slot is shared so that a user of the handle, such as fprintf, can hold on to it
        // while it locks the slot and writes through its file.
        auto slot = std::make_shared<FileSlot>();
        slot->file = std::make_unique<OpenFile>(std::move(opened).value());
        id = register_file({path, permission->text, *format, *encoding, std::move(slot)});
        if (!id) message = "too many files have been opened";
    } else {
        message = opened.error().to_string();
    }
    std::vector<Value> out;
    if (id) {
        out = {Value(static_cast<double>(*id)), char_row(""), char_row(*format), char_row(*encoding)};
    } else {
        // On failure the format and encoding are left empty, since no stream exists for them to
        // describe.
        out = {Value(-1.0), char_row(message), char_row(""), char_row("")};
    }
    return results_by_output_count(std::move(out));
}

// Picks the action from the first argument. No arguments or the keyword "all" list the open files,
// an integer or double scalar queries one file, and anything else goes to open_file, which rejects
// values that are not text. Arguments are gathered first because these tests look at the concrete
// value type. As "all" is tested before opening, that word lists files instead of naming one.
BuiltinResult fopen_builtin(BuiltinArgs args) {
    for (Value& a : args) a = QV_TRY(gather_argument(kErrors, a));
    if (args.empty()) return list_all({});
    if (auto key = common::keyword_from_value(args[0]); key && *key == "all")
        return list_all(std::span<const Value>(args).subspan(1));
    if (args[0].is<IntValue>() || args[0].is<double>()) return query(args);
    return open_file(args);
}

// Predicts the type of the first output from the first argument's type. A number means a query and
// so a filename, while no argument means a list of identifiers. For text the type alone can't tell
// "all" from a path, so the answer is a number or a tensor, and an unknown argument allows all
// three.
Type fopen_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Tensor{};
    switch (args[0].kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num: return Type::String{};
        case Type::Kind::Any: return Type::Union{{Type::String{}, Type::Num{}, Type::Tensor{}}};
        default: return Type::Union{{Type::Num{}, Type::Tensor{}}};
    }
}

// The registration keeps to one function for all the call forms, with a single parameter of any
// type, since fopen_builtin sorts the forms out at run time. The tables it points to have static
// storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Open files and return file identifiers.",
    .category = "io/filetext",
    .keywords = "fopen,file,io,permission,encoding",
    .param_types = {Type::Any{}},
    .type_resolver = fopen_result_type,
    .implementation = fopen_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::filetext::fopen
