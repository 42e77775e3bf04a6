// The session text as it may arrive: truncated, tampered with, of another
// version, sealed under another key. Decoding fails only with
// DamagedSessionError, unsealing only with CredentialError, and what decodes
// encodes back to the same session.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "core/base64.h"
#include "core/platform/linux/key_file_protector.h"
#include "core/session_text.h"
#include "fuzz/fuzz_support.h"
#include "support/scratch_folder.h"

using namespace orvanta;

namespace {

// Members are built in this order and destroyed in reverse: the folder has to exist before the key
// and file paths are taken from it, and it outlives the protector.
struct World {
    testing::ScratchFolder scratch{fuzz::scratch_parent()};
    KeyFileProtector protector{scratch.path() / "key"};
    std::filesystem::path file = scratch.path() / "telegram_session.txt";
};

// Built on the first call and kept for the whole run, so inputs share one protector and one
// folder.
World& world()
{
    static World instance;
    return instance;
}

// A refusal ends the check quietly; an exception of another type leaves the function.
void check_decoding(std::string_view text)
{
    SessionData session;
    try {
        session = decode_session_text(text);
    } catch (const DamagedSessionError&) {
        return;
    }
    fuzz::require(!session.binlog.empty(), "a decoded session holds a database");
    // Outside the try, as text just encoded has no excuse to be refused. Sessions are compared,
    // not texts, so another spelling of the same session passes.
    const SessionData again = decode_session_text(encode_session_text(session));
    fuzz::require(again.tdlib == session.tdlib && again.test_dc == session.test_dc &&
                      again.api_id == session.api_id && again.marker == session.marker &&
                      again.binlog == session.binlog,
                  "a decoded session encodes back to itself");
}

void check_base64(std::string_view text)
{
    std::string bytes;
    if (!base64_decode(text, bytes)) {
        return;
    }
    std::string again;
    fuzz::require(base64_decode(base64_encode(bytes), again) && again == bytes,
                  "base64 turns back what it made");
    // Lengths are compared, not characters, since base64 has unused bits: QQ== and QR== both spell
    // the byte 0x41.
    fuzz::require(base64_encode(bytes).size() == text.size(), "base64 keeps the length");
}

void check_unsealing(World& w, std::string_view text)
{
    try {
        w.protector.unprotect(text);
    } catch (const CredentialError&) {
    }
    // Sealing has to take any bytes, empty ones too, so a CredentialError here is not caught.
    fuzz::require(w.protector.unprotect(w.protector.protect(text)) == text,
                  "a sealed text opens to itself");
}

void check_file(World& w, std::string_view bytes)
{
    {
        // The inner block closes the stream, so the bytes are flushed before the file is read;
        // trunc drops what a longer earlier input left.
        std::ofstream out(w.file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A failed require aborts instead of throwing, so these handlers cannot hide it. The two named
    // errors stand first, which keeps their messages out of the UTF-8 test.
    try {
        const std::string text = read_session_file(w.file, w.protector);
        check_decoding(text);
    } catch (const CredentialError&) {
    } catch (const DamagedSessionError&) {
    } catch (const std::runtime_error& error) {
        // Only the file's own failures: unreadable or not UTF-8.
        fuzz::require(std::string_view(error.what()).find("UTF-8") != std::string_view::npos,
                      "a readable file fails only for not being UTF-8");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    World& w = world();
    check_decoding(text);
    check_base64(text);
    check_unsealing(w, text);
    check_file(w, text);
    return 0;
}
