// Credential protection on Windows: DPAPI of the current user with the
// program's own entropy, the settings file and the session file over it, and
// the CNG digest that the session text relies on.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/platform/windows/dpapi_protector.h"
#include "core/session_digest.h"
#include "core/session_text.h"
#include "core/settings_file.h"
#include "windows/windows_test_support.h"

namespace orvanta {
namespace {

using windows_testing::read_bytes;
using windows_testing::ScratchFolder;
using windows_testing::write_bytes;

const std::string api_hash = "0123456789abcdef0123456789abcdef";

std::vector<std::string> sample_secrets()
{
    return {"",
            "a",
            api_hash,
            "пароль с пробелами и ёжиком",
            std::string("\0binary\xff\x80\0", 10),
            std::string(100000, 'x')};
}

// The protected value's DPAPI bytes with one byte changed, as base64 again.
std::string with_byte_flipped(const std::string& value, std::size_t from_end)
{
    std::string sealed;
    EXPECT_TRUE(base64_decode(value.substr(protected_prefix.size()), sealed));
    sealed[sealed.size() - 1 - from_end] ^= 0x01;
    return std::string(protected_prefix) + base64_encode(sealed);
}

std::string with_bytes_cut(const std::string& value, std::size_t count)
{
    std::string sealed;
    EXPECT_TRUE(base64_decode(value.substr(protected_prefix.size()), sealed));
    sealed.resize(sealed.size() - count);
    return std::string(protected_prefix) + base64_encode(sealed);
}

TEST(DpapiProtector, EveryValueRoundTripsAndNeverShowsInItsProtectedForm)
{
    const DpapiProtector protector;
    std::set<std::string> protected_forms;
    for (const std::string& secret : sample_secrets()) {
        const std::string value = protector.protect(secret);
        EXPECT_TRUE(CredentialProtector::is_protected(value));
        if (secret.size() > 3) {
            EXPECT_EQ(value.find(secret), std::string::npos);
            EXPECT_EQ(value.find(base64_encode(secret)), std::string::npos);
        }
        EXPECT_EQ(protector.unprotect(value), secret) << secret.size();
        // Base64 alone after the prefix: the value is one line of text in a file.
        EXPECT_EQ(value.find_first_of("\r\n \t\""), std::string::npos);
        protected_forms.insert(value);
    }
    // DPAPI salts every value: the same secret twice gives two forms.
    protected_forms.insert(protector.protect(api_hash));
    EXPECT_EQ(protected_forms.size(), sample_secrets().size() + 1);
}

TEST(DpapiProtector, DefaultEntropyIsTheProgramsOwn)
{
    const std::string value = DpapiProtector().protect(api_hash);
    EXPECT_EQ(DpapiProtector(std::string(dpapi_entropy)).unprotect(value), api_hash);
    EXPECT_EQ(make_user_protector()->unprotect(value), api_hash);
    EXPECT_EQ(DpapiProtector().unprotect(make_user_protector()->protect(api_hash)), api_hash);
}

// Another program of the same user (other entropy) stands for every value
// DPAPI refuses to turn back: one of another user or another machine fails
// in the same call, CryptUnprotectData.
TEST(DpapiProtector, ValuesOfOtherEntropyOrDamagedOnesAreRefused)
{
    const DpapiProtector protector;
    const std::string value = protector.protect(api_hash);
    const std::vector<std::pair<std::string, std::string>> refused{
        {"other entropy", DpapiProtector("another program").protect(api_hash)},
        {"no entropy", DpapiProtector("").protect(api_hash)},
        {"last byte changed", with_byte_flipped(value, 0)},
        {"byte of the signature changed", with_byte_flipped(value, 20)},
        {"last byte cut", with_bytes_cut(value, 1)},
        {"half cut", with_bytes_cut(value, value.size() / 3)},
        {"base64 damaged", value.substr(0, value.size() - 2) + "!!"},
        {"base64 with a stray line break", value.substr(0, 20) + "\n" + value.substr(20)},
        {"prefix alone", std::string(protected_prefix)},
        {"plain text", api_hash},
    };
    for (const auto& [name, damaged] : refused) {
        EXPECT_THROW(protector.unprotect(damaged), CredentialError) << name;
    }
    // The other program turns back its own values only.
    EXPECT_THROW(DpapiProtector("another program").unprotect(value), CredentialError);
}

class SettingsWithDpapi : public ::testing::Test {
protected:
    std::filesystem::path file() const { return scratch / "settings.json"; }

    Settings settings_with_hash(const std::string& hash) const
    {
        Settings settings = default_settings();
        settings["api_id"] = "12345";
        settings["api_hash"] = hash;
        settings["max_file_size_mb"] = "7,5 МБ";
        return settings;
    }

    // The file as it would be with api_hash stored as given.
    void write_with_stored_hash(const std::string& stored)
    {
        write_bytes(file(), format_settings(settings_with_hash(stored), "\r\n"));
    }

    ScratchFolder scratch;
    DpapiProtector protector;
};

TEST_F(SettingsWithDpapi, HashIsStoredProtectedAndReadBackPlain)
{
    save_settings(file(), settings_with_hash(api_hash), protector);
    const std::string bytes = read_bytes(file());
    EXPECT_EQ(bytes.find(api_hash), std::string::npos);
    const Settings stored = Settings::parse(bytes);
    EXPECT_TRUE(CredentialProtector::is_protected(stored["api_hash"].get<std::string>()));

    EXPECT_EQ(load_settings(file(), protector), settings_with_hash(api_hash));
}

TEST_F(SettingsWithDpapi, HashOfAnotherUserOrDamagedReadsEmptyAndTheRestStays)
{
    const std::string value = protector.protect(api_hash);
    for (const std::string& stored : {DpapiProtector("another program").protect(api_hash),
                                      with_byte_flipped(value, 0), with_bytes_cut(value, 5)}) {
        write_with_stored_hash(stored);
        EXPECT_EQ(load_settings(file(), protector), settings_with_hash("")) << stored;
    }
}

TEST(SessionFileWithDpapi, SessionTextRoundTripsAndAnotherUsersIsRefused)
{
    ScratchFolder scratch;
    const auto file = scratch / "telegram_session.txt";
    const DpapiProtector protector;
    const std::string session = "orvs1:" + std::string(3000, 'Q');
    write_session_file(file, session, protector);
    EXPECT_EQ(read_bytes(file).find("QQQQ"), std::string::npos);
    EXPECT_EQ(read_session_file(file, protector), session);

    write_session_file(file, session, DpapiProtector("another program"));
    EXPECT_THROW(read_session_file(file, protector), CredentialError);
}

// A session text written on Linux carries a SHA-256 that Windows must agree with.
TEST(SessionDigest, Sha256MatchesTheStandardVectors)
{
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(SessionDigest, RandomHexIsFreshLowerCaseHex)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string hex = random_hex(16);
        EXPECT_EQ(hex.size(), 32u);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
        seen.insert(hex);
    }
    EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace orvanta
