// The sender's file names, MIME types and sizes decide how a document is
// stored; whatever they hold, the stored name is one plain component inside
// the download folder and the extension carries no separator.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "core/path_text.h"
#include "orvanta/rules/download_rules.h"

using namespace orvanta;

namespace {

// Takes both the extension read from a raw file name and the one the classifier picks. Empty
// passes, as does ".pdf"; "pdf" fails on its first character and ".a/b" on the slash.
void check_extension(const std::string& extension)
{
    fuzz::require(extension.empty() || extension.front() == '.', "an extension starts with a dot");
    for (const char c : extension) {
        // Without the cast, a platform with signed char would see the UTF-8 byte 0xD0 as -48 and
        // take it for a control character.
        fuzz::require(static_cast<unsigned char>(c) >= 0x20, "no control character");
        fuzz::require(std::string_view("<>:\"/\\|?*").find(c) == std::string_view::npos,
                      "no character that a file system refuses");
    }
}

// Works on the path text alone; no file is made. A name "a/b" moves the parent to
// downloads/channel_1/a, and an absolute name replaces the folder. The name ".." would pass both
// path checks, so the prefix check is what refuses it.
void check_stored_name(const std::string& name)
{
    const std::filesystem::path folder = "downloads/channel_1";
    const std::filesystem::path path = folder / path_from_text(name);
    fuzz::require(path.parent_path() == folder, "the stored file lies in the download folder");
    fuzz::require(path_text(path.filename()) == name, "the stored name is one component");
    fuzz::require(name.starts_with("msg_"), "the stored name starts with msg_");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The order of these reads is the input's layout: changing it gives kept inputs another
    // meaning. The date is read even when unused.
    fuzz::ByteReader input(data, size);
    const auto message_id = input.integral<std::int64_t>();
    const bool dated = input.flag();
    const auto date = input.integral<std::int64_t>();

    Document document;
    if (input.flag()) {
        document.size = input.integral<std::int64_t>();
    }
    document.mime_type = input.text(64);
    const int attributes = input.choice(7);
    for (int i = 0; i < attributes; ++i) {
        const auto kind = static_cast<DocumentAttribute::Kind>(input.choice(4));
        document.attributes.push_back({kind, input.text(256)});
    }
    // Takes all that is left, so it has to be the last read.
    const std::string file_name = input.rest();

    const std::string extension = file_name_extension(file_name);
    check_extension(extension);
    const DocumentKind kind = classify_document(document);
    check_extension(kind.extension);
    fuzz::require(kind.media_type == "document" || kind.media_type == "video" ||
                      kind.media_type == "audio" || kind.media_type == "image",
                  "a known media type");

    check_stored_name(
        stored_file_name(message_id, dated ? std::optional(date) : std::nullopt, kind.extension));
    check_stored_name(stored_file_name(message_id, std::nullopt, extension));
    return 0;
}
