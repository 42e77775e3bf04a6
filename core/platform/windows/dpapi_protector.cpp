/*
 * Seals and opens text values with DPAPI for the current user. A sealed value is protected_prefix
 * followed by the base64 of the DPAPI blob; opening checks the prefix, decodes the rest and hands
 * it to DPAPI with the same entropy. Failures on either path surface as CredentialError.
 */
#include <limits>
#include <stdexcept>
#include <string>

#include "core/base64.h"
#include "core/platform/windows/dpapi_protector.h"
#include "core/platform/windows/windows_text.h"

#include <wincrypt.h>

namespace orvanta {

namespace {

// The blob only borrows the data, which must outlive the DPAPI call. The const_cast is needed
// because DATA_BLOB has no const form; DPAPI only reads its inputs.
DATA_BLOB blob_of(const void* data, std::size_t size)
{
    // cbData is 32 bits wide: without this check a longer size would be cut and only part of the
    // value sealed.
    if (size > std::numeric_limits<DWORD>::max()) {
        throw CredentialError("значение слишком длинное для защиты");
    }
    DATA_BLOB blob{};
    blob.cbData = static_cast<DWORD>(size);
    blob.pbData = static_cast<BYTE*>(const_cast<void*>(data));
    return blob;
}

// Frees what DPAPI hands back, wiped first since it may hold a secret.
class LocalBlob {
public:
    LocalBlob() = default;
    LocalBlob(const LocalBlob&) = delete;
    LocalBlob& operator=(const LocalBlob&) = delete;
    ~LocalBlob()
    {
        // pbData stays null when the DPAPI call failed, and then there is nothing to wipe or free.
        if (blob.pbData != nullptr) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
    DATA_BLOB blob{};
};

}  // namespace

DpapiProtector::DpapiProtector(std::string entropy) : entropy_(std::move(entropy)) {}

std::string DpapiProtector::protect(std::string_view plain) const
{
    DATA_BLOB input = blob_of(plain.data(), plain.size());
    DATA_BLOB entropy = blob_of(entropy_.data(), entropy_.size());
    LocalBlob output;
    // With UI forbidden, a call that would need a dialog fails instead of waiting for a user.
    if (!CryptProtectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &output.blob)) {
        throw CredentialError("не удалось защитить значение: " +
                              windows_error_text(GetLastError()));
    }
    return std::string(protected_prefix) +
           base64_encode({reinterpret_cast<const char*>(output.blob.pbData), output.blob.cbData});
}

std::string DpapiProtector::unprotect(std::string_view protected_value) const
{
    if (!is_protected(protected_value)) {
        throw CredentialError("значение не является защищённым");
    }
    std::string sealed;
    // DPAPI makes no empty blob: an empty one is damage as well.
    if (!base64_decode(protected_value.substr(protected_prefix.size()), sealed) || sealed.empty()) {
        throw CredentialError("защищённое значение повреждено");
    }
    DATA_BLOB input = blob_of(sealed.data(), sealed.size());
    DATA_BLOB entropy = blob_of(entropy_.data(), entropy_.size());
    LocalBlob output;
    if (!CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &output.blob)) {
        throw CredentialError(
            "защищённое значение не удалось расшифровать: оно изменено или сделано другим "
            "пользователем либо на другом компьютере");
    }
    const auto* begin = reinterpret_cast<const char*>(output.blob.pbData);
    // Copied by length, so zero bytes inside the value survive; the copy is complete before output
    // wipes its buffer.
    return std::string(begin, begin + output.blob.cbData);
}

std::unique_ptr<CredentialProtector> make_user_protector()
{
    // The default entropy makes values sealed by one such protector readable by another of the
    // same user.
    return std::make_unique<DpapiProtector>();
}

}  // namespace orvanta
