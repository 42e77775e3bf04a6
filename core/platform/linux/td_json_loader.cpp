#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/td_json.h"

namespace orvanta {

namespace {

std::string loader_error()
{
    const char* text = ::dlerror();
    return text ? text : "неизвестная ошибка";
}

template <typename Function>
void look_up(void* library, const char* name, const std::string& file_name, Function& target)
{
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr) {
        throw std::runtime_error("Библиотека TDLib " + file_name + " не содержит функцию " + name +
                                 ": " + loader_error());
    }
    target = reinterpret_cast<Function>(symbol);
}

}  // namespace

std::string td_json_library_name()
{
    return "libtdjson.so";
}

TdJsonFunctions load_td_json_library(const std::string& file_name)
{
    void* library = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const std::string reason = loader_error();
        // The loader looks beside the program only for a caller that is the
        // program itself; a library that wraps dlopen (a sanitizer's runtime,
        // a preloaded tool) hides it. Beside the program, then, by its path.
        std::error_code error;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error && file_name.find('/') == std::string::npos) {
            library = ::dlopen((program.parent_path() / file_name).c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (library == nullptr) {
            throw std::runtime_error("Не удалось загрузить библиотеку TDLib (" + file_name +
                                     "). Она должна лежать рядом с программой. Причина: " + reason);
        }
    }
    TdJsonFunctions functions;
    look_up(library, "td_create_client_id", file_name, functions.create_client_id);
    look_up(library, "td_send", file_name, functions.send);
    look_up(library, "td_receive", file_name, functions.receive);
    look_up(library, "td_execute", file_name, functions.execute);
    return functions;
}

}  // namespace orvanta
