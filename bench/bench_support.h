#pragma once

// Small helpers shared by the benchmarks: the process's memory from /proc, CPU time, a clock in
// seconds, command-line options, and appending a result line to a JSON-lines file.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvanta::bench {

// A field of /proc/<pid>/status in KiB (VmRSS: resident now, VmHWM: the peak so far).
inline std::int64_t status_kib(std::string_view field, const std::string& pid = "self")
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::strtoll(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

// A field of /proc/self/io in bytes: wchar (all bytes handed to write and its kin),
// write_bytes (what reached the storage layer), rchar, read_bytes.
inline std::int64_t io_bytes(std::string_view field)
{
    std::ifstream io("/proc/self/io");
    std::string line;
    while (std::getline(io, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::strtoll(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

inline double mib(std::int64_t kib)
{
    return static_cast<double>(kib) / 1024.0;
}

// User plus system CPU seconds of this process so far.
inline double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of the calling thread so far.
inline double thread_cpu_seconds()
{
    timespec spent{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

// The stand-in libtdjson must be found first by the dynamic loader, which reads the path at
// start: a benchmark starts itself again with the stand-in's folder first.
inline void run_over_stand_in(char** argv, const std::string& stand_in_folder)
{
    const char* current = std::getenv("LD_LIBRARY_PATH");
    if (current != nullptr && std::string_view(current).starts_with(stand_in_folder)) {
        return;
    }
    std::string path = stand_in_folder;
    if (current != nullptr && *current != '\0') {
        path += ":" + std::string(current);
    }
    ::setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    std::perror("cannot start itself again");
    std::exit(2);
}

using Clock = std::chrono::steady_clock;

inline double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The steady clock as nanoseconds since its epoch, as the stand-in reports its times.
inline std::int64_t clock_ns(Clock::time_point point)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch()).count();
}

// "--name value" and "--flag" options; anything else is an error.
class Options {
public:
    Options(int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument = argv[i];
            if (!argument.starts_with("--")) {
                throw std::invalid_argument("unexpected argument " + std::string(argument));
            }
            const std::string name(argument.substr(2));
            if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("--")) {
                values_[name] = argv[++i];
            } else {
                values_[name] = "";
            }
        }
    }

    bool flag(const std::string& name) const { return values_.contains(name); }

    std::string text(const std::string& name, const std::string& fallback) const
    {
        const auto found = values_.find(name);
        return found == values_.end() ? fallback : found->second;
    }

    std::int64_t number(const std::string& name, std::int64_t fallback) const
    {
        const auto found = values_.find(name);
        return found == values_.end() ? fallback : std::stoll(found->second);
    }

    double real(const std::string& name, double fallback) const
    {
        const auto found = values_.find(name);
        return found == values_.end() ? fallback : std::stod(found->second);
    }

private:
    std::map<std::string, std::string> values_;
};

// Appends one result as a line of JSON (a file of such lines is read line by line).
inline void append_result(const std::filesystem::path& file, const nlohmann::ordered_json& result)
{
    std::ofstream out(file, std::ios::app);
    out << result.dump() << "\n";
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace orvanta::bench
