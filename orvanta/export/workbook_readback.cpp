#include "orvanta/export/workbook_readback.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {
namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t saturated32 = 0xFFFFFFFF;

[[noreturn]] void broken(const std::string& what)
{
    throw std::runtime_error("Книга записана не полностью (" + what +
                             "): возможно, на диске или во временной папке нет места");
}

std::uint64_t little_endian(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

class Reader {
public:
    explicit Reader(const std::filesystem::path& file) : in_(file, std::ios::binary)
    {
        if (!in_) {
            broken("файл не открывается");
        }
        in_.seekg(0, std::ios::end);
        size_ = static_cast<std::uint64_t>(in_.tellg());
    }

    std::uint64_t size() const { return size_; }

    std::vector<unsigned char> read(std::uint64_t offset, std::uint64_t count)
    {
        if (offset > size_ || count > size_ - offset) {
            broken("данные за концом файла");
        }
        std::vector<unsigned char> bytes(count);
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
        if (!in_) {
            broken("ошибка чтения");
        }
        return bytes;
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

struct Entry {
    std::string name;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    std::uint64_t offset = 0;
};

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

Directory find_directory(Reader& reader)
{
    constexpr std::uint64_t end_size = 22;
    if (reader.size() < end_size) {
        broken("нет оглавления архива");
    }
    // The end record may be followed by a comment of up to 64 KiB.
    const std::uint64_t window = std::min<std::uint64_t>(reader.size(), end_size + 0xFFFF);
    const std::uint64_t window_start = reader.size() - window;
    const auto tail = reader.read(window_start, window);
    for (std::uint64_t at = window - end_size + 1; at-- > 0;) {
        const unsigned char* record = tail.data() + at;
        if (little_endian(record, 4) != end_signature) {
            continue;
        }
        Directory directory{little_endian(record + 16, 4), little_endian(record + 12, 4)};
        if (directory.offset == saturated32 && window_start + at >= 20) {
            const auto locator = reader.read(window_start + at - 20, 20);
            if (little_endian(locator.data(), 4) != zip64_locator_signature) {
                broken("нет записи ZIP64");
            }
            const auto end64 = reader.read(little_endian(locator.data() + 8, 8), 56);
            if (little_endian(end64.data(), 4) != zip64_end_signature) {
                broken("нет записи ZIP64");
            }
            directory = {little_endian(end64.data() + 48, 8), little_endian(end64.data() + 40, 8)};
        }
        return directory;
    }
    broken("нет оглавления архива");
}

// Sizes and offset saturated in the directory are in the ZIP64 extra field.
void apply_zip64(Entry& entry, const unsigned char* extra, std::size_t length)
{
    for (std::size_t at = 0; at + 4 <= length;) {
        const auto id = little_endian(extra + at, 2);
        const auto size = static_cast<std::size_t>(little_endian(extra + at + 2, 2));
        if (id == 1) {
            std::size_t field = at + 4;
            for (std::uint64_t* value : {&entry.uncompressed, &entry.compressed, &entry.offset}) {
                if (*value == saturated32 && field + 8 <= at + 4 + size) {
                    *value = little_endian(extra + field, 8);
                    field += 8;
                }
            }
        }
        at += 4 + size;
    }
}

std::vector<Entry> read_entries(Reader& reader)
{
    const Directory directory = find_directory(reader);
    const auto bytes = reader.read(directory.offset, directory.size);
    std::vector<Entry> entries;
    for (std::size_t at = 0; at + 46 <= bytes.size();) {
        const unsigned char* header = bytes.data() + at;
        if (little_endian(header, 4) != central_header_signature) {
            broken("оглавление архива испорчено");
        }
        const auto name_length = static_cast<std::size_t>(little_endian(header + 28, 2));
        const auto extra_length = static_cast<std::size_t>(little_endian(header + 30, 2));
        const auto comment_length = static_cast<std::size_t>(little_endian(header + 32, 2));
        if (at + 46 + name_length + extra_length > bytes.size()) {
            broken("оглавление архива испорчено");
        }
        Entry entry;
        entry.method = static_cast<std::uint16_t>(little_endian(header + 10, 2));
        entry.crc = static_cast<std::uint32_t>(little_endian(header + 16, 4));
        entry.compressed = little_endian(header + 20, 4);
        entry.uncompressed = little_endian(header + 24, 4);
        entry.offset = little_endian(header + 42, 4);
        entry.name.assign(reinterpret_cast<const char*>(header + 46), name_length);
        apply_zip64(entry, header + 46 + name_length, extra_length);
        entries.push_back(std::move(entry));
        at += 46 + name_length + extra_length + comment_length;
    }
    if (entries.empty()) {
        broken("архив пуст");
    }
    return entries;
}

// The first and the last bytes of a part, enough to see its root element.
struct Ends {
    static constexpr std::size_t tail_size = 256;
    std::string head;
    std::string tail;

    void add(const unsigned char* data, std::size_t count)
    {
        const std::string_view bytes(reinterpret_cast<const char*>(data), count);
        if (head.size() < 512) {
            head += bytes.substr(0, 512 - head.size());
        }
        if (count >= tail_size) {
            tail.assign(bytes.substr(count - tail_size));
        } else {
            tail += bytes;
            if (tail.size() > tail_size) {
                tail.erase(0, tail.size() - tail_size);
            }
        }
    }
};

Ends inflate_entry(Reader& reader, const Entry& entry)
{
    const auto local = reader.read(entry.offset, 30);
    if (little_endian(local.data(), 4) != local_header_signature) {
        broken(entry.name + ": нет заголовка");
    }
    std::uint64_t position = entry.offset + 30 + little_endian(local.data() + 26, 2) +
                             little_endian(local.data() + 28, 2);
    if (entry.method != 0 && entry.method != 8) {
        broken(entry.name + ": неизвестное сжатие");
    }

    z_stream stream{};
    if (entry.method == 8 && inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        broken(entry.name + ": zlib");
    }
    Ends ends;
    std::uint64_t produced = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::array<unsigned char, 65536> out{};
    std::uint64_t left = entry.compressed;
    int status = Z_OK;
    while (left > 0 && status != Z_STREAM_END) {
        std::vector<unsigned char> in =
            reader.read(position, std::min<std::uint64_t>(left, 1 << 20));
        position += in.size();
        left -= in.size();
        if (entry.method == 0) {
            crc = crc32(crc, in.data(), static_cast<uInt>(in.size()));
            ends.add(in.data(), in.size());
            produced += in.size();
            continue;
        }
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(in.size());
        while (stream.avail_in > 0 && status != Z_STREAM_END) {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) {
                inflateEnd(&stream);
                broken(entry.name + ": сжатые данные испорчены");
            }
            const std::size_t got = out.size() - stream.avail_out;
            crc = crc32(crc, out.data(), static_cast<uInt>(got));
            ends.add(out.data(), got);
            produced += got;
        }
    }
    if (entry.method == 8) {
        inflateEnd(&stream);
        if (status != Z_STREAM_END) {
            broken(entry.name + ": сжатые данные оборваны");
        }
    }
    if (produced != entry.uncompressed || crc != entry.crc) {
        broken(entry.name + ": размер или контрольная сумма не совпадают");
    }
    return ends;
}

std::string_view trimmed_end(std::string_view text)
{
    while (!text.empty() &&
           std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) {
        text.remove_suffix(1);
    }
    return text;
}

// A part is whole when it ends with the closing tag of its root element.
void check_xml_end(const Entry& entry, const Ends& ends)
{
    std::size_t at = 0;
    while ((at = ends.head.find('<', at)) != std::string::npos && at + 1 < ends.head.size() &&
           (ends.head[at + 1] == '?' || ends.head[at + 1] == '!')) {
        ++at;
    }
    if (at == std::string::npos) {
        broken(entry.name + ": нет корневого элемента");
    }
    const std::size_t name_end = ends.head.find_first_of(" \t\r\n/>", at + 1);
    const std::string root = ends.head.substr(at + 1, name_end - at - 1);
    const std::string_view tail = trimmed_end(ends.tail);
    const bool closed = tail.ends_with("</" + root + ">") ||
                        (tail.ends_with("/>") && ends.head.find('<', at + 1) == std::string::npos);
    if (!closed) {
        broken(entry.name + ": часть оборвана");
    }
}

}  // namespace

void verify_written_workbook(const std::filesystem::path& file)
{
    Reader reader(file);
    for (const Entry& entry : read_entries(reader)) {
        const Ends ends = inflate_entry(reader, entry);
        if (entry.name.ends_with(".xml") || entry.name.ends_with(".rels")) {
            check_xml_end(entry, ends);
        }
    }
}

}  // namespace orvanta
