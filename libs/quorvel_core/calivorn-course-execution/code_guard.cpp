/*
 * Checks source text against a fixed table of patterns for one language and sorts the hits into
 * blocking and warning findings. The table's rows are compiled into rules that a guard holds, and
 * a scan then tries the rules of the requested language on each line. Matching is textual and line
 * by line, so a hit inside a comment or a string literal counts like any other. Settings on the
 * guard can turn the scan off or lower blocking rules to warnings.
 */
#include "quorvel_core/calivorn-course-execution/code_guard.hpp"

#include "common/text/utf8.hpp"

// Must stand before the include: pcre2.h needs it to map its generic names to the 8-bit functions,
// which fit the byte strings used here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace calivorn_course_execution::code_guard {

class CompiledPattern {
public:
    // Takes ownership of the code, which the destructor frees. Copying is deleted because two
    // owners would free the same block; rules share one object through a shared_ptr instead.
    explicit CompiledPattern(pcre2_code* code) : code_(code) {}
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;
    ~CompiledPattern() { pcre2_code_free(code_); }

    // Unanchored search anywhere in the line. Match data is per call, so any thread may search.
    bool found_in(std::string_view line) const {
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_, nullptr);
        if (!md) return false;
        // The length is passed explicitly because the line is a slice of the whole source and has
        // no terminating null.
        int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0, md, nullptr);
        pcre2_match_data_free(md);
        // A match gives a positive count, while PCRE2 reports "no match" as a negative code.
        return rc >= 0;
    }

private:
    pcre2_code* code_;
};

namespace {

using L = GuardLanguage;
using S = GuardSeverity;

// The views point at string literals, which live as long as the program, so they stay valid after
// the table has been read.
struct RuleRow {
    std::string_view rule_id;
    L language;
    S severity;
    std::string_view pattern;
    std::string_view message;
};

// The re delimiter lets a pattern contain quotes and brackets freely. The \b in front keeps a name
// from matching inside a longer one: os.system( is found, myos.system( is not. Rows are tried in
// this order, which is also the order of findings within a line.
constexpr RuleRow kRules[] = {
    {"py_os_system", L::Python, S::Block, R"re(\bos\.system\s*\()re", "禁止调用 os.system 执行系统命令"},
    {"py_subprocess", L::Python, S::Block, R"re(\bsubprocess\b)re", "禁止使用 subprocess 启动进程"},
    {"py_os_popen", L::Python, S::Block, R"re(\bos\.popen\s*\()re", "禁止 os.popen 执行命令"},
    {"py_eval_exec", L::Python, S::Block, R"re(\b(exec|eval)\s*\()re", "禁止动态执行字符串 (eval/exec)"},
    {"py_dunder_import", L::Python, S::Block, R"re(__import__\s*\()re", "禁止反射式导入 (__import__)"},
    {"py_importlib", L::Python, S::Block, R"re(\bimportlib\b)re", "禁止反射式导入 (importlib)"},
    {"py_socket_net", L::Python, S::Block, R"re(\b(socket|urllib|requests|http\.client|telnetlib|ftplib|smtplib)\b)re",
     "禁止网络访问"},
    {"py_os_fork", L::Python, S::Block, R"re(\bos\.(fork|kill|_exit)\s*\()re", "禁止进程操作 (fork/kill)"},
    {"py_shutil_rmtree", L::Python, S::Block, R"re(\bshutil\.(rmtree|move|copytree)\s*\()re",
     "禁止目录级破坏性操作 (shutil)"},
    {"py_path_traversal", L::Python, S::Block, R"re(\.\.[\\/]\.\.)re", "检测父目录穿越 (..)"},
    {"py_while_fork", L::Python, S::Block, R"re(while\s+True.{0,40}fork)re", "fork 炸弹模式"},
    {"py_getattr_os", L::Python, S::Block, R"re(getattr\s*\(\s*os\b)re", "检测 getattr(os, …) 式反射逃逸"},
    {"py_abs_path_write", L::Python, S::Warn, R"re(open\s*\(\s*['"][A-Za-z]:[\\/])re",
     "绝对路径文件操作 (仅警告，课程可能合法)"},
    {"ml_system", L::Matlab, S::Block, R"re(\bsystem\s*\()re", "禁止 system 执行命令"},
    {"ml_dos_unix", L::Matlab, S::Block, R"re(\b(dos|unix)\s*\()re", "禁止 dos/unix 执行命令"},
    {"ml_eval", L::Matlab, S::Block, R"re(\beval\s*\()re", "禁止 eval 动态执行"},
    {"ml_evalin", L::Matlab, S::Block, R"re(\bevalin\s*\()re", "禁止 evalin 动态执行"},
    {"ml_run", L::Matlab, S::Block, R"re(\brun\s*\()re", "禁止 run 执行脚本/命令"},
    {"ml_shell_escape", L::Matlab, S::Block, R"re((^|\s)!\s*[A-Za-z])re", "禁止 ! shell 转义"},
    {"ml_rmdir", L::Matlab, S::Block, R"re(\brmdir\s*\()re", "禁止删除目录"},
    {"ml_webwrite", L::Matlab, S::Block, R"re(\b(webwrite|webread|urlread|urlwrite|weboptions)\s*\()re",
     "禁止网络访问"},
    {"ml_evalc_system", L::Matlab, S::Block, R"re(evalc\s*\(\s*['\"].*system)re", "经 evalc 间接执行命令"},
    {"ml_delete", L::Matlab, S::Warn, R"re(\bdelete\s*\()re", "删除文件 (警告：合法场景也用)"},
    {"ml_cd_abs", L::Matlab, S::Warn, R"re(\bcd\s*\(\s*['"][A-Za-z]:)re", "绝对路径 cd (警告)"},
    {"c_system", L::C, S::Block, R"re(\bsystem\s*\()re", "禁止 system()"},
    {"c_exec_family", L::C, S::Block, R"re(\b(execl|execlp|execle|execv|execvp|execve|execvpe)\s*\()re", "禁止 exec*"},
    {"c_popen", L::C, S::Block, R"re(\bpopen\s*\()re", "禁止 popen"},
    {"c_fork", L::C, S::Block, R"re(\bfork\s*\()re", "禁止 fork"},
    {"c_socket", L::C, S::Block, R"re(\b(socket|connect|bind|accept)\s*\()re", "禁止网络访问"},
    {"c_remove_unlink", L::C, S::Warn, R"re(\b(remove|unlink)\s*\()re", "删除文件 (警告)"},
};

