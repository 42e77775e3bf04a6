#pragma once

// Senders' file names that Windows treats specially, and the rule of names
// that Windows keeps exactly as given: the download tests of both platforms
// check the stored names against them.

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::testing {

inline const std::vector<std::string>& hostile_file_names()
{
    static const std::vector<std::string> names{
        "CON",           "NUL.txt",    "con.PDF",     "AUX.",        "COM1 .doc",
        "LPT9.txt ",     "prn",        "report.pdf.", "report.pdf ", "x. . .",
        "a.<b>",         "x.con",      "x.NUL",       "a.:stream",   "Отчёт.ДОКХ.",
        "file.tar.gz..", ".",          "..",          "x.pdf\t",     "..\\CON.txt",
        "dir/NUL",       "clock$.txt", "x.doc \t. ",  "COM¹.txt",    "conin$"};
    return names;
}

// True when Windows creates a file of exactly this name: no character it
// refuses, no trailing dot or space, and not a device name (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with any extension).
inline bool windows_keeps_name(std::string_view name)
{
    if (name.empty() || name.back() == '.' || name.back() == ' ') {
        return false;
    }
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
            return false;
        }
    }
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static const std::array<std::string_view, 6> devices{"CON", "PRN",    "AUX",
                                                         "NUL", "CONIN$", "CONOUT$"};
    if (std::find(devices.begin(), devices.end(), stem) != devices.end()) {
        return false;
    }
    for (const std::string_view port : {"COM", "LPT"}) {
        if (stem.size() >= 4 && stem.starts_with(port)) {
            const std::string_view number = std::string_view(stem).substr(3);
            if ((number.size() == 1 && number[0] >= '1' && number[0] <= '9') ||
                number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3") {
                return false;
            }
        }
    }
    return true;
}

}  // namespace orvanta::testing
