// Built into every program of an AddressSanitizer build (see
// cmake/sanitizers.cmake), not into shared libraries: an exit handler that
// must run after Qt's own.

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A thread's name, as the kernel keeps it ("comm"), without the line end.
std::string thread_name(const char* task_id)
{
    const std::string path = std::string("/proc/self/task/") + task_id + "/comm";
    std::string name;
    if (std::FILE* comm = std::fopen(path.c_str(), "r")) {
        char line[32] = {};
        if (std::fgets(line, sizeof line, comm) != nullptr) {
            name.assign(line, std::strcspn(line, "\n"));
        }
        std::fclose(comm);
    }
    return name;
}

// Qt names the thread of its D-Bus connections after the object that runs it.
bool qt_dbus_thread_running()
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] != '.' && thread_name(task->d_name) == "QDBusConnection") {
            found = true;
            break;
        }
    }
    closedir(tasks);
    return found;
}

// Qt stops its D-Bus thread (started when the accessibility bridge connects
// to the session bus) while the program exits, and QThread::wait returns
// before the ending thread has released its thread data. The leak check is the
// last exit handler; this one, registered before Qt makes that thread and so
// run after Qt's own, lets the thread finish ending first.
void let_qt_dbus_thread_end()
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (qt_dbus_thread_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
}

const int exit_handler_registered = std::atexit(let_qt_dbus_thread_end);

}  // namespace
