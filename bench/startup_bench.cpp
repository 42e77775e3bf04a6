// Start-up of the real program: the time from starting `orvanta` to its main window being mapped
// on the screen, and its resident memory once it rests. Runs its own X server (Xvfb) unless
// --display names one, watches the root window for the program's window to be mapped, and repeats
// the start several times; the median and the fastest are reported.
//
//   startup_bench [--program build/bin/orvanta] [--runs 7] [--display :N] [--out file.jsonl]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace {

using namespace orvanta::bench;
using Json = nlohmann::ordered_json;

// Times how long a freshly started program takes to get a window mapped on an X display, and reads
// how much memory it holds afterwards. main takes the display from --display or from start_xvfb,
// opens one connection to it, and calls start_once first as an unrecorded warm-up and then `runs`
// times in the same temporary folder. start_once forks the program, polls the root window's
// events, and reads the child's /proc figures before ending it. The figures are reduced to medians
// and a fastest time in one JSON result, which is appended to a file and printed.
struct XServer {
    pid_t pid = -1;
    std::string display;
};

// Xvfb on a free display number, which it reports through -displayfd.
XServer start_xvfb()
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_ends[0]);
        // The server's own messages go to /dev/null, so they do not mix with the JSON result on
        // stdout.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // The write end stays open across exec under the same number, because pipe() sets no
        // close-on-exec flag; that number is what -displayfd needs.
        const std::string fd = std::to_string(pipe_ends[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    std::string number;
    char c = 0;
    // The number ends with a newline, so the loop returns as soon as the server has reported it.
    // If exec fails, the child's exit closes the last write end and read returns 0; this works
    // because the parent has already closed its own copy.
    while (::read(pipe_ends[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    ::close(pipe_ends[0]);
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start (is it installed?)");
    }
    // A reported "99" becomes ":99". The caller takes over the pid and has to kill and reap it.
    return {pid, ":" + number};
}

std::string window_name(Display* display, Window window)
{
    char* name = nullptr;
    std::string result;
    // A window without a title yields an empty string, which start_once accepts as an untitled
    // map. Xlib allocates the name, hence XFree.
    if (XFetchName(display, window, &name) && name != nullptr) {
        result = name;
        XFree(name);
    }
    return result;
}

struct Start {
    double mapped_s = 0;
    double rest_mib = 0;
    double peak_mib = 0;
};

// One start in an empty working folder: until the window titled Orvanta is mapped, then a rest.
Start start_once(Display* display, const std::string& display_name,
                 const std::filesystem::path& program, const std::filesystem::path& folder)
{
    const Window root = DefaultRootWindow(display);
    // Substructure events on the root report the mapping of top-level windows. The XSync with True
    // then drops what is already queued, so a map left from an earlier start cannot end this one.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);

    // The clock starts before fork, so creating the process and loading the program are part of
    // the time.
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child changes folder before exec, so a relative program path would no longer
        // resolve; main makes it absolute beforehand.
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("DISPLAY", display_name.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Start start;
    const auto deadline = started + std::chrono::seconds(60);
    bool mapped = false;
    while (!mapped && Clock::now() < deadline) {
        // XNextEvent blocks on an empty queue, so it is called only after XPending has found an
        // event; otherwise the 60 s deadline could not take effect.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Override-redirect windows, such as menus and tooltips, bypass the window manager and
            // do not count as the main window.
            if (event.type != MapNotify || event.xmap.override_redirect) {
                continue;
            }
            // The program titles its window before showing it; an untitled map counts too, in
            // case the title lands a moment later.
            const std::string name = window_name(display, event.xmap.window);
            if (name == "Orvanta" || name.empty()) {
                start.mapped_s = seconds_between(started, Clock::now());
                mapped = true;
                break;
            }
        }
        if (!mapped) {
            // The pause keeps the polling from taking a whole core and delays noticing the map by
            // roughly 0.2 ms.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    if (!mapped) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("the window was not mapped within 60 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // VmRSS is the resident size now, VmHWM the highest so far. Both have to be read while the
    // child is still running.
    start.rest_mib = mib(status_kib("VmRSS", std::to_string(pid)));
    start.peak_mib = mib(status_kib("VmHWM", std::to_string(pid)));
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    XSelectInput(display, root, NoEventMask);
    return start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Seven values give index 3, the true middle; four give index 2, the upper of the two middle
    // ones.
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // Declared outside the try block so that the handler can still stop the server. The pid stays
    // -1 when --display names a running one, and that server is left alone.
    XServer server;
    try {
        const Options options(argc, argv);
        const auto program = std::filesystem::absolute(
            options.text("program", (std::filesystem::path(ORVANTA_BIN_DIR) / "orvanta").string()));
        const int runs = static_cast<int>(options.number("runs", 7));
        std::string display_name = options.text("display", "");
        if (display_name.empty()) {
            server = start_xvfb();
            display_name = server.display;
        }
        Display* display = XOpenDisplay(display_name.c_str());
        if (display == nullptr) {
            throw std::runtime_error("cannot open display " + display_name);
        }
        // mkdtemp replaces the X characters in place, so the string holds the real folder name
        // only after the call.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "startup_bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a working folder");
        }
        const std::filesystem::path folder = pattern;

        std::vector<double> mapped, rest, peak;
        start_once(display, display_name, program, folder);  // warms the file cache
        for (int i = 0; i < runs; ++i) {
            const Start start = start_once(display, display_name, program, folder);
            mapped.push_back(start.mapped_s);
            rest.push_back(start.rest_mib);
            peak.push_back(start.peak_mib);
        }
        XCloseDisplay(display);
        std::filesystem::remove_all(folder);

        Json result;
        result["benchmark"] = "startup_bench";
        result["label"] = options.text("label", "");
        result["runs"] = runs;
        result["window_mapped_median_s"] = median(mapped);
        result["window_mapped_fastest_s"] = *std::min_element(mapped.begin(), mapped.end());
        result["rest_mib_median"] = median(rest);
        result["peak_mib_median"] = median(peak);
        append_result(std::filesystem::absolute(options.text("out", "bench_results.jsonl")),
                      result);
        std::printf("%s\n", result.dump(2).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "startup_bench: %s\n", error.what());
        if (server.pid > 0) {
            ::kill(server.pid, SIGTERM);
            ::waitpid(server.pid, nullptr, 0);
        }
        return 1;
    }
    if (server.pid > 0) {
        ::kill(server.pid, SIGTERM);
        ::waitpid(server.pid, nullptr, 0);
    }
    return 0;
}
