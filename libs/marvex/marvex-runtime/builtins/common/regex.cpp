/*
 * Compiles patterns with PCRE2 and walks their matches over byte subjects. Compiling yields a
 * Regex with a shared, read-only Code, which both search() and Matcher use. search() makes fresh
 * match data per call and answers yes or no. A Matcher keeps its buffers and position in State:
 * begin() sets the subject, then each successful next() copies the engine's offsets into groups_
 * and moves the position to the end of the match. An error or the end of the matches sets done,
 * after which next() returns false until begin() is called again.
 */
#include "marvex/marvex-runtime/builtins/common/regex.hpp"

#include <algorithm>

// Has to be defined before the header is included: it maps the unsuffixed pcre2 names to the 8-bit
// library, which works on bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace marvex_runtime::builtins::common::regex {

namespace {

// A positive n is the length of the text. A negative one means that the engine had no complete
// message for the code, and the bare number is reported instead.
std::string engine_message(int error) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(error, buffer, sizeof buffer);
    return n > 0 ? std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n))
                 : "error " + std::to_string(error);
}

// The caller owns the context. Null means that it could not be allocated; next() reports that case
// as an error.
pcre2_match_context* new_match_context(const MatchLimits& limits) {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    if (!context) return nullptr;
    pcre2_set_match_limit(context, limits.match);
    pcre2_set_depth_limit(context, limits.depth);
    pcre2_set_heap_limit(context, limits.heap_kib);
    return context;
}

}  // namespace

// Owns the engine's code and frees it once, hence no copies; Regex and Matcher share it through a
// shared_ptr.
struct Regex::Code {
    explicit Code(pcre2_code* c) : code(c) {
        uint32_t groups = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
        // One entry more than there are groups, because index 0 stands for the whole match: three
        // groups give four entries.
        names.resize(size_t{groups} + 1);
        // Each name-table entry: the group number in two bytes (high first), then the name.
        uint32_t count = 0, entry_size = 0;
        PCRE2_SPTR table = nullptr;
        pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &count);
        pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
        pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
        for (uint32_t i = 0; i < count; ++i) {
            const PCRE2_SPTR entry = table + size_t{i} * entry_size;
            // The table is ordered by name, so the position of an entry says nothing about its
            // group. The bytes 1 and 2, for example, give group 1 * 256 + 2 = 258.
            const size_t number = (size_t{entry[0]} << 8) | entry[1];
            // Keeps the write inside names and leaves a name already set in place. The name in the
            // table ends with a zero byte, so it can be read as a C string.
            if (number < names.size() && names[number].empty())
                names[number] = reinterpret_cast<const char*>(entry + 2);
        }
    }
    ~Code() { pcre2_code_free(code); }
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;

    pcre2_code* code;
    std::vector<std::string> names;
};

std::string CompileError::text() const {
    return message + " at offset " + std::to_string(offset);
}

qv::Result<Regex, CompileError> Regex::compile(std::string_view pattern) {
    return compile(pattern, CompileOptions{});
}

qv::Result<Regex, CompileError> Regex::compile(std::string_view pattern, CompileOptions options) {
    // PCRE2_UCP extends \w and \d to Unicode. PCRE2_MATCH_INVALID_UTF lets a subject with broken
    // bytes be searched instead of failing with an error.
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options.caseless) flags |= PCRE2_CASELESS;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    if (options.dotall) flags |= PCRE2_DOTALL;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, nullptr);
    if (!code) return qv::fail(CompileError{engine_message(error), static_cast<size_t>(offset)});
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // a speed-up only; the interpreter serves without it
    return Regex(std::string(pattern), std::make_shared<const Code>(code));
}

bool Regex::search(std::string_view subject) const {
    // Built once, on the first search, and then shared by all threads; this works because matching
    // only reads it.
    static pcre2_match_context* const context = new_match_context(MatchLimits{});
    // Match data is written during a match, so each call has its own; this lets several threads
    // search with one Regex.
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->code, nullptr);
    if (!md) return false;
    int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, context);
    pcre2_match_data_free(md);
    // A negative code covers both no match and an engine error such as a reached limit.
    return rc >= 0;
}

// The constructor gives names at least one entry, so the subtraction cannot wrap.
size_t Regex::group_count() const {
    return code_->names.size() - 1;
}

std::span<const std::string> Regex::group_names() const {
    return code_->names;
}

