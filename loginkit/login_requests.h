#pragma once

// Every request the login sends to TDLib, built in one place so that a test
// can send each kind to the real library and see that it is understood. The
// client's own (start-up, options, proxy, closing) are in core/td_requests.h.
// Each but resend_authentication_code carries what the user typed: hold the
// result in a SecretRequest, which wipes it.

#include <string>

#include <nlohmann/json.hpp>

namespace loginkit::requests {

nlohmann::json set_authentication_phone_number(const std::string& phone_number);
nlohmann::json check_authentication_code(const std::string& code);
nlohmann::json resend_authentication_code();
nlohmann::json check_authentication_email_code(const std::string& code);
nlohmann::json check_authentication_password(const std::string& password);

}  // namespace loginkit::requests
