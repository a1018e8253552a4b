// The environment switches and plot-state errors.
#include <cstdlib>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::state {
namespace {

// Turns plot-state failures into runtime errors and reads the two environment switches. A
// PlotStateError carries one variant alternative; text gives the wording for users and debug a
// structural form, and plot_state_error puts the builtin's name before the text while a
// PlotStateSource keeps a copy of the error as the cause. The unavailable error is built
// separately with its own identifier, and swallowed_plot_error later recognises it by its message,
// so the two wordings have to stay in step.
bool env_present(const char* name) { return marvex_filesystem::environment::env_var_present(name); }

class PlotStateSource final : public marvex_builtins::ErrorSource {
public:
    explicit PlotStateSource(PlotStateError e) : error_(std::move(e)) {}
    std::string display() const override { return error_.text(); }
    std::string debug() const override { return error_.debug(); }
    // Only a render failure has a deeper cause. The pointer is borrowed from the shared source
    // inside error_, so it is valid while this object lives; it is null when the failure carries
    // no source.
    const ErrorSource* cause() const override {
        auto* r = std::get_if<PlotStateError::RenderFailure>(&error_.error);
        return r ? r->source.get() : nullptr;
    }

private:
    PlotStateError error_;
};

}  // namespace
}  // namespace core::state

// The test is for presence, not value: state_test sets this switch to an empty string and the
// other one to "0", and expects both to count as on.
bool host_managed_plots() {
    return core::state::env_present("MARVEX_HOST_MANAGED_PLOTS");
}
bool interactive_plots_disabled() {
    return core::state::env_present("MARVEX_DISABLE_INTERACTIVE_PLOTS");
}

// ---------------------------------------------------------------------------------------------

std::string PlotStateError::text() const {
    using std::to_string;
    // One overload for each alternative of the variant. std::visit needs them all, so a new
    // alternative does not compile until it gets its wording here and in debug.
    struct Text {
        std::string operator()(const InvalidHandle& e) const {
            return "figure handle " + to_string(e.handle) + " does not exist";
        }
        std::string operator()(const InvalidSubplotGrid& e) const {
            return "subplot grid dimensions must be positive (rows=" + to_string(e.rows) +
                   ", cols=" + to_string(e.cols) + ")";
        }
        std::string operator()(const InvalidSubplotIndex& e) const {
            return "subplot index " + to_string(e.index) + " is out of range for a " + to_string(e.rows) + "x" +
                   to_string(e.cols) + " grid";
        }
        std::string operator()(const InvalidAxesHandle&) const { return "invalid axes handle"; }
        std::string operator()(const InvalidPlotObjectHandle&) const { return "invalid plot object handle"; }
        std::string operator()(const RenderFailure& e) const { return "failed to render figure snapshot: " + e.text; }
    };
    return std::visit(Text{}, error);
}

std::string PlotStateError::debug() const {
    using std::to_string;
    struct Debug {
        std::string operator()(const InvalidHandle& e) const { return "InvalidHandle(" + to_string(e.handle) + ")"; }
        std::string operator()(const InvalidSubplotGrid& e) const {
            return "InvalidSubplotGrid { rows: " + to_string(e.rows) + ", cols: " + to_string(e.cols) + " }";
        }
        // Index 6 on a 2x3 grid gives "InvalidSubplotIndex { rows: 2, cols: 3, index: 6 }".
        std::string operator()(const InvalidSubplotIndex& e) const {
            return "InvalidSubplotIndex { rows: " + to_string(e.rows) + ", cols: " + to_string(e.cols) +
                   ", index: " + to_string(e.index) + " }";
        }
        std::string operator()(const InvalidAxesHandle&) const { return "InvalidAxesHandle"; }
        std::string operator()(const InvalidPlotObjectHandle&) const { return "InvalidPlotObjectHandle"; }
        std::string operator()(const RenderFailure& e) const {
            // The source pointer may be null; the stored text then takes the place of the source's
            // own debug form.
            return "RenderFailure { source: " + (e.source ? e.source->debug() : e.text) + " }";
        }
    };
    return std::visit(Debug{}, error);
}

RuntimeError plot_state_error(std::string_view builtin, const PlotStateError& error) {
    RuntimeError err = marvex_builtins::build_runtime_error(std::string(builtin) + ": " + error.text(), builtin);
    return marvex_builtins::error_with_source(std::move(err),
                                              std::make_shared<const core::state::PlotStateSource>(error));
}

RuntimeError plotting_unavailable_error(std::shared_ptr<const Figure> snapshot) {
    // Nothing is drawn here, so the figure copy is let go before the error is built.
    snapshot.reset();
    return marvex_builtins::error_with_identifier(marvex_builtins::new_runtime_error(kPlottingUnavailable),
                                                  "Marvex:plot:EngineError");
}

bool swallowed_plot_error(const RuntimeError& error) {
    // Lower-casing first makes the match independent of case: kPlottingUnavailable starts with a
    // capital P. Both search strings must therefore stay in lower case.
    const std::string text = marvex_builtins::unicode_lower(error.to_string());
    return text.find("plotting is unavailable") != std::string::npos ||
           text.find("non-main thread") != std::string::npos;
}

}  // namespace marvex_runtime::builtins::plotting
