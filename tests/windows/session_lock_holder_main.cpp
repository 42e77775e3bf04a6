// Holds the session lock for a test from another process: reads the session
// file's path (UTF-8) from its input, answers "held" or the failure, and
// keeps the lock until its input ends.

#include <iostream>
#include <string>

#include "core/session_lock.h"
#include "windows/windows_test_support.h"

int main()
{
    std::string path;
    std::getline(std::cin, path);
    try {
        const orvanta::SessionLock lock(orvanta::path_from_text(path));
        std::cout << (lock.is_held() ? "held" : "not held") << std::endl;
        std::string rest;
        while (std::getline(std::cin, rest)) {
        }
    } catch (const std::exception& error) {
        std::cout << error.what() << std::endl;
    }
    return 0;
}
