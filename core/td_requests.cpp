#include "core/td_requests.h"

#include "core/path_text.h"

namespace orvanta::client_requests {

namespace {

using nlohmann::json;

// TDLib takes paths as UTF-8 whatever the platform's code page.
std::string utf8_path(const std::filesystem::path& path)
{
    return path_text(std::filesystem::absolute(path));
}

const char* type_name(ProxySetting::Kind kind)
{
    switch (kind) {
        case ProxySetting::Kind::mtproto:
            return "proxyTypeMtproto";
        case ProxySetting::Kind::socks5:
            return "proxyTypeSocks5";
        case ProxySetting::Kind::http:
            break;
    }
    return "proxyTypeHttp";
}

// TDLib's proxy object; the same in every request that names a proxy.
json proxy_object(const ProxySetting& proxy)
{
    json type = {{"@type", type_name(proxy.kind)}};
    if (proxy.kind == ProxySetting::Kind::mtproto) {
        type["secret"] = proxy.secret;
    } else {
        type["username"] = proxy.username;
        type["password"] = proxy.password;
        if (proxy.kind == ProxySetting::Kind::http) {
            type["http_only"] = false;
        }
    }
    return {{"@type", "proxy"}, {"server", proxy.server}, {"port", proxy.port}, {"type", type}};
}

}  // namespace

json set_tdlib_parameters(const TdParameters& parameters)
{
    return {
        {"@type", "setTdlibParameters"},
        {"use_test_dc", parameters.use_test_dc},
        {"database_directory", utf8_path(parameters.database_directory)},
        {"files_directory", utf8_path(parameters.files_directory)},
        {"database_encryption_key", ""},
        {"use_file_database", false},
        {"use_chat_info_database", false},
        {"use_message_database", false},
        {"use_secret_chats", false},
        {"api_id", parameters.api_id},
        {"api_hash", parameters.api_hash},
        {"system_language_code", td_system_language_code},
        {"device_model", td_device_model},
        {"system_version", ""},
        {"application_version", td_application_version},
    };
}

json set_boolean_option(std::string_view name, bool value)
{
    return {{"@type", "setOption"},
            {"name", name},
            {"value", {{"@type", "optionValueBoolean"}, {"value", value}}}};
}

json set_text_option(std::string_view name, const std::string& value)
{
    return {{"@type", "setOption"},
            {"name", name},
            {"value", {{"@type", "optionValueString"}, {"value", value}}}};
}

json get_option(std::string_view name)
{
    return {{"@type", "getOption"}, {"name", name}};
}

json get_account_ttl()
{
    return {{"@type", "getAccountTtl"}};
}

json add_proxy(const ProxySetting& proxy)
{
    return {{"@type", "addProxy"}, {"proxy", proxy_object(proxy)}, {"enable", true}};
}

json test_proxy(const ProxySetting& proxy, std::chrono::seconds timeout)
{
    return {{"@type", "testProxy"},
            {"proxy", proxy_object(proxy)},
            {"dc_id", 2},
            {"timeout", static_cast<double>(timeout.count())}};
}

json close()
{
    return {{"@type", "close"}};
}

json set_log_verbosity_level(int level)
{
    return {{"@type", "setLogVerbosityLevel"}, {"new_verbosity_level", level}};
}

json set_log_stream_empty()
{
    return {{"@type", "setLogStream"}, {"log_stream", {{"@type", "logStreamEmpty"}}}};
}

}  // namespace orvanta::client_requests
