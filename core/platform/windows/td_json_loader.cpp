#include <stdexcept>

#include "core/platform/windows/windows_text.h"
#include "core/td_json.h"

namespace orvanta {

namespace {

std::wstring wide_from_utf8(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
    }
    return wide;
}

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
    // A bare name is looked up in the program's own folder first.
    HMODULE library = LoadLibraryW(wide_from_utf8(file_name).c_str());
    if (library == nullptr) {
        throw std::runtime_error("Не удалось загрузить библиотеку TDLib (" + file_name +
                                 "). Она должна лежать рядом с программой. Причина: " +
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
