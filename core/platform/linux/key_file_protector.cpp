#include "core/platform/linux/key_file_protector.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/path_text.h"

namespace orvanta {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view key_file_name = "credential.key";
// libsodium sets these sizes to 32, 24 and 16 bytes, so a sealed value is 40 bytes longer than its
// plain text before Base64.
constexpr std::size_t key_size = crypto_secretbox_KEYBYTES;
constexpr std::size_t nonce_size = crypto_secretbox_NONCEBYTES;
constexpr std::size_t tag_size = crypto_secretbox_MACBYTES;

[[noreturn]] void throw_credential_error(const std::string& what, int error)
{
    throw CredentialError(what + ": " + std::generic_category().message(error));
}

void start_sodium()
{
    // A repeated start returns 1 and passes; only a negative result is a failure.
    if (sodium_init() < 0) {
        throw CredentialError("не удалось запустить библиотеку libsodium");
    }
}

class FileCloser {
public:
    // Takes over fd, which must be open, since the destructor closes it without a test. Copies are
    // deleted because two would close it twice.
    explicit FileCloser(int fd) : fd_(fd) {}
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    ~FileCloser() { ::close(fd_); }

private:
    int fd_;
};

// Others must not reach the key: the entry must be this user's own and
// carry no permission for group or others.
void insist_owner_only(const fs::path& path, const struct stat& status, const char* kind,
                       const char* fix)
{
    if (status.st_uid != ::geteuid()) {
        throw CredentialError(std::string(kind) + " " + quoted(path) +
                              " принадлежит другому пользователю");
    }
    // One bit for group or others is enough to fail: 0600 passes, 0640 does not.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw CredentialError(std::string(kind) + " " + quoted(path) +
                              " доступен другим пользователям; оставьте доступ только владельцу (" +
                              fix + ")");
    }
}

// Creates missing folders owner-only, then checks the key folder itself.
void prepare_key_folder(const fs::path& folder)
{
    std::vector<fs::path> missing;
    for (fs::path path = folder; !path.empty(); path = path.parent_path()) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0) {
            break;
        }
        missing.push_back(path);
        if (path == path.parent_path()) {
            break;
        }
    }
    for (auto path = missing.rbegin(); path != missing.rend(); ++path) {
        if (::mkdir(path->c_str(), S_IRWXU) != 0 && errno != EEXIST) {
            const int error = errno;
            throw_credential_error("не удалось создать папку ключа " + quoted(*path), error);
        }
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        const int error = errno;
        throw_credential_error("не удалось открыть папку ключа " + quoted(folder), error);
    }
    if (!S_ISDIR(status.st_mode)) {
        throw CredentialError("папка ключа " + quoted(folder) + " не является папкой");
    }
    insist_owner_only(folder, status, "папка ключа", "chmod 700");
}

// Reads the key into out; false when the key file does not exist yet.
bool read_key_file(const fs::path& file, unsigned char* out)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return false;
        }
        const int error = errno;
        throw_credential_error("не удалось открыть файл ключа " + quoted(file), error);
    }
    const FileCloser closer(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        throw_credential_error("не удалось прочитать файл ключа " + quoted(file), error);
    }
    if (!S_ISREG(status.st_mode)) {
        throw CredentialError("файл ключа " + quoted(file) + " не является обычным файлом");
    }
    insist_owner_only(file, status, "файл ключа", "chmod 600");
    if (status.st_size != static_cast<off_t>(key_size)) {
        throw CredentialError("файл ключа " + quoted(file) + " повреждён: неверная длина");
    }
    std::size_t done = 0;
    while (done < key_size) {
        const ssize_t got = ::read(fd, out + done, key_size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            throw_credential_error("не удалось прочитать файл ключа " + quoted(file), error);
        }
        if (got == 0) {
            throw CredentialError("файл ключа " + quoted(file) + " повреждён: неверная длина");
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Publishes temporary as file unless file exists already; a process that
// lost the race keeps the winner's key.
void publish_key_file(const fs::path& temporary, const fs::path& file)
{
    if (::link(temporary.c_str(), file.c_str()) == 0 || errno == EEXIST) {
        return;
    }
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
        // File systems without hard links.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) ==
                0 ||
            errno == EEXIST) {
            return;
        }
    }
    const int error = errno;
    throw_credential_error("не удалось сохранить файл ключа " + quoted(file), error);
}

