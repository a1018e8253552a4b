/*
 * Reads a text argument as string views, copying characters only for char arrays. The argument is
 * first moved to the heap, and the views then point into its strings or into one arena holding the
 * encoded char rows. The arena can move while it grows, so char rows are noted as offsets and
 * become views in a last step, once reading is over. The returned record owns both stores and must
 * outlive its views.
 */
#include "marvex/marvex-runtime/builtins/strings/common/text_views.hpp"

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::strings::common {

using namespace marvex_builtins;

namespace {

RuntimeError not_text_input(std::string_view builtin, std::string_view label) {
    return error_with_builtin(
        new_runtime_error(std::string(builtin) + ": " + std::string(label) +
                          " must be text (string array, character array, or cell array of character vectors)"),
        builtin);
}

// Appends one entry to texts and missing per text read, so the two lists stay the same length.
// Callers must run finish() after the last text; until then char rows have empty placeholder
// views.
struct ViewReader {
    TextViews& out;
    // Char rows go to the arena first; their views are set once it stops growing.
    std::vector<std::pair<size_t, size_t>> spans;  // entry index, arena offset
    // Runs parallel to spans: ends[k] is the arena offset just past the row noted in spans[k].
    std::vector<size_t> ends;

    // For rows "ab" and "cde" the spans start at 0 and 2 and the ends are 2 and 5, giving views of
    // lengths 2 and 3. Entries that came from strings have no span and are left alone.
    void finish() {
        const char* base = out.arena->data();
        for (size_t k = 0; k < spans.size(); ++k) {
            const auto [index, offset] = spans[k];
            out.texts[index] = std::string_view(base + offset, ends[k] - offset);
        }
    }

    // The view points at the caller's bytes, so s must belong to out.source and not to a
    // temporary.
    void string(std::string_view s) {
        out.texts.push_back(s);
        out.missing.push_back(is_missing_text(s) ? 1 : 0);
    }
    void char_row(const CharArray& c, uint64_t r) {
        std::string& arena = *out.arena;
        // The entry index is noted along with the offset because a cell can mix strings and char
        // rows, so the k-th char row need not be the k-th text.
        spans.emplace_back(out.texts.size(), arena.size());
        const char32_t* row = c.data.data() + r * c.cols;
        for (uint64_t i = 0; i < c.cols; ++i) {
            if (row[i] < 0x80) {
                arena.push_back(static_cast<char>(row[i]));
            } else {
                append_utf8(arena, row[i]);
            }
        }
        ends.push_back(arena.size());
        out.texts.emplace_back();
        // Char rows are marked as present without a test, so the characters "<missing>" remain
        // text.
        out.missing.push_back(0);
    }
    // False for an element that is not a text scalar.
    bool cell_element(const Value* v) {
        if (v == nullptr) return false;  // the empty matrix
        switch (v->kind()) {
            case Value::Kind::String: string(v->as<std::string>()); return true;
            case Value::Kind::StringArray: {
                const StringArray& sa = v->as<StringArray>();
                if (sa.data.size() != 1) return false;
                string(sa.data[0]);
                return true;
            }
            case Value::Kind::CharArray: {
                const CharArray& c = v->as<CharArray>();
                if (c.rows > 1) return false;
                // No characters means no arena span: the default view is already the empty text.
                if (c.rows == 0) {
                    out.texts.emplace_back();
                    out.missing.push_back(0);
                } else {
                    char_row(c, 0);
                }
                return true;
            }
            default: return false;
        }
    }
};

}  // namespace

qv::Result<TextViews, RuntimeError> collect_text_views(std::string_view builtin, Value value, std::string_view label) {
    TextViews out;
    // The value moves to the heap before a view is taken. Short strings keep their bytes inside
    // the string object, so moving the arena or the value itself later would leave views dangling;
    // moving the pointers does not.
    out.source = std::make_unique<Value>(std::move(value));
    out.owned = std::make_unique<std::deque<std::string>>();
    out.arena = std::make_unique<std::string>();
    ViewReader reader{out};
    const Value& v = *out.source;
    switch (v.kind()) {
        case Value::Kind::String:
            reader.string(v.as<std::string>());
            out.shape = {1, 1};
            break;
        case Value::Kind::StringArray: {
            const StringArray& sa = v.as<StringArray>();
            out.texts.reserve(sa.data.size());
            out.missing.reserve(sa.data.size());
            for (const std::string& s : sa.data) reader.string(s);
            out.shape = sa.shape;
            break;
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            if (c.rows == 0) {
                out.shape = {0, 1};
                break;
            }
            out.texts.reserve(c.rows);
            out.missing.reserve(c.rows);
            // This is enough when all characters are ASCII, one byte each; others make the arena
            // grow, which the stored offsets allow.
            out.arena->reserve(c.rows * c.cols);
            for (uint64_t r = 0; r < c.rows; ++r) reader.char_row(c, r);
            out.shape = {c.rows, 1};
            break;
        }
        case Value::Kind::Cell: {
            const CellArray& cell = v.as<CellArray>();
            out.from_cell = true;
            out.shape = {cell.rows, cell.cols};
            out.texts.reserve(cell.rows * cell.cols);
            out.missing.reserve(cell.rows * cell.cols);
            reader.spans.reserve(cell.rows * cell.cols);
            reader.ends.reserve(cell.rows * cell.cols);
            // A starting guess of 16 bytes per element, not a limit.
            out.arena->reserve(cell.rows * cell.cols * 16);
            for (uint64_t c = 0; c < cell.cols; ++c) {
                for (uint64_t r = 0; r < cell.rows; ++r) {
                    // Column outside and row inside turns the row-by-row cell storage into
                    // column-major entries. The first unsuitable element ends the whole read.
                    if (!reader.cell_element(cell.data[r * cell.cols + c].get()))
                        return qv::fail(error_with_builtin(
                            new_runtime_error(std::string(builtin) +
                                              ": cell array elements must be character vectors or string scalars"),
                            builtin));
                }
            }
            break;
        }
        default: return qv::fail(not_text_input(builtin, label));
    }
    // This must follow the last char_row, since any later growth of the arena could invalidate the
    // views set here.
    reader.finish();
    if (!out.texts.empty() && out.texts.size() != element_count(out.shape)) return qv::fail(not_text_input(builtin, label));
    return out;
}

}  // namespace marvex_runtime::builtins::strings::common
