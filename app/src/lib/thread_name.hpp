// Names of the application's threads, as the panic log shows them.
#pragma once

#include <string>
#include <string_view>

namespace calivorn_self_teaching_lib {

// Names the calling thread (the system sees at most its first 15 bytes).
void set_current_thread_name(std::string_view name);
// The calling thread's name; "main" for the main thread, "<unnamed>" for a thread never named.
std::string current_thread_name();

}  // namespace calivorn_self_teaching_lib
