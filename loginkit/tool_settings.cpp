#include "loginkit/tool_settings.h"

#include <fstream>
#include <iterator>
#include <string>

namespace loginkit {

namespace {

// The desktop program falls back to its defaults silently in the same cases;
// the tool must know that it did, to send the user there first.
bool is_loadable(const std::filesystem::path& file)
try {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    if (stream.bad() || bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        return false;
    }
    // The parser refuses empty text and bytes that are not UTF-8.
    const auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    return !parsed.is_discarded() && parsed.is_object();
} catch (const std::exception&) {
    return false;  // e.g. a folder in the file's place: the stream throws on reading it
}

}  // namespace

std::optional<orvanta::Settings> read_tool_settings(const std::filesystem::path& file,
                                                    const orvanta::CredentialProtector& protector)
{
    if (!is_loadable(file)) {
        return std::nullopt;
    }
    return orvanta::load_settings(file, protector);
}

}  // namespace loginkit
