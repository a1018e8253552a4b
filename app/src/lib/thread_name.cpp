/*
 * Keeps each thread's full name in thread-local storage, and tells an unnamed main thread by its
 * thread id equalling the process id.
 */
#include "lib/thread_name.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace calivorn_self_teaching_lib {

namespace {
thread_local std::string thread_name;
}

void set_current_thread_name(std::string_view name) {
    thread_name = std::string(name);
    // Linux refuses longer names instead of cutting them.
    std::string system_name(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), system_name.c_str());
}

std::string current_thread_name() {
    if (!thread_name.empty()) return thread_name;
    if (::syscall(SYS_gettid) == ::getpid()) return "main";
    return "<unnamed>";
}

}  // namespace calivorn_self_teaching_lib
