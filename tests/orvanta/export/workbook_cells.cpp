#include "orvanta/export/workbook_cells.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "core/path_text.h"

namespace orvanta::testing {
namespace {

// minizip reads the zip from memory: the file is read once through the
// standard library, which takes any path on every platform.
struct MemoryZip {
    std::string bytes;
    // Never passes bytes.size(): reads are cut to what is left and seeks beyond the end are
    // refused. The unsigned subtraction in read_memory relies on that.
    ZPOS64_T at = 0;
};

// The opaque pointer is the reader's MemoryZip and serves as the stream itself, so the name is
// ignored and there is a single read position.
voidpf open_memory(voidpf opaque, const void*, int) { return opaque; }

uLong read_memory(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto& zip = *static_cast<MemoryZip*>(stream);
    // A read near the end comes back short: with 10 bytes, at = 8 and size = 4, it copies 2 and
    // leaves at = 10.
    const auto count = static_cast<uLong>(std::min<ZPOS64_T>(size, zip.bytes.size() - zip.at));
    std::memcpy(buffer, zip.bytes.data() + zip.at, count);
    zip.at += count;
    return count;
}

// The archive is only read, so a write reports zero bytes written.
uLong write_memory(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T tell_memory(voidpf, voidpf stream) { return static_cast<MemoryZip*>(stream)->at; }

long seek_memory(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto& zip = *static_cast<MemoryZip*>(stream);
    ZPOS64_T base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
        base = zip.at;
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
        base = zip.bytes.size();
    }
    // Seeking to exactly the end is allowed; past it the call fails and leaves the position where
    // it was.
    if (base + offset > zip.bytes.size()) {
        return -1;
    }
    zip.at = base + offset;
    return 0;
}

// Nothing to release, as the bytes belong to ZipReader.
int close_memory(voidpf, voidpf) { return 0; }
int error_memory(voidpf, voidpf) { return 0; }

class ZipReader {
public:
    explicit ZipReader(const std::filesystem::path& file) : name_(path_text(file))
    {
        std::ifstream in(file, std::ios::binary);
        memory_.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that can't be opened has failbit set without eofbit and stops here. An empty file
        // passes on and is refused by unzOpen2_64.
        if (!in.good() && !in.eof()) {
            throw std::runtime_error("cannot read " + name_);
        }
        // The order is fixed by minizip's struct. The table may be a local because minizip copies
        // it, but memory_ is used through its pointer until unzClose.
        zlib_filefunc64_def functions{open_memory,  read_memory,  write_memory, tell_memory,
                                      seek_memory,  close_memory, error_memory, &memory_};
        zip_ = unzOpen2_64(name_.c_str(), &functions);
        if (zip_ == nullptr) {
            throw std::runtime_error("not a zip: " + name_);
        }
    }
    // A copy would close the same handle twice and leave minizip pointing at the memory of the
    // other object.
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    ~ZipReader() { unzClose(zip_); }

    // The part inflated, its checksum checked.
    std::string part(const std::string& name)
    {
        if (unzLocateFile(zip_, name.c_str(), 1) != UNZ_OK) {
            throw std::runtime_error("no part " + name + " in " + name_);
        }
        return current_part(name);
    }

