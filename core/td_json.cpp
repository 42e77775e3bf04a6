#include "core/td_json.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/td_requests.h"

namespace orvanta {

namespace {

void execute_or_fail(const TdJsonFunctions& td, const nlohmann::json& request)
{
    const char* answer = td.execute(request.dump().c_str());
    // Parsed without exceptions: text that is not JSON gives a discarded value, which is no object
    // and ends in the same error as a refusal.
    const auto reply = nlohmann::json::parse(answer ? answer : "", nullptr, false);
    if (!reply.is_object() || reply.value("@type", "") != "ok") {
        throw std::runtime_error("Не удалось отключить журнал TDLib: " +
                                 std::string(answer ? answer : "нет ответа"));
    }
}

TdJsonFunctions load_silenced()
{
    TdJsonFunctions td = load_td_json_library(td_json_library_name());
    execute_or_fail(td, client_requests::set_log_verbosity_level(0));
    execute_or_fail(td, client_requests::set_log_stream_empty());
    return td;
}

}  // namespace

const TdJsonFunctions& td_json()
{
    // An exception leaves the static uninitialised, so the next call retries.
    static const TdJsonFunctions functions = load_silenced();
    return functions;
}

}  // namespace orvanta