std::optional<size_t> Regex::group_number(std::string_view name) const {
    const auto& names = code_->names;
    // Unnamed groups are stored as empty strings, so an empty name would otherwise find the first
    // of them.
    if (name.empty()) return std::nullopt;
    for (size_t g = 1; g < names.size(); ++g)
        if (names[g] == name) return g;
    return std::nullopt;
}

// What has to survive between calls of next(). It holds its own share of the code, so a matcher
// may outlive the Regex it was made from.
struct Matcher::State {
    State(std::shared_ptr<const Regex::Code> c, MatchLimits l) : code(std::move(c)), limits(l) {
        data = pcre2_match_data_create_from_pattern(code->code, nullptr);
        context = new_match_context(limits);
    }
    // The engine's free functions accept null, so a failed allocation or a JIT stack that was
    // never needed requires no check.
    ~State() {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(jit_stack);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::shared_ptr<const Regex::Code> code;
    MatchLimits limits;
    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* jit_stack = nullptr;
    std::string_view subject;
    size_t offset = 0;
    bool not_empty_at_offset = false;  // a match has ended at offset
    // Starts true, so next() before the first begin() returns false and does not search.
    bool done = true;
};

Matcher::Matcher(const Regex& re, MatchLimits limits)
    : state_(std::make_unique<State>(re.code_, limits)), groups_(re.group_count() + 1) {}
Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

// Resets only the position; the match data, the context and a JIT stack made earlier are reused
// for the new subject.
void Matcher::begin(std::string_view subject) {
    State& s = *state_;
    s.subject = subject;
    s.offset = 0;
    s.not_empty_at_offset = false;
    s.done = false;
}

qv::Result<bool, MatchError> Matcher::next() {
    State& s = *state_;
    if (s.done) return false;
    // The constructor cannot return an error, so its failed allocations surface here.
    if (!s.data || !s.context) {
        s.done = true;
        return qv::fail(MatchError{"out of memory for matching"});
    }
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(s.subject.data());
    while (true) {
        // Refuses an empty match at the offset itself but not further on. For a* over "ab", the
        // match 0-1 is followed by 2-2, without 1-1.
        const uint32_t options = s.not_empty_at_offset ? PCRE2_NOTEMPTY_ATSTART : 0;
        const int rc = pcre2_match(s.code->code, subject, s.subject.size(), s.offset, options, s.data, s.context);
        if (rc == PCRE2_ERROR_NOMATCH) {
            s.done = true;
            return false;
        }
        // Runs at most once per matcher, since the stack is kept. If the new stack is too small as
        // well, the error falls through to the check below.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !s.jit_stack) {
            // The thread's stack was too small: retry on a stack of the matcher's own.
            s.jit_stack = pcre2_jit_stack_create(32 * 1024, s.limits.jit_stack_bytes, nullptr);
            if (s.jit_stack) {
                pcre2_jit_stack_assign(s.context, nullptr, s.jit_stack);
                continue;
            }
        }
        if (rc < 0) {
            s.done = true;
            return qv::fail(MatchError{engine_message(rc)});
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(s.data);
        const size_t start = ov[0], end = ov[1];
        if (end < start) {  // \K inside a lookahead
            s.done = true;
            return qv::fail(MatchError{"match ends before it starts"});
        }
        if (start == end && s.not_empty_at_offset && start == s.offset) {
            // An empty match moved back by \K onto the previous end: resume one character further.
            if (end >= s.subject.size()) {
                s.done = true;
                return false;
            }
            // Steps over UTF-8 continuation bytes (10xxxxxx) so that the search resumes at a
            // character: from a two-byte character at 5, n goes from 6 to 7.
            size_t n = end + 1;
            while (n < s.subject.size() && (static_cast<unsigned char>(s.subject[n]) & 0xC0) == 0x80) ++n;
            s.offset = n;
            // No match has ended at the new offset, so an empty one is allowed there.
            s.not_empty_at_offset = false;
            continue;
        }
        // rc is one more than the highest group that was set. For (a)(x)? over "a" it is 2, so
        // groups 0 and 1 are copied and group 2 is cleared below, which removes a span left from
        // an earlier match. An unset group below rc carries the engine's all-ones offset, which
        // equals Span::kNone.
        const size_t set = std::min(static_cast<size_t>(rc), groups_.size());
        for (size_t g = 0; g < set; ++g) groups_[g] = Span{ov[2 * g], ov[2 * g + 1]};
        for (size_t g = set; g < groups_.size(); ++g) groups_[g] = Span{};
        s.offset = end;
        s.not_empty_at_offset = true;
        return true;
    }
}

}  // namespace marvex_runtime::builtins::common::regex
