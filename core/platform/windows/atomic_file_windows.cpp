/*
 * Replaces a file's content through a temporary file, so the target keeps its old content until
 * the new bytes are complete. The bytes are written, flushed and closed, and only then is the
 * temporary file moved over the target. An exception at any step before the move succeeds unwinds
 * through the temporary file's destructor, which deletes it. Optionally the file is created with
 * access for the current user alone.
 */
#include "core/atomic_file.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/file_failure.h"
#include "core/path_text.h"
#include "core/platform/windows/windows_text.h"

#include <sddl.h>

namespace orvanta {

namespace {

[[noreturn]] void fail(const std::string& what, DWORD error)
{
    // The system category marks the number as a Windows code; platform_file_problem classifies no
    // other category.
    throw_file_failure(what, std::error_code(static_cast<int>(error), std::system_category()));
}

class HandleCloser {
public:
    explicit HandleCloser(HANDLE handle) : handle_(handle) {}
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;
    ~HandleCloser() { CloseHandle(handle_); }

private:
    HANDLE handle_;
};

// A security descriptor whose protected access list grants the current user
// alone full access: the Windows counterpart of mode 0600.
class OwnerOnlySecurity {
public:
    OwnerOnlySecurity()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            fail("не удалось узнать текущего пользователя", GetLastError());
        }
        const HandleCloser token_closer(token);
        DWORD size = 0;
        // This first call has no buffer and is expected to fail; it only reports the needed size.
        // A size still at zero means the query itself failed.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> user_buffer(size);
        if (size == 0 || !GetTokenInformation(token, TokenUser, user_buffer.data(), size, &size)) {
            fail("не удалось узнать текущего пользователя", GetLastError());
        }
        const auto* user = reinterpret_cast<const TOKEN_USER*>(user_buffer.data());
        LPWSTR sid_text = nullptr;
        if (!ConvertSidToStringSidW(user->User.Sid, &sid_text)) {
            fail("не удалось узнать текущего пользователя", GetLastError());
        }
        // P stops entries inherited from the folder, and the single A entry grants FA, full
        // access, to the user's SID.
        const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid_text) + L")";
        LocalFree(sid_text);
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                  &descriptor_, nullptr)) {
            fail("не удалось составить права доступа к файлу", GetLastError());
        }
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
    ~OwnerOnlySecurity() { LocalFree(descriptor_); }

    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// Closes the temporary file and removes it unless it was moved into place.
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& target, SECURITY_ATTRIBUTES* security)
        : target_(target)
    {
        // Starting with this value lets the loop run once. Only a name collision leads to another
        // name, up to 16 in all; any other error ends the loop at once.
        DWORD error = ERROR_FILE_EXISTS;
        for (int attempt = 0; attempt < 16 && error == ERROR_FILE_EXISTS; ++attempt) {
            path_ = temporary_path_beside(target);
            // CREATE_NEW refuses an existing file, so nobody else's file is overwritten. Share
            // mode 0 keeps others from opening it until the handle is closed.
            handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE) {
                return;
            }
            error = GetLastError();
        }
        fail("не удалось создать временный файл " + quoted(path_), error);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        if (!kept_) {
            DeleteFileW(path_.c_str());
        }
    }

    void write_all(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // WriteFile takes a DWORD length, so large content goes in pieces of at most 1 GiB:
            // 2.5 GiB takes at least three calls.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) {
                // The code is read before the message is built, since calls made while building it
                // could change the last error.
                const DWORD error = GetLastError();
                fail("не удалось записать файл " + quoted(target_), error);
            }
            bytes.remove_prefix(written);
        }
    }

    void flush_and_close()
    {
        if (!FlushFileBuffers(handle_)) {
            const DWORD error = GetLastError();
            fail("не удалось сбросить на диск файл " + quoted(target_), error);
        }
        const HANDLE handle = handle_;
        // Cleared before closing, so that if CloseHandle fails and fail throws, the destructor
        // does not close the same handle again.
        handle_ = INVALID_HANDLE_VALUE;
        if (!CloseHandle(handle)) {
            const DWORD error = GetLastError();
            fail("не удалось закрыть файл " + quoted(target_), error);
        }
    }

    void move_to(const std::filesystem::path& target)
    {
        // Call only after flush_and_close: the open handle shares nothing, so the move would fail.
        // If replace_file throws, kept_ stays false and the destructor deletes the temporary file.
        replace_file(path_, target);
        kept_ = true;
    }

private:
    // Failures name the file its user knows, not the temporary one.
    std::filesystem::path target_;
    std::filesystem::path path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool kept_ = false;
};

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           bool owner_only)
{
    // A file that its user made read-only is not replaced.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // A missing file yields INVALID_FILE_ATTRIBUTES, which has every bit set and would look
    // read-only without the first test.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        fail("файл " + quoted(target) + " защищён от записи", ERROR_ACCESS_DENIED);
    }
    // Built in place because the class cannot be copied. Left empty, it passes a null pointer and
    // the file gets default security.
    std::optional<OwnerOnlySecurity> security;
    if (owner_only) {
        security.emplace();
    }
    TemporaryFile temporary(target, security ? security->attributes() : nullptr);
    temporary.write_all(bytes);
    temporary.flush_and_close();
    temporary.move_to(target);
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy.
    // Write-through makes the call wait until the move has reached the disk.
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        fail("не удалось заменить файл " + quoted(to), error);
    }
}

}  // namespace orvanta
