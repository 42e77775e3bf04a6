// The C interface of libtdjson, as TDLib 1.8.65 exports it.

#include <cstdint>
#include <string>

#include "engine.h"

// C linkage keeps the names unmangled, and default visibility exports them even when the library
// is built with hidden symbols.
#define TD_EXPORT extern "C" __attribute__((visibility("default")))

using stand_in::Engine;

namespace {

// The handle is the client id itself stored in a pointer, never an address to dereference. Ids
// start at 1, so a created client's handle is not null.
int client_of(void* client)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(client));
}

}  // namespace

TD_EXPORT int td_create_client_id()
{
    return Engine::instance().create_client(false);
}

TD_EXPORT void td_send(int client_id, const char* request)
{
    // A null request becomes empty text, which fails to parse and is answered with a 400 error.
    Engine::instance().send(client_id, request != nullptr ? request : "");
}

TD_EXPORT const char* td_receive(double timeout)
{
    return Engine::instance().receive(timeout);
}

TD_EXPORT const char* td_execute(const char* request)
{
    Engine& engine = Engine::instance();
    return engine.keep_for_this_thread(engine.execute(request != nullptr ? request : ""));
}

TD_EXPORT void td_set_log_message_callback(int max_verbosity_level,
                                           void (*callback)(int, const char*))
{
    Engine::instance().set_log_callback(max_verbosity_level, callback);
}

// Accepts the callback and drops it.
TD_EXPORT void td_set_log_fatal_error_callback(void (*)(const char*)) {}

// The deprecated interface: one receive queue per client.

TD_EXPORT void* td_json_client_create()
{
    return reinterpret_cast<void*>(
        static_cast<std::intptr_t>(Engine::instance().create_client(true)));
}

TD_EXPORT void td_json_client_send(void* client, const char* request)
{
    Engine::instance().send(client_of(client), request != nullptr ? request : "");
}

TD_EXPORT const char* td_json_client_receive(void* client, double timeout)
{
    return Engine::instance().receive(timeout, client_of(client));
}

TD_EXPORT const char* td_json_client_execute(void*, const char* request)
{
    return td_execute(request);
}

TD_EXPORT void td_json_client_destroy(void* client)
{
    Engine::instance().destroy_client(client_of(client));
}
