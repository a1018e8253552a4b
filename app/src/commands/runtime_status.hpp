// Which MATLAB-language back end can run answers.
#pragma once

#include "host/host.hpp"

namespace calivorn_self_teaching_lib::commands::runtime_status {

// {"available","backend","isEmbedded","cliAvailable","installed","version","path"}
host::Outcome get_matlab_status();

}  // namespace calivorn_self_teaching_lib::commands::runtime_status
