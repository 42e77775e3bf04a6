#pragma once

// A credential protection for tests that needs no key file: reversible,
// recognisable in a file, and bound to its "key".

#include <string>
#include <string_view>

#include "core/base64.h"
#include "core/credential_protector.h"

namespace orvanta::testing {

// Protected form: the prefix, the tag, then the text reversed in base64. A
// value made with another "key" (a different tag), or a value that is not
// protected at all, cannot be turned back.
class FakeProtector : public CredentialProtector {
public:
    explicit FakeProtector(std::string tag = "k1") : tag_(std::move(tag)) {}

    std::string protect(std::string_view plain) const override
    {
        return std::string(protected_prefix) + tag_ + ":" +
               base64_encode(std::string(plain.rbegin(), plain.rend()));
    }

    std::string unprotect(std::string_view value) const override
    {
        const std::string head = std::string(protected_prefix) + tag_ + ":";
        std::string bytes;
        if (!value.starts_with(head) || !base64_decode(value.substr(head.size()), bytes)) {
            throw CredentialError("Не удалось расшифровать сохранённые данные: ключ не подходит");
        }
        return std::string(bytes.rbegin(), bytes.rend());
    }

private:
    std::string tag_;
};

}  // namespace orvanta::testing
