// The request that carries the API hash to TDLib is wiped before its memory
// is let go, like the text made from it. This program replaces operator new
// and delete, so that every block this thread frees while a secret is
// watched is searched for it first; TDLib's own copies (inside td_send) are
// not ours to wipe and are not watched.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "core/td_client_fixture.h"
#include "core/td_json.h"

namespace {

// Each block starts with its size, so that a freed block is searched whole
// and no further.
constexpr std::size_t block_header = alignof(std::max_align_t);

thread_local const std::string* watched_secret = nullptr;
thread_local int blocks_freed_with_secret = 0;

void* allocate(std::size_t size)
{
    void* block = std::malloc(size + block_header);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = size;
    return static_cast<char*>(block) + block_header;
}

void release(void* pointer) noexcept
{
    if (pointer == nullptr) {
        return;
    }
    char* block = static_cast<char*>(pointer) - block_header;
    if (watched_secret != nullptr) {
        const std::string_view bytes(static_cast<const char*>(pointer),
                                     *reinterpret_cast<std::size_t*>(block));
        if (bytes.find(*watched_secret) != std::string_view::npos) {
            ++blocks_freed_with_secret;
        }
    }
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* pointer) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    release(pointer);
}

namespace orvanta {
namespace {

using nlohmann::json;

// Counts the blocks this thread frees holding the secret while it lives.
class SecretWatch {
public:
    explicit SecretWatch(const std::string& secret)
    {
        blocks_freed_with_secret = 0;
        watched_secret = &secret;
    }
    ~SecretWatch() { watched_secret = nullptr; }
    SecretWatch(const SecretWatch&) = delete;
    SecretWatch& operator=(const SecretWatch&) = delete;

    int freed_with_secret() const { return blocks_freed_with_secret; }
};

const TdJsonFunctions* library = nullptr;

// TDLib's td_send, with the watch set aside while TDLib has the text.
void send_unwatched(int client_id, const char* request)
{
    const std::string* secret = std::exchange(watched_secret, nullptr);
    library->send(client_id, request);
    watched_secret = secret;
}

using TdSecretRequestTest = testing::StandInClientTest;

TEST_F(TdSecretRequestTest, TheParametersRequestIsWipedBeforeItsMemoryIsLetGo)
{
    const std::string api_hash = "f00dfeedc0ffee00f00dfeedc0ffee00";
    {
        // The watch sees a copy that is let go as it was.
        SecretWatch watch(api_hash);
        {
            const std::string copy = api_hash + " ";
        }
        EXPECT_GE(watch.freed_with_secret(), 1);
    }

    prepare(json::object(), false);
    library = &td_json();
    TdJsonFunctions watched_library = *library;
    watched_library.send = &send_unwatched;
    TdClientOptions options = quick();
    options.library = &watched_library;
    TdClient client(options);
    TdParameters with_hash = parameters();
    with_hash.api_hash = api_hash;
    {
        SecretWatch watch(api_hash);
        EXPECT_EQ(client.start(with_hash).type(), "authorizationStateWaitPhoneNumber");
        EXPECT_EQ(watch.freed_with_secret(), 0);
    }
    client.close();
}

}  // namespace
}  // namespace orvanta