// Counted in characters, not bytes: 200 Chinese characters of three bytes each fit whole.
constexpr std::size_t kSnippetChars = 200;

std::string snippet_of(std::string_view line) {
    std::string_view trimmed = qv::text::trim(line);
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < trimmed.size()) {
        // Reached only when text remains after the limit, so a line of exactly 200 characters is
        // returned unchanged and one of 201 becomes 200 plus the ellipsis.
        if (chars == kSnippetChars) return std::string(trimmed.substr(0, i)) + "\u2026";
        std::size_t len = qv::text::utf8_sequence_length(trimmed, i);
        // A length of 0 advances by one byte; without that, i would stand still and the loop would
        // not end.
        i += len == 0 ? 1 : len;
        ++chars;
    }
    return std::string(trimmed);
}

// An empty list gives "[]", so a report without findings prints as GuardReport { blocked: [],
// warnings: [] }.
std::string violations_debug(const std::vector<Violation>& list) {
    std::string out = "[";
    for (std::size_t k = 0; k < list.size(); ++k) out += (k ? ", " : "") + list[k].debug_string();
    return out + "]";
}

}  // namespace

std::string_view debug_name(GuardSeverity s) {
    return s == GuardSeverity::Block ? "Block" : "Warn";
}

std::string Violation::debug_string() const {
    // Doubled braces are fmt's escape for a single literal brace.
    return fmt::format("Violation {{ rule_id: {}, severity: {}, line: {}, snippet: {}, message: {} }}",
                       qv::text::debug_quoted(rule_id), debug_name(severity), line, qv::text::debug_quoted(snippet),
                       qv::text::debug_quoted(message));
}

std::string GuardReport::debug_string() const {
    return "GuardReport { blocked: " + violations_debug(blocked) + ", warnings: " + violations_debug(warnings) + " }";
}

std::vector<GuardRule> builtin_guard_rules() {
    std::vector<GuardRule> rules;
    rules.reserve(std::size(kRules));
    for (const RuleRow& row : kRules) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // Unicode classes and word boundaries; bytes that are not UTF-8 simply never match.
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(row.pattern.data()), row.pattern.size(),
                                         PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
        // The patterns are fixed in the program, so a failure here means a bad table row or no
        // memory. Aborting prevents a guard from being built with a rule missing.
        if (!code) {
            std::fputs("builtin guard pattern must compile\n", stderr);
            std::abort();
        }
        // Done before the pattern is wrapped and shared, since JIT compiling changes the code
        // block and must not overlap with a match on it.
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // optional speed-up; the interpreter serves without it
        rules.push_back(GuardRule{std::make_shared<const CompiledPattern>(code), row.rule_id, row.message, row.language,
                                  row.severity});
    }
    return rules;
}

CodeGuard CodeGuard::builtin() {
    // The values go in by position, so swapping the two flags in the struct would still compile
    // and reverse their meaning. Each call compiles the whole table again, which makes keeping a
    // guard cheaper than building one per scan.
    return CodeGuard{builtin_guard_rules(), {}, true, false};
}

GuardReport CodeGuard::scan(std::string_view source, GuardLanguage language) const {
    GuardReport report;
    if (!enabled) return report;
    std::size_t line_no = 0;
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        std::size_t next = end == std::string_view::npos ? source.size() : end + 1;
        std::string_view line = source.substr(start, (end == std::string_view::npos ? source.size() : end) - start);
        // Only a carriage return that belongs to a CRLF ending is dropped; one at the very end of
        // a source without a newline stays in the line.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Raised before the rules run and for blank lines too, so findings carry line numbers that
        // start at 1.
        ++line_no;
        start = next;
        // There is no stop at the first hit: evalc('system(1)') in MATLAB code yields two
        // findings, ml_system and ml_evalc_system.
        for (const GuardRule& rule : rules) {
            if (rule.language != language || !rule.pattern->found_in(line)) continue;
            // The settings can lower a rule but not raise it. With c_system in warn_rule_ids its
            // hits go to the warnings, while a rule that is already Warn stays so.
            GuardSeverity severity =
                (warn_only || warn_rule_ids.count(std::string(rule.rule_id))) ? GuardSeverity::Warn : rule.severity;
            Violation v{std::string(rule.rule_id), severity, line_no, snippet_of(line), std::string(rule.message)};
            (severity == GuardSeverity::Block ? report.blocked : report.warnings).push_back(std::move(v));
        }
    }
    return report;
}

}  // namespace calivorn_course_execution::code_guard
