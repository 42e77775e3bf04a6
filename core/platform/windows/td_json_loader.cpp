#include <filesystem>
#include <stdexcept>

#include "core/platform/windows/windows_text.h"
#include "core/td_json.h"

namespace orvanta {

namespace {

template <typename Function>
void look_up(HMODULE library, const char* name, const std::string& file_name, Function& target)
{
    FARPROC symbol = GetProcAddress(library, name);
    if (symbol == nullptr) {
        throw std::runtime_error("Библиотека TDLib " + file_name + " не содержит функцию " + name +
                                 ": " + windows_error_text(GetLastError()));
    }
    target = reinterpret_cast<Function>(reinterpret_cast<void*>(symbol));
}

}  // namespace

std::string td_json_library_name()
{
    return "tdjson.dll";
}

TdJsonFunctions load_td_json_library(const std::string& file_name)
{
    // A bare name is looked up beside the program and in the system folder,
    // never in the working folder, where a planted DLL could wait; a path
    // names its file, and its own DLLs (OpenSSL, zlib) are taken beside it.
    const std::filesystem::path path(wide_from_utf8(file_name));
    const DWORD search = path.has_parent_path()
                             ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                             : LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    HMODULE library = LoadLibraryExW(
        (path.has_parent_path() ? std::filesystem::absolute(path) : path).c_str(), nullptr, search);
    if (library == nullptr) {
        // The portable package comes without TDLib: its first steps say
        // where the library comes from.
        throw std::runtime_error("Не удалось загрузить библиотеку TDLib (" + file_name +
                                 "). Она должна лежать рядом с программой. Как её получить, "
                                 "написано в ПРОЧТИ.txt. Причина: " +
                                 windows_error_text(GetLastError()));
    }
    TdJsonFunctions functions;
    look_up(library, "td_create_client_id", file_name, functions.create_client_id);
    look_up(library, "td_send", file_name, functions.send);
    look_up(library, "td_receive", file_name, functions.receive);
    look_up(library, "td_execute", file_name, functions.execute);
    return functions;
}

}  // namespace orvanta
