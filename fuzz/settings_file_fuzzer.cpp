// settings.json as anyone may have left it: read_settings never fails in
// another way than "nothing", and what it reads survives a save unchanged,
// with the API hash never stored plain; its proxy member is a proxy or a
// ProxyError, never another failure.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/platform/linux/key_file_protector.h"
#include "core/proxy_setting.h"
#include "core/settings_file.h"
#include "fuzz/fuzz_support.h"
#include "support/scratch_folder.h"

using namespace orvanta;

namespace {

// The folder comes first because the other members take their paths from it. The raw input and the
// saved copy have separate files, so a save never overwrites what was read.
struct World {
    testing::ScratchFolder scratch{fuzz::scratch_parent()};
    KeyFileProtector protector{scratch.path() / "key"};
    std::filesystem::path file = scratch.path() / "settings.json";
    std::filesystem::path saved = scratch.path() / "saved.json";
};

// One instance serves every input of the run; both files are simply written anew.
World& world()
{
    static World instance;
    return instance;
}

// No proxy at all is a good answer. Ports 0 and 65536 fail the range check, and an exception other
// than ProxyError is left to escape.
void check_proxy(const Settings& settings)
{
    try {
        const std::optional<ProxySetting> proxy = proxy_from_settings(settings);
        if (proxy) {
            fuzz::require(!proxy->server.empty(), "a proxy names its server");
            fuzz::require(proxy->port >= 1 && proxy->port <= 65535, "a proxy's port is a port");
            fuzz::require(!proxy_connection_line(*proxy).empty(), "a proxy has its log line");
        }
    } catch (const ProxyError& refused) {
        fuzz::require(*refused.what() != '\0', "a refused proxy says why");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World& w = world();
    {
        // Closed at the end of the block, so that read_settings finds all the bytes on disk.
        std::ofstream out(w.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::optional<Settings> read = read_settings(w.file, w.protector);
    if (!read) {
        // Both readers have to agree: where read_settings gives nothing, load_settings falls back
        // to the defaults.
        fuzz::require(load_settings(w.file, w.protector) == default_settings(),
                      "an unreadable file loads as the defaults");
        return 0;
    }
    fuzz::require(read->is_object(), "settings are an object");
    check_proxy(*read);

    try {
        save_settings(w.saved, *read, w.protector);
    } catch (const std::runtime_error& error) {
        // Printed first because require aborts with its fixed message and the error's own text
        // would be lost.
        std::fprintf(stderr, "%s\n", error.what());
        fuzz::require(false, "what was read can be saved");
    }
    // Needs the protector that sealed the save, or the hash could not come back equal.
    const std::optional<Settings> again = read_settings(w.saved, w.protector);
    fuzz::require(again.has_value(), "a saved file reads back");
    fuzz::require(*again == *read, "a save keeps every member, its order and its value");

    std::ifstream in(w.saved, std::ios::binary);
    // Parses the file directly, since read_settings gives the hash back opened and would hide how
    // it is stored. With exceptions off, a broken file gives a discarded value, in which find
    // meets no member.
    const Settings stored = Settings::parse(in, nullptr, false);
    const auto hash = stored.find("api_hash");
    // A hash that is missing, empty or not a string is passed over; only text with something to
    // hide has to be sealed.
    if (hash != stored.end() && hash->is_string() && !hash->get<std::string>().empty()) {
        fuzz::require(CredentialProtector::is_protected(hash->get<std::string>()),
                      "the API hash is stored protected");
    }
    return 0;
}
