/*
 * Supplies the busy-session error and the path of the lock file.
 */
#include "core/session_lock.h"

namespace orvanta {

SessionInUseError::SessionInUseError()
    : std::runtime_error(
          "Сессия Telegram уже используется другой программой (Orvanta или loginkit). "
          "Дождитесь её завершения и повторите.")
{
}

std::filesystem::path SessionLock::lock_file_of(const std::filesystem::path& session_file)
{
    std::filesystem::path lock_file = session_file;
    // Appends without a separator and keeps the extension: telegram_session.txt becomes
    // telegram_session.txt.lock.
    lock_file += ".lock";
    return lock_file;
}

}  // namespace orvanta
