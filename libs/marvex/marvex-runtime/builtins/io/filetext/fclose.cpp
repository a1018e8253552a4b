// fclose: closes one identifier, a list of them, or every open user identifier.
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/filetext/registry.hpp"

namespace marvex_runtime::builtins::io::filetext::fclose {

namespace {

constexpr std::string_view kName = "fclose";

constexpr ParamDoc kFid[] = {{.name = "fid",
                              .description = "File identifier scalar, vector, cell list, or keyword \"all\".",
                              .kind = ParamKind::Any}};
constexpr ParamDoc kMode[] = {{.default_value = "\"all\"",
                               .name = "mode",
                               .description = "Close all open user file identifiers.",
                               .kind = ParamKind::Text}};
constexpr ParamDoc kOutputs[] = {
    {.name = "status", .description = "0 on success, -1 on failure.", .kind = ParamKind::Number},
    {.default_value = "\"\"",
     .name = "msg",
     .description = "Failure message when status is -1.",
     .kind = ParamKind::Text},
};
// Views only the first entry of kOutputs, so forms with one output share its description of
// status.
constexpr std::span<const ParamDoc> kStatus{kOutputs, 1};
constexpr SignatureForm kForms[] = {
    {.form = "status = fclose()", .outputs = kStatus},
    {.form = "status = fclose(fid)", .inputs = kFid, .outputs = kStatus},
    {.form = "status = fclose(\"all\")", .inputs = kMode, .outputs = kStatus},
    {.form = "[status, msg] = fclose(...)", .inputs = kFid, .outputs = kOutputs},
};
// Row indexes this table by position, so the order of the first two entries must match the enum.
constexpr ErrorRow kRows[] = {
    {"MX.FCLOSE.INVALID_INPUT", "Input argument count or file identifier value/type is invalid.",
     "fclose: invalid input arguments", "Marvex:fclose:InvalidInput"},
    {"MX.FCLOSE.INVALID_IDENTIFIER", "The provided file identifier does not refer to an open file.",
     "fclose: invalid file identifier. Use fopen to generate a valid file ID.", "Marvex:fclose:InvalidIdentifier"},
    {"MX.FCLOSE.IO", "Closing an open file failed due to I/O error.", "fclose: failed to close file",
     "Marvex:fclose:IoFailure"},
    {"MX.FCLOSE.INTERNAL", "Internal runtime control-flow or conversion failed.", "fclose: internal error",
     std::nullopt},
};
// Only the rows that this file raises by index have a name here. A file that fails to close is not
// raised as an error; it shows up in status and msg.
enum Row { kInvalidInput, kInvalidIdentifier };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "file-io"},
    .name = kName,
    .notes = "Host-only operation: closes identifiers stored in the shared file registry; GPU inputs are gathered "
             "automatically.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "File I/O is not eligible for fusion; metadata is registered for completeness."};

// The identifiers an argument names, in element order (cells element by element); a detail when
// one of them is malformed.
qv::Status<std::string> collect_file_identifiers(const Value& v, std::vector<int32_t>& ids) {
    // An explicit stack replaces recursion, so deeply nested cells do not use up the call stack.
    // The pointers borrow from v, which must outlive the loop.
    std::vector<const Value*> pending{&v};
    while (!pending.empty()) {
        const Value& x = *pending.back();
        pending.pop_back();
        if (auto* i = x.get_if<IntValue>()) {
            const int64_t n = i->to_i64();
            // Checked before the narrowing cast: 4294967299 (2^32 + 3) would otherwise turn into 3
            // and name another file.
            if (n < INT32_MIN || n > INT32_MAX) return qv::fail(std::string("file identifier is out of range"));
            ids.push_back(static_cast<int32_t>(n));
        } else if (auto* d = x.get_if<double>()) {
            ids.push_back(QV_TRY(parse_file_identifier(*d)));
        } else if (auto* b = x.get_if<bool>()) {
            // Logicals become 0 or 1, which fclose_builtin then passes over because they are below
            // 3.
            ids.push_back(*b ? 1 : 0);
        } else if (auto* l = x.get_if<LogicalArray>()) {
            for (uint8_t e : l->data) ids.push_back(e != 0 ? 1 : 0);
        } else if (auto* t = x.get_if<Tensor>()) {
            // The first element that does not parse ends the whole collection with its detail.
            for (double e : t->data) ids.push_back(QV_TRY(parse_file_identifier(e)));
        } else if (auto* c = x.get_if<CellArray>()) {
            // Column-major order; the pending stack pops the last pushed first.
            static const Value kEmpty = empty_matrix_value();
            const marvex_builtins::View2d view = c->view();
            std::vector<const Value*> elements;
            for (uint64_t p = 0; p < view.pages; ++p)
                for (uint64_t col = 0; col < view.cols; ++col)
                    for (uint64_t r = 0; r < view.rows; ++r) {
                        const size_t k = row_major_index(view, r, col, p);
                        const marvex_builtins::GcPtr& e = c->data[k];
                        // A null cell element stands for an empty matrix. kEmpty is static so that
                        // the pointer is still valid when it is popped later.
                        elements.push_back(e ? e.get() : &kEmpty);
                    }
            // Pushed from last to first, so that the elements pop in their own order and a nested
            // cell is fully expanded before its next sibling. Testing k before the decrement ends
            // the loop at zero without wrapping the unsigned index.
            for (size_t k = elements.size(); k-- > 0;) pending.push_back(elements[k]);
        } else {
            return qv::fail(std::string("file identifier must be numeric or 'all'"));
        }
    }
    return {};
}

// Collects failures instead of returning at the first one, so one bad identifier does not keep the
// rest from being closed. Only the first message is kept, and it becomes msg.
struct Outcome {
    bool all_closed = true;
    std::string first_failure;
    void fail(std::string text) {
        // all_closed has to be tested before it is cleared, as it also tells whether a message was
        // stored already.
        if (all_closed) first_failure = std::move(text);
        all_closed = false;
    }
};

void close_all_user_files(Outcome& outcome) {
    for (const FileInfo& info : list_open_files()) {
        // Identifiers below 3 are the standard streams and stay open.
        if (info.id < 3) continue;
        auto closed = close_registered_file(info.id);
        // Only an error counts here. A close that finds nothing open is ignored, unlike for an
        // identifier that the caller named.
        if (!closed) outcome.fail(closed.error().to_string());
    }
}

BuiltinResult fclose_builtin(BuiltinArgs args) {
    // Gathered first, because the text and number checks below look at the host value.
    for (Value& a : args) a = QV_TRY(gather_argument(kErrors, a));
    if (args.size() > 1) return qv::fail(kErrors.row(kInvalidInput, "too many input arguments"));
    Outcome outcome;
    const auto keyword = args.empty() ? std::optional<std::string>() : common::value_as_text(args[0]);
    // No argument and the keyword in any letter case mean the same. The length test comes before
    // the lowercasing, so longer text is not converted; it goes on to collect_file_identifiers and
    // is refused there.
    if (args.empty() || (keyword && keyword->size() == 3 && ascii_lower(*keyword) == "all")) {
        close_all_user_files(outcome);
    } else {
        std::vector<int32_t> ids;
        auto collected = collect_file_identifiers(args[0], ids);
        if (!collected) return qv::fail(kErrors.row(kInvalidInput, std::move(collected).error()));
        const std::string not_open(kRows[kInvalidIdentifier].message);
        // Runs only once the whole argument has parsed. A negative identifier gives status -1
        // rather than an error, and 0 to 2 are accepted without effect, so fclose(1) returns 0.
        for (int32_t id : ids) {
            if (id < 0) {
                outcome.fail(not_open);
            } else if (id >= 3) {
                auto closed = close_registered_file(id);
                if (!closed) {
                    outcome.fail(closed.error().to_string());
                } else if (!*closed) {
                    outcome.fail(not_open);
                }
            }
        }
    }
    return results_by_output_count(
        {Value(outcome.all_closed ? 0.0 : -1.0), Value(make_char_row(outcome.first_failure))});
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Close file identifiers.",
    .category = "io/filetext",
    .keywords = "fclose,file,close,io,identifier",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = fclose_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::filetext::fclose
