#pragma once

#include <filesystem>
#include <memory>

#include "core/td_client.h"
#include "loginkit/login_backend.h"

namespace loginkit {

// A flood wait during the login is reported, not slept through for hours;
// only short ones pass unnoticed.
orvanta::TdClientOptions login_client_options();

// The login over TDLib: a fresh client in a private temporary folder, whose
// database becomes the session text once TDLib has closed it.
std::unique_ptr<LoginBackend> make_td_login_backend(
    orvanta::TdClientOptions options = login_client_options(),
    std::filesystem::path temporary_root = {});

}  // namespace loginkit
