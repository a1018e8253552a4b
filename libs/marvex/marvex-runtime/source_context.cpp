/*
 * Keeps source texts for each thread and cuts from them the text of one argument of a call. The
 * registering functions fill a store that belongs to the calling thread, so a source registered on
 * one thread is unknown on another. A context request picks a text from that store, fits the
 * argument's byte span to it, collapses the white space and shortens the result. Each step that
 * finds nothing to show ends in an absent answer, not an error.
 */
#include "marvex/marvex-runtime/source_context.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime {

using marvex_builtins::decode_utf8_at;
using marvex_builtins::is_unicode_space;

namespace {

// Counts the bytes before the ellipsis, which adds three more in UTF-8, so a context can be 83
// bytes long.
constexpr size_t kMaxContextBytes = 80;

struct SourceStore {
    std::unordered_map<uint64_t, SourceRecord> registry;
    std::optional<SourceRecord> current;
};

SourceStore& store() {
    thread_local SourceStore s;
    return s;
}

// Moves an offset back to the start of the character it falls in.
size_t char_boundary(std::string_view text, size_t at) {
    // Also keeps the loop below from reading past the end.
    if (at >= text.size()) return text.size();
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

// Joins the words of the slice with single blanks and drops white space at both ends: "  a \n b "
// gives "a b".
std::string collapse_space(std::string_view slice) {
    std::string out;
    size_t word_start = std::string_view::npos;
    auto close_word = [&](size_t end) {
        if (word_start == std::string_view::npos) return;
        if (!out.empty()) out += ' ';
        out.append(slice.substr(word_start, end - word_start));
        word_start = std::string_view::npos;
    };
    // Steps by whole characters, since white space outside ASCII takes several bytes.
    for (size_t i = 0; i < slice.size();) {
        size_t len = 1;
        const char32_t c = decode_utf8_at(slice, i, len);
        if (is_unicode_space(c)) {
            close_word(i);
        } else if (word_start == std::string_view::npos) {
            word_start = i;
        }
        i += len;
    }
    // The last word may run up to the end with no space to close it.
    close_word(slice.size());
    return out;
}

}  // namespace

void register_source(SourceRecord record) {
    // Without an identifier there is no key to store it under. Registering an identifier again
    // replaces its record.
    if (!record.id) return;
    store().registry.insert_or_assign(*record.id, std::move(record));
}

void set_current_source(std::optional<SourceRecord> record) { store().current = std::move(record); }

std::optional<SourceRecord> current_source() { return store().current; }

std::optional<std::string> current_source_context(const CallSite& site, size_t index) {
    // Shares ownership of the text, so the view taken below stays valid.
    std::shared_ptr<const std::string> text;
    {
        const SourceStore& s = store();
        if (site.source_id) {
            auto it = s.registry.find(*site.source_id);
            if (it != s.registry.end()) text = it->second.text;
        }
        // The current source steps in when the site has no identifier, when the identifier is not
        // registered, or when its record has no text.
        if (!text && s.current) text = s.current->text;
    }
    if (!text || index >= site.arg_spans.size()) return std::nullopt;
    const std::string_view source(*text);
    const auto [span_start, span_end] = site.arg_spans[index];
    // Clamped while still 64 bits wide, so the narrowing to size_t cannot wrap.
    const size_t start = char_boundary(source, static_cast<size_t>(std::min<uint64_t>(span_start, source.size())));
    const size_t end = char_boundary(source, static_cast<size_t>(std::min<uint64_t>(span_end, source.size())));
    // Covers empty and reversed spans, and those that shrink to nothing once both ends move back
    // to a character start.
    if (end == 0 || end <= start) return std::nullopt;

    std::string out = collapse_space(source.substr(start, end - start));
    if (out.size() > kMaxContextBytes) {
        // Cuts before a character that straddles the limit: if one fills bytes 79 and 80, counted
        // from 0, only 79 bytes stay.
        out.resize(char_boundary(out, kMaxContextBytes));
        out += "\u2026";
    }
    // The span held nothing but white space.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace marvex_runtime
