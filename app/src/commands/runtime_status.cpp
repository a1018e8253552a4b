#include "commands/runtime_status.hpp"

#include "common/json/writer.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-quorvel-env/tools.hpp"

namespace calivorn_self_teaching_lib::commands::runtime_status {

namespace env = calivorn_quorvel_env;

host::Outcome get_matlab_status() {
    env::ToolStatus status = env::tool_status(env::marvex_tool);
    namespace python_env = calivorn_course_execution::python_env;
    const bool cli = python_env::find_executable_on_path(python_env::detect_matlab_backend().executable);
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("available");
    w.boolean(status.installed || cli);
    w.key("backend");
    w.string(status.installed ? "marvex-cli" : cli ? "cli" : "none");
    w.key("isEmbedded");
    w.boolean(false);
    w.key("cliAvailable");
    w.boolean(cli);
    w.key("installed");
    w.boolean(status.installed);
    env::write_version_and_path(w, status);
    w.end_object();
    return host::JsonText::raw(std::move(out));
}

}  // namespace calivorn_self_teaching_lib::commands::runtime_status