// Writes a fresh random key beside file, owner-only from the start.
void create_key_file(const fs::path& file)
{
    const fs::path temporary = temporary_path_beside(file);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int error = errno;
        throw_credential_error("не удалось создать файл ключа " + quoted(temporary), error);
    }
    struct Cleanup {
        const fs::path& path;
        ~Cleanup() { ::unlink(path.c_str()); }
    } const cleanup{temporary};
    {
        const FileCloser closer(fd);
        unsigned char fresh[key_size];
        randombytes_buf(fresh, key_size);
        const ssize_t written = ::write(fd, fresh, key_size);
        const int write_error = errno;
        sodium_memzero(fresh, key_size);
        if (written != static_cast<ssize_t>(key_size)) {
            throw_credential_error("не удалось записать файл ключа " + quoted(temporary),
                                   written < 0 ? write_error : EIO);
        }
        if (::fsync(fd) != 0) {
            const int error = errno;
            throw_credential_error("не удалось записать файл ключа " + quoted(temporary), error);
        }
    }
    publish_key_file(temporary, file);
}

// A decrypted secret, wiped when it goes.
struct WipedBytes {
    std::vector<unsigned char> bytes;
    // Runs on return and on exceptions. The vector must not grow once filled, as a reallocation
    // would leave an unwiped copy behind.
    ~WipedBytes() { sodium_memzero(bytes.data(), bytes.size()); }
};

}  // namespace

// The key in memory that libsodium keeps away from swap and guards with
// inaccessible pages; closed to reads between uses.
class KeyFileProtector::GuardedKey {
public:
    // sodium_malloc needs a started libsodium, which key() sees to first.
    GuardedKey() : bytes_(static_cast<unsigned char*>(sodium_malloc(key_size)))
    {
        if (bytes_ == nullptr) {
            throw CredentialError("не удалось выделить защищённую память для ключа");
        }
    }
    GuardedKey(const GuardedKey&) = delete;
    GuardedKey& operator=(const GuardedKey&) = delete;
    ~GuardedKey()
    {
        // The pages are normally closed by now, while wiping writes to them.
        sodium_mprotect_readwrite(bytes_);
        sodium_free(bytes_);  // wipes before freeing
    }

    // The caller must pair this with close on each way out, as key() does in its catch block too.
    unsigned char* open_for_writing()
    {
        sodium_mprotect_readwrite(bytes_);
        return bytes_;
    }
    void close() { sodium_mprotect_noaccess(bytes_); }

    // Runs use on the key, open for reading only meanwhile.
    template <typename Use>
    auto read(Use use)
    {
        struct Closer {
            GuardedKey& key;
            // Closes the pages whether use returns or throws. The result outlives that, so use
            // must not hand back a pointer into the key.
            ~Closer() { key.close(); }
        } const closer{*this};
        sodium_mprotect_readonly(bytes_);
        return use(static_cast<const unsigned char*>(bytes_));
    }

private:
    unsigned char* bytes_;
};

KeyFileProtector::KeyFileProtector(std::filesystem::path key_folder)
    : key_folder_(std::move(key_folder))
{
}

// Defined after GuardedKey, so the type is complete where key_ is destroyed.
KeyFileProtector::~KeyFileProtector() = default;

std::filesystem::path KeyFileProtector::key_file() const
{
    return key_folder_ / key_file_name;
}

std::filesystem::path KeyFileProtector::user_key_folder()
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0) {
            throw_credential_error("не удалось найти домашнюю папку пользователя", error);
        }
        if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
            throw CredentialError("не удалось найти домашнюю папку пользователя");
        }
        return fs::path(found->pw_dir) / ".config" / "orvanta";
    }
}

