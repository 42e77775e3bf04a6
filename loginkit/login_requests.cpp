#include "loginkit/login_requests.h"

namespace loginkit::requests {

using nlohmann::json;

json set_authentication_phone_number(const std::string& phone_number)
{
    return {{"@type", "setAuthenticationPhoneNumber"},
            {"phone_number", phone_number},
            {"settings", nullptr}};
}

json check_authentication_code(const std::string& code)
{
    return {{"@type", "checkAuthenticationCode"}, {"code", code}};
}

json resend_authentication_code()
{
    return {{"@type", "resendAuthenticationCode"}, {"reason", nullptr}};
}

json check_authentication_email_code(const std::string& code)
{
    return {{"@type", "checkAuthenticationEmailCode"},
            {"code", {{"@type", "emailAddressAuthenticationCode"}, {"code", code}}}};
}

json check_authentication_password(const std::string& password)
{
    return {{"@type", "checkAuthenticationPassword"}, {"password", password}};
}

}  // namespace loginkit::requests
