/*
 * Drives KeyFileProtector against real folders: protect seals a secret under a key kept in a file,
 * unprotect opens it again, and whatever must be refused has to end in CredentialError. Fixture
 * tests start with libsodium ready and a key folder that does not exist yet, so the first protect
 * has to make it. Two helpers take a sealed text apart and put it together again, which lets a
 * test change single bytes while the encoding stays valid. The last test compares the default
 * folder with the password database.
 */
#include "core/platform/linux/key_file_protector.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/core_test_support.h"

namespace orvanta {
namespace {

using testing::mode_of;
using testing::names_in;
using testing::ScratchFolder;
using testing::write_file;

constexpr std::size_t nonce_size = crypto_secretbox_NONCEBYTES;
constexpr std::size_t tag_size = crypto_secretbox_MACBYTES;

// Drops the prefix and decodes the rest. Base64 turns four characters into at most three bytes, so
// a buffer as long as the text is large enough, and it is then cut to the decoded size. The value
// must start with the prefix, which is not checked here.
std::vector<unsigned char> sealed_bytes(const std::string& value)
{
    const std::string encoded = value.substr(protected_prefix.size());
    std::vector<unsigned char> bytes(encoded.size());
    std::size_t size = 0;
    EXPECT_EQ(sodium_base642bin(bytes.data(), bytes.size(), encoded.data(), encoded.size(), nullptr,
                                &size, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    bytes.resize(size);
    return bytes;
}

std::string protected_text(const std::vector<unsigned char>& bytes)
{
    std::string encoded(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL),
                        '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // sodium_base64_encoded_len counts the terminating zero, which must not become part of the
    // text.
    encoded.resize(encoded.size() - 1);
    return std::string(protected_prefix) + encoded;
}

class KeyFileProtectorTest : public ::testing::Test {
protected:
    // sodium_init returns 1 when the library is already initialised, as in later tests of the same
    // process, so only a negative result is a failure.
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }

    ScratchFolder scratch;
    std::filesystem::path key_folder = scratch / "config" / "orvanta";
};

TEST_F(KeyFileProtectorTest, TurnsBackWhatItProtected)
{
    const KeyFileProtector protector(key_folder);
    // The explicit length 12 keeps the zero byte and what follows it; without it the string would
    // end after "binary".
    const std::vector<std::string> secrets{
        "",
        "0123456789abcdef0123456789abcdef",
        "пароль с пробелами",
        std::string("binary\0zero\xff", 12),
        std::string(10000, 'q'),
    };
    for (const auto& secret : secrets) {
        SCOPED_TRACE(secret.substr(0, 40));
        const std::string value = protector.protect(secret);
        EXPECT_TRUE(CredentialProtector::is_protected(value));
        // An empty secret would be found at position 0 of any text, so a character that Base64
        // cannot contain is looked for instead.
        EXPECT_EQ(value.find(secret.empty() ? "\x01" : secret), std::string::npos);
        EXPECT_EQ(protector.unprotect(value), secret);
    }
}

TEST_F(KeyFileProtectorTest, EveryProtectionUsesAFreshNonce)
{
    const KeyFileProtector protector(key_folder);
    const std::string first = protector.protect("same");
    const std::string second = protector.protect("same");
    EXPECT_NE(first, second);
    const auto a = sealed_bytes(first);
    const auto b = sealed_bytes(second);
    // Nonce, tag and then as many encrypted bytes as the secret has: "same" adds 4.
    ASSERT_EQ(a.size(), nonce_size + tag_size + 4);
    EXPECT_FALSE(std::equal(a.begin(), a.begin() + nonce_size, b.begin()));
}

TEST_F(KeyFileProtectorTest, KeyIsMadeOnFirstUseOwnerOnlyAndKeptForLaterRuns)
{
    const KeyFileProtector first_run(key_folder);
    EXPECT_FALSE(std::filesystem::exists(key_folder)) << "made before it was needed";
    const std::string value = first_run.protect("hash");

    EXPECT_EQ(mode_of(key_folder), 0700u);
    EXPECT_EQ(mode_of(key_folder.parent_path()), 0700u);
    EXPECT_EQ(first_run.key_file(), key_folder / "credential.key");
    EXPECT_EQ(mode_of(first_run.key_file()), 0600u);
    EXPECT_EQ(std::filesystem::file_size(first_run.key_file()), crypto_secretbox_KEYBYTES);
    // The key must be the only entry, so a helper file left over from making it would fail here.
    EXPECT_EQ(names_in(key_folder), std::vector<std::string>{"credential.key"});

    // A second object stands in for a later run: it can open the value only with the key the first
    // one left on disk.
    const KeyFileProtector later_run(key_folder);
    EXPECT_EQ(later_run.unprotect(value), "hash");
}

TEST_F(KeyFileProtectorTest, AnotherKeyCannotTurnItBack)
{
    const KeyFileProtector mine(key_folder);
    const KeyFileProtector theirs(scratch / "other");
    const std::string value = mine.protect("secret");
    EXPECT_THROW(theirs.unprotect(value), CredentialError);
}

TEST_F(KeyFileProtectorTest, TamperedOrBrokenValuesAreRefused)
{
    const KeyFileProtector protector(key_folder);
    const std::string value = protector.protect("0123456789abcdef");
    const auto sealed = sealed_bytes(value);

    std::vector<std::pair<std::string, std::string>> broken;
    // One index in each region of the sealed bytes. Flipping a single bit and encoding again
    // leaves valid Base64 of the same length, so the refusal has to come from authentication.
    for (const auto& [name, index] : std::vector<std::pair<std::string, std::size_t>>{
             {"nonce", 3}, {"tag", nonce_size + 1}, {"payload", sealed.size() - 1}}) {
        auto changed = sealed;
        changed[index] ^= 0x01;
        broken.emplace_back(name + " changed", protected_text(changed));
    }
    broken.emplace_back("payload cut", protected_text({sealed.begin(), sealed.end() - 1}));
    broken.emplace_back("payload added", [&] {
        auto longer = sealed;
        longer.push_back(0);
        return protected_text(longer);
    }());
    // One byte less than nonce and tag together, which even an empty secret needs.
    broken.emplace_back(
        "shorter than nonce and tag",
        protected_text({sealed.begin(), sealed.begin() + nonce_size + tag_size - 1}));
    broken.emplace_back("text cut", value.substr(0, value.size() - 3));
    // The 16-character secret gives 24 + 16 + 16 = 56 sealed bytes, two more than a multiple of
    // three, so the text ends in one '='. A secret whose sealed size divides by three would have
    // no padding to remove.
    broken.emplace_back("padding missing", value.substr(0, value.find('=')));
    broken.emplace_back("not base64", std::string(protected_prefix) + "@@@@####");
    broken.emplace_back("space inside", value.substr(0, 10) + " " + value.substr(10));
    broken.emplace_back("nothing after prefix", std::string(protected_prefix));
    broken.emplace_back("no prefix", value.substr(protected_prefix.size()));
    broken.emplace_back("other version", "orvp2:" + value.substr(protected_prefix.size()));
    broken.emplace_back("plain", "0123456789abcdef");

    for (const auto& [name, text] : broken) {
        SCOPED_TRACE(name);
        EXPECT_THROW(protector.unprotect(text), CredentialError);
    }
    // The untouched value still opens, which shows that the refusals came from the changes.
    EXPECT_EQ(protector.unprotect(value), "0123456789abcdef");
}

TEST_F(KeyFileProtectorTest, KeyThatOthersCanReachIsRefused)
{
    {
        const KeyFileProtector maker(key_folder);
        maker.protect("make the key");
    }
    const auto key_file = key_folder / "credential.key";
    // Each mode leaves group or others at least one bit, be it read, write or only execute. A new
    // protector per pass has to look at the file again instead of using a key it loaded before the
    // change.
    for (const mode_t mode : {0640, 0604, 0660, 0602, 0611}) {
        SCOPED_TRACE(mode);
        ::chmod(key_file.c_str(), mode);
        const KeyFileProtector protector(key_folder);
        EXPECT_THROW(protector.protect("x"), CredentialError);
    }
    ::chmod(key_file.c_str(), 0600);
    // The key file is back at 0600, so the folder's mode alone must cause the refusal, even when
    // it grants others no more than passage, as 0711 does.
    for (const mode_t mode : {0750, 0705, 0711, 0755}) {
        SCOPED_TRACE(mode);
        ::chmod(key_folder.c_str(), mode);
        const KeyFileProtector protector(key_folder);
        EXPECT_THROW(protector.protect("x"), CredentialError);
    }
    ::chmod(key_folder.c_str(), 0700);
    const KeyFileProtector protector(key_folder);
    EXPECT_NO_THROW(protector.protect("x"));
}

TEST_F(KeyFileProtectorTest, StrangeKeyFilesAreRefusedAndLeftAlone)
{
    std::filesystem::create_directories(key_folder);
    ::chmod(key_folder.c_str(), 0700);
    const auto key_file = key_folder / "credential.key";

    // Folder and file get the right modes, which leaves the length as the only thing wrong.
    write_file(key_file, "too short");
    ::chmod(key_file.c_str(), 0600);
    EXPECT_THROW(KeyFileProtector(key_folder).protect("x"), CredentialError);
    // The file must not be replaced with a fresh key, since values sealed under the old one could
    // then no longer be opened.
    EXPECT_EQ(testing::read_file(key_file), "too short");

    std::filesystem::remove(key_file);
    const auto elsewhere = scratch / "elsewhere.key";
    // The target has the right size and mode, so the refusal is due to the symbolic link itself.
    write_file(elsewhere, std::string(crypto_secretbox_KEYBYTES, 'k'));
    ::chmod(elsewhere.c_str(), 0600);
    std::filesystem::create_symlink(elsewhere, key_file);
    EXPECT_THROW(KeyFileProtector(key_folder).protect("x"), CredentialError);

    // Removing a symbolic link deletes the link, not its target, and frees the name for a
    // directory.
    std::filesystem::remove(key_file);
    std::filesystem::create_directory(key_file);
    EXPECT_THROW(KeyFileProtector(key_folder).protect("x"), CredentialError);

    const auto file_as_folder = scratch / "not-a-folder";
    write_file(file_as_folder, "");
    EXPECT_THROW(KeyFileProtector(file_as_folder).protect("x"), CredentialError);
}

TEST_F(KeyFileProtectorTest, ProgramsStartingTogetherAgreeOnOneKey)
{
    constexpr int count = 8;
    std::vector<std::string> values(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            const KeyFileProtector protector(key_folder);
            // The vector has its full size before the threads start and each thread writes only
            // its own element, so no lock is needed.
            values[static_cast<std::size_t>(i)] = protector.protect("value " + std::to_string(i));
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // One reader holds one key, so it can open all eight values only if every thread sealed with
    // the same one.
    const KeyFileProtector reader(key_folder);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(reader.unprotect(values[static_cast<std::size_t>(i)]),
                  "value " + std::to_string(i));
    }
    EXPECT_EQ(names_in(key_folder), std::vector<std::string>{"credential.key"});
}

TEST_F(KeyFileProtectorTest, OneProtectorServesSeveralThreads)
{
    const KeyFileProtector protector(key_folder);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // The shared protector is unused until now, so the threads also compete over making the
        // key. They only count mismatches, and the total is checked once all have joined.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string secret = std::to_string(t) + ":" + std::to_string(i);
                if (protector.unprotect(protector.protect(secret)) != secret) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST(UserKeyFolder, ComesFromThePasswordDatabaseNotTheEnvironment)
{
    // HOME is copied into a string before setenv, which may invalidate the pointer that getenv
    // returned.
    const std::string saved_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::setenv("HOME", "/definitely/not/home", 1);
    const std::filesystem::path folder = KeyFileProtector::user_key_folder();
    ::setenv("HOME", saved_home.c_str(), 1);

    const struct passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(folder, std::filesystem::path(entry->pw_dir) / ".config" / "orvanta");
}

}  // namespace
}  // namespace orvanta
