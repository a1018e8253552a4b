/*
 * Turns the arguments of a print call into a PNG file on disk. print_body runs the steps in a
 * fixed order: parse the tokens, work out the pixel size, settle the target name, render the
 * figure, write the bytes. Each failure returns at once, so a bad option, size or name is reported
 * before anything is rendered, and a render failure before any file is created. The option helpers
 * fill one PrintRequest in place as the tokens go by. The counter for temporary names is the one
 * piece of state here that outlives a call.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/common/print_request.hpp"

#include <atomic>
#include <charconv>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-runtime/builtins/common/fs_error_source.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/engine.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

namespace ex = marvex_plot::export_;
namespace fs = marvex_filesystem;

// Temporary names already taken (a killed export's leftover, a concurrent one) are skipped, up to
// this many attempts.
constexpr int kTemporaryNameAttempts = 64;

// Each attempt takes a fresh number, so concurrent exports in one process try different names. The
// count restarts at 0 with the process, so names from other processes can still collide, which the
// retry loop in write_export_file handles.
std::atomic<std::uint64_t>& temporary_counter() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}

qv::Result<std::string, RuntimeError> token_text(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* a = v.get_if<marvex_builtins::StringArray>()) {
        // An empty string array fails here as well as one with several elements.
        if (a->data.size() != 1) return qv::fail(ex::print_option_error(ex::kPrintInvalidInput, "string array arguments must be scalar"));
        return a->data[0];
    }
    if (v.kind() == Value::Kind::CharArray) {
        const auto& c = *v.get_if<marvex_builtins::CharArray>();
        if (c.rows != 1)
            return qv::fail(ex::print_option_error(ex::kPrintInvalidInput, "character vector arguments must be 1-by-N"));
        return c.row_text(0);
    }
    return qv::fail(ex::print_error_from_string(ex::kPrintInvalidInput,
                                                "expected string option or filename, got " + v.fmt_debug()));
}

// The format arrives in lower case without its "-d", so "-dPNG" is "png" here. A request with no
// device token is exported as PNG too.
qv::Result<void, RuntimeError> apply_device(PrintRequest& r, const std::string& format) {
    if (format.empty())
        return qv::fail(ex::print_option_error(ex::kPrintInvalidOption,
                                               "device option must name a format, for example '-dpng'"));
    if (format == "png") {
        // A second device token is an error even when it repeats "-dpng".
        if (r.device_seen)
            return qv::fail(ex::print_option_error(ex::kPrintInvalidOption, "multiple output devices were specified"));
        r.device_seen = true;
        return {};
    }
    // These formats get a text that names the supported one; any other name falls to the general
    // message below.
    if (format == "pdf" || format == "eps" || format == "epsc" || format == "eps2" || format == "svg")
        return qv::fail(ex::print_error_from_string(
            ex::kPrintUnsupportedDevice, "'-d" + format + "' is not available yet; Marvex currently supports '-dpng'"));
    return qv::fail(ex::print_error_from_string(ex::kPrintUnsupportedDevice, "unsupported output device '-d" + format + "'"));
}

qv::Result<void, RuntimeError> apply_resolution(PrintRequest& r, std::string_view value) {
    // Exactly "0" means the default of 150. "00" and "+0" go through the number parser instead and
    // are rejected as zero. With several "-r" tokens the last one counts.
    if (value == "0") {
        r.dpi = 150;
        return {};
    }
    std::string_view digits = value;
    // std::from_chars does not accept a plus sign, so one is removed: "+300" gives 300, while
    // "++300" is still an invalid digit.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint32_t dpi = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), dpi);
    // from_chars succeeds on a leading number and stops, so the end must be compared too or "300x"
    // would pass as 300.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        // "-r" and "-r+" are "empty", 4294967296 no longer fits 32 bits and is "too large", and
        // the rest is "invalid digit".
        const std::string kind = digits.empty() ? "empty" : ec == std::errc::result_out_of_range ? "too large" : "invalid digit";
        RuntimeError e = marvex_builtins::build_runtime_error(
            "print: invalid option: expected '-r<N>' with a positive integer DPI", "print");
        e = marvex_builtins::error_with_kind_source(std::move(e), kind);
        return qv::fail(marvex_builtins::error_with_identifier(std::move(e), ex::kPrintInvalidOption.identifier));
    }
    if (dpi == 0)
        return qv::fail(ex::print_option_error(
            ex::kPrintInvalidOption, "resolution must be positive, or use '-r0' for default screen resolution"));
    r.dpi = dpi;
    return {};
}

RuntimeError print_io_error(std::string message, const fs::FsError& cause) {
    RuntimeError e = marvex_builtins::build_runtime_error(std::string(ex::kPrintIo.message) + ": " + message, "print");
    e = common::with_fs_source(std::move(e), cause);
    return marvex_builtins::error_with_identifier(std::move(e), ex::kPrintIo.identifier);
}

}  // namespace

qv::Result<PrintRequest, RuntimeError> parse_print_request(std::span<const Value> args) {
    if (args.empty()) return qv::fail(ex::print_option_error(ex::kPrintInvalidInput, "filename is required"));
    PrintRequest r;
    r.figure = current_figure_handle();
    const Value& first = args[0];
    // Only the first argument can be a figure handle. A number in a later place, or a tensor with
    // several elements, goes to token_text and is refused as an unexpected type.
    const bool numeric_first = first.get_if<marvex_builtins::IntValue>() || first.get_if<double>() ||
                               (first.get_if<Tensor>() && first.get_if<Tensor>()->data.size() == 1);
    if (numeric_first) {
        const double x = first.get_if<marvex_builtins::IntValue>()
                             ? static_cast<double>(first.get_if<marvex_builtins::IntValue>()->to_i64())
                             : first.get_if<double>() ? *first.get_if<double>() : first.get_if<Tensor>()->data[0];
        r.figure = QV_TRY(figure_handle_from_f64(x, "print"));
        // The list may now be empty; the missing filename is then reported after the loop.
        args = args.subspan(1);
    }
    bool have_path = false;
    for (const Value& v : args) {
        const std::string raw = QV_TRY(token_text(v));
        const std::string text(marvex_builtins::trim_unicode_space(raw));
        if (text.empty())
            return qv::fail(ex::print_option_error(ex::kPrintInvalidInput, "empty string arguments are not valid print options"));
        // A leading dash always means an option, so a file whose name starts with one has to be
        // written as "./-name".
        if (text.front() == '-') {
            const std::string rest = text.substr(1);
            // Options are matched in lower case, but the original spelling is kept for the error
            // text.
            const std::string lower = marvex_builtins::ascii_lower(rest);
            // The first letter alone decides. "-debug" is therefore read as the device "ebug" and
            // reported as an unsupported output device.
            if (!lower.empty() && lower.front() == 'd') {
                QV_CHECK(apply_device(r, lower.substr(1)));
            } else if (!lower.empty() && lower.front() == 'r') {
                QV_CHECK(apply_resolution(r, std::string_view(lower).substr(1)));
            } else {
                // A lone "-" also ends here, since nothing follows it.
                return qv::fail(ex::print_error_from_string(ex::kPrintInvalidOption, "unsupported option '-" + rest + "'"));
            }
        } else if (have_path) {
            return qv::fail(ex::print_error_from_string(ex::kPrintInvalidInput, "unexpected extra filename argument '" + text + "'"));
        } else {
            r.path = text;
            have_path = true;
        }
    }
    if (!have_path)
        return qv::fail(ex::print_option_error(ex::kPrintInvalidInput, "filename is required for Marvex figure export"));
    if (r.path.find('\0') != std::string::npos)
        return qv::fail(ex::print_option_error(ex::kPrintInvalidInput, "filename must not contain NUL bytes"));
    return r;
}

// The base is 800 by 600 at 150 dpi, and fractions round up: 300 dpi gives 1600 by 1200, and 100
// dpi gives 534 by 400. The width reaches the limit first, at 1536 dpi with 8192 pixels.
qv::Result<std::pair<std::uint32_t, std::uint32_t>, RuntimeError> print_pixel_size(std::uint32_t dpi) {
    const std::uint64_t w = QV_TRY(ex::scale_pixels_for_dpi(800, dpi));
    const std::uint64_t h = QV_TRY(ex::scale_pixels_for_dpi(600, dpi));
    return std::pair{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

qv::Result<std::filesystem::path, RuntimeError> png_target_path(const std::string& path) {
    // Trailing slashes are dropped because filename() would be empty with them: "out/plots/"
    // becomes "out/plots.png". One character is always kept, so "/" reaches the check below.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    std::filesystem::path p(trimmed);
    const std::string name = p.filename().string();
    if (name.empty() || name == "." || name == ".." || trimmed == "/")
        return qv::fail(ex::print_option_error(ex::kPrintInvalidInput,
                                               "filename must include a file name before appending '.png'"));
    // A dot in first place marks a hidden name, not an extension, so ".png" becomes ".png.png".
    // "a.PNG" is returned as it is.
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0 && marvex_builtins::ascii_lower(name.substr(dot + 1)) == "png") return p;
    // Appending to the full name keeps what looks like another extension: "v1.2" becomes
    // "v1.2.png", where replacing the extension would give "v1.png".
    return p.replace_filename(name + ".png");
}

qv::Result<void, RuntimeError> write_export_file(const std::filesystem::path& target,
                                                 std::span<const std::uint8_t> bytes) {
    const std::string base = target.has_filename() ? target.filename().string() : "print-output";
    std::filesystem::path temporary;
    std::unique_ptr<fs::FsFile> file;
    for (int attempt = 0;; ++attempt) {
        const std::uint64_t n = temporary_counter().fetch_add(1);
        temporary = target;
        // The name stays in the target's directory, so that the rename does not have to cross file
        // systems. A target plot.png with counter 7 uses ".plot.png.7.tmp".
        temporary.replace_filename("." + base + "." + std::to_string(n) + ".tmp");
        // create_new makes the open fail on an existing file, so another export's temporary file
        // is never overwritten.
        auto opened = fs::open(temporary, fs::OpenFlags{.write = true, .create_new = true});
        if (opened) {
            file = std::move(*opened);
            break;
        }
        // Only a taken name is worth another try. A missing directory or a refused permission
        // would fail the same way each time and returns at once.
        if (opened.error().kind() != fs::FsErrorKind::AlreadyExists || attempt + 1 == kTemporaryNameAttempts)
            return qv::fail(print_io_error(
                "unable to open temporary file '" + temporary.string() + "': " + opened.error().to_string(),
                opened.error()));
    }
    // Closes the file before removing it, as some platforms refuse to delete an open file. The
    // result of the removal is ignored so that the first failure is the one reported.
    auto fail = [&](std::string what, const fs::FsError& cause) -> qv::Result<void, RuntimeError> {
        file.reset();
        (void)fs::remove_file(temporary);
        return qv::fail(print_io_error(std::move(what) + ": " + cause.to_string(), cause));
    };
    const std::string tmp = temporary.string();
    if (auto s = file->write_all(bytes); !s) return fail("unable to write temporary file '" + tmp + "'", s.error());
    if (auto s = fs::flush(*file); !s) return fail("unable to flush temporary file '" + tmp + "'", s.error());
    // The data is forced to disk before the rename; otherwise a crash could leave the target name
    // on incomplete contents.
    if (auto s = fs::sync_all(*file); !s) return fail("unable to sync temporary file '" + tmp + "'", s.error());
    // The file is closed before it is renamed. Until the rename succeeds, an existing target keeps
    // its old contents.
    file.reset();
    if (auto s = fs::rename(temporary, target); !s)
        return fail("unable to replace '" + target.string() + "' with temporary file '" + tmp + "'", s.error());
    return {};
}

qv::Result<bool, RuntimeError> print_body(BuiltinArgs args) {
    const PrintRequest request = QV_TRY(parse_print_request(args));
    const auto [width, height] = QV_TRY(print_pixel_size(request.dpi));
    const std::filesystem::path target = QV_TRY(png_target_path(request.path));
    auto png = render_figure_snapshot(request.figure, width, height, std::nullopt);
    if (!png) {
        RuntimeError engine = std::move(png).error();
        // The text is built before the engine's error is moved into the new one as its source.
        const std::string message = std::string(ex::kPrintRender.message) + ": " + engine.message;
        return qv::fail(ex::print_error(message, true, std::move(engine)));
    }
    QV_CHECK(write_export_file(target, *png));
    return true;
}

}  // namespace marvex_runtime::builtins::plotting