// The caller must hold mutex_. key_ is set only after a complete read, so a failed attempt leaves
// it empty and the next call starts over.
KeyFileProtector::GuardedKey& KeyFileProtector::key() const
{
    if (key_) {
        return *key_;
    }
    start_sodium();
    prepare_key_folder(key_folder_);
    auto key = std::make_unique<GuardedKey>();
    const fs::path file = key_file();
    unsigned char* bytes = key->open_for_writing();
    bool loaded = false;
    try {
        loaded = read_key_file(file, bytes);
        if (!loaded) {
            create_key_file(file);
            // Read back from the file instead of kept from creation: if another process published
            // first, its key is the one to use.
            loaded = read_key_file(file, bytes);
        }
    } catch (...) {
        key->close();
        throw;
    }
    key->close();
    // Reached when the file is missing again right after it was published.
    if (!loaded) {
        throw CredentialError("не удалось создать файл ключа " + quoted(file));
    }
    key_ = std::move(key);
    return *key_;
}

std::string KeyFileProtector::protect(std::string_view plain) const
{
    // A 5-byte secret takes 24 + 16 + 5 = 45 bytes here and 60 characters as Base64, after the
    // prefix.
    std::vector<unsigned char> sealed(nonce_size + tag_size + plain.size());
    {
        const std::lock_guard lock(mutex_);
        // A nonce must not repeat under one key, which 24 random bytes make practically certain.
        // It is no secret and is stored in front for unprotect.
        randombytes_buf(sealed.data(), nonce_size);
        key().read([&](const unsigned char* key_bytes) {
            return crypto_secretbox_easy(sealed.data() + nonce_size,
                                         reinterpret_cast<const unsigned char*>(plain.data()),
                                         plain.size(), sealed.data(), key_bytes);
        });
    }
    return std::string(protected_prefix) +
           base64_encode({reinterpret_cast<const char*>(sealed.data()), sealed.size()});
}

std::string KeyFileProtector::unprotect(std::string_view protected_value) const
{
    if (!is_protected(protected_value)) {
        throw CredentialError("значение не является защищённым");
    }
    std::string sealed_bytes;
    if (!base64_decode(protected_value.substr(protected_prefix.size()), sealed_bytes)) {
        throw CredentialError("защищённое значение повреждено");
    }
    const auto* sealed = reinterpret_cast<const unsigned char*>(sealed_bytes.data());
    // Checked before the subtraction below, which would wrap around on shorter input. Exactly 40
    // bytes is an empty secret.
    if (sealed_bytes.size() < nonce_size + tag_size) {
        throw CredentialError("защищённое значение повреждено: оно слишком короткое");
    }
    const std::size_t plain_size = sealed_bytes.size() - nonce_size - tag_size;
    // One spare byte keeps the buffer non-null for an empty secret.
    WipedBytes plain{std::vector<unsigned char>(plain_size + 1)};
    int opened = -1;
    {
        const std::lock_guard lock(mutex_);
        opened = key().read([&](const unsigned char* key_bytes) {
            return crypto_secretbox_open_easy(plain.bytes.data(), sealed + nonce_size,
                                              sealed_bytes.size() - nonce_size, sealed, key_bytes);
        });
    }
    // The tag is verified as part of opening, so a changed byte or a different key ends here and
    // not in garbled text.
    if (opened != 0) {
        throw CredentialError(
            "защищённое значение не удалось расшифровать: оно изменено или сделано другим "
            "пользователем либо на другом компьютере");
    }
    return std::string(plain.bytes.begin(),
                       plain.bytes.begin() + static_cast<std::ptrdiff_t>(plain_size));
}

namespace {

// Stands in when the user has no home folder: every use reports why.
class UnavailableProtector final : public CredentialProtector {
public:
    explicit UnavailableProtector(std::string reason) : reason_(std::move(reason)) {}
    std::string protect(std::string_view) const override { throw CredentialError(reason_); }
    std::string unprotect(std::string_view) const override { throw CredentialError(reason_); }

private:
    std::string reason_;
};

}  // namespace

std::unique_ptr<CredentialProtector> make_user_protector()
{
    // Only the search for the home folder can raise CredentialError here; the key is loaded on
    // first use. Putting the error off lets a program that protects nothing still start.
    try {
        return std::make_unique<KeyFileProtector>(KeyFileProtector::user_key_folder());
    } catch (const CredentialError& error) {
        return std::make_unique<UnavailableProtector>(error.what());
    }
}

}  // namespace orvanta
