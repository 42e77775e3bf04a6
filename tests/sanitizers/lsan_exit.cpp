// Built into every program of an AddressSanitizer build (see
// cmake/sanitizers.cmake), not into shared libraries: an exit handler that
// must run after Qt's own.

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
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

// The threads that Qt itself stops while a program ends, by the names Qt
// gives them (the kernel keeps 15 characters): the D-Bus connection's thread
// (the accessibility bridge's, on the session bus), the global thread pool's
// (the raster engine and image conversions split their work over it;
// ~QCoreApplication stops them) and the watchdog of a Qt Test program (stopped
// when its tests are done).
bool is_thread_qt_ends(std::string_view name)
{
    return name == "QDBusConnection" || name == "Thread (pooled)" || name == "QtTest Watchdog";
}

bool qt_thread_ending()
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] != '.' && is_thread_qt_ends(thread_name(task->d_name))) {
            found = true;
            break;
        }
    }
    closedir(tasks);
    return found;
}

// QThread::wait returns once the thread has run its last code of Qt's; the
// thread frees its QThreadData only after that, in the destructor of a
// pthread key that QtCore deletes among its library finalizers at exit, which
// run before the leak check. A thread that a loaded machine holds back until
// the key is gone never frees it (glibc skips the destructor of a deleted
// key), and the leak check reports the 152 bytes as lost. This handler,
// registered before Qt makes those threads and so run after Qt's own and
// before any library's finalizers, lets them finish ending first.
void let_qt_threads_end()
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (qt_thread_ending() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
}

const int exit_handler_registered = std::atexit(let_qt_threads_end);

}  // namespace