    std::map<std::string, std::string> parts()
    {
        std::map<std::string, std::string> all;
        for (int at = unzGoToFirstFile(zip_); at == UNZ_OK; at = unzGoToNextFile(zip_)) {
            char name[512];
            if (unzGetCurrentFileInfo64(zip_, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) !=
                UNZ_OK) {
                throw std::runtime_error("unreadable directory of " + name_);
            }
            all[name] = current_part(name);
        }
        return all;
    }

private:
    std::string current_part(const std::string& name)
    {
        if (unzOpenCurrentFile(zip_) != UNZ_OK) {
            throw std::runtime_error("no part " + name + " in " + name_);
        }
        std::string bytes;
        char buffer[65536];
        int got = 0;
        while ((got = unzReadCurrentFile(zip_, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        if (unzCloseCurrentFile(zip_) != UNZ_OK || got < 0) {
            throw std::runtime_error("damaged part " + name + " in " + name_);
        }
        return bytes;
    }

    std::string name_;
    MemoryZip memory_;
    unzFile zip_ = nullptr;
};

std::string unescaped(std::string_view text)
{
    // One pass from left to right, so output is never unescaped again: "&amp;lt;" gives "&lt;",
    // not "<". Entities outside this list stay as written.
    static const std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, character] : entities) {
            if (text.substr(i, entity.size()) == entity) {
                out += character;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += text[i++];
        }
    }
    return out;
}

std::string attribute(std::string_view tag, std::string_view name)
{
    // The leading space makes the name match whole: looking for "r" won't stop inside a longer
    // name that ends in r. A missing attribute and an empty one both give an empty string.
    std::string key = " ";
    key += name;
    key += "=\"";
    const auto start = tag.find(key);
    if (start == std::string_view::npos) {
        return {};
    }
    const auto value = start + key.size();
    return unescaped(tag.substr(value, tag.find('"', value) - value));
}

// The text between <name ...> and </name> inside element, or nothing.
std::optional<std::string_view> inner(std::string_view element, std::string_view name)
{
    std::string open = "<";
    open += name;
    std::string close = "</";
    close += name;
    close += '>';
    for (auto at = element.find(open); at != std::string_view::npos;
         at = element.find(open, at + 1)) {
        // Checks that the name ends here, so a search for "t" passes over "<title>". The returned
        // view points into element and is valid only as long as its text.
        const char after = element[at + open.size()];
        if (after == '>' || after == ' ') {
            const auto begin = element.find('>', at) + 1;
            return element.substr(begin, element.find(close, begin) - begin);
        }
    }
    return std::nullopt;
}

WorkbookCell parse_cell(std::string_view element)
{
    // The tag is cut before its '>', so a cell without content, such as <c r="A1" s="2"/>, ends in
    // "/" and returns early with an empty value.
    const std::string_view tag = element.substr(0, element.find('>'));
    std::string type = attribute(tag, "t");
    // A number cell may leave out the t attribute, so a missing type is recorded as "n".
    WorkbookCell cell{attribute(tag, "r"), type.empty() ? std::string(1, 'n') : std::move(type),
                      attribute(tag, "s"), {}};
    if (tag.ends_with("/")) {
        return cell;
    }
    if (cell.type == "inlineStr") {
        const auto text = inner(element, "is");
        cell.value = text ? unescaped(inner(*text, "t").value_or("")) : "";
    } else {
        cell.value = unescaped(inner(element, "v").value_or(""));
    }
    return cell;
}

}  // namespace

WorkbookCells read_workbook_cells(const std::filesystem::path& file)
{
    ZipReader zip(file);
    WorkbookCells result;
    const std::string workbook = zip.part("xl/workbook.xml");
    // The space after the name keeps "<sheets>" from matching; "<c " below likewise passes over
    // "<cols>" and "<col ".
    for (auto at = workbook.find("<sheet "); at != std::string::npos;
         at = workbook.find("<sheet ", at + 1)) {
        result.sheet_names.push_back(
            attribute(std::string_view(workbook).substr(at, workbook.find('>', at) - at), "name"));
    }
    const std::string sheet = zip.part("xl/worksheets/sheet1.xml");
    for (auto at = sheet.find("<c "); at != std::string::npos; at = sheet.find("<c ", at + 1)) {
        const auto tag_end = sheet.find('>', at);
        // A self-closed cell ends at its '>'; any other ends after the four characters of "</c>".
        // For <c r="A1"/> at offset 0, tag_end is 10 and the element is 11 characters long.
        const auto end = sheet[tag_end - 1] == '/' ? tag_end + 1 : sheet.find("</c>", at) + 4;
        result.cells.push_back(parse_cell(std::string_view(sheet).substr(at, end - at)));
    }
    return result;
}

std::map<std::string, std::string> read_workbook_parts(const std::filesystem::path& file)
{
    return ZipReader(file).parts();
}

}  // namespace orvanta::testing
