#include "orvanta/export/workbook_readback.h"

#include <unzip.h>

#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvanta {
namespace {

[[noreturn]] void broken(const std::string& what)
{
    throw std::runtime_error("Книга записана не полностью (" + what +
                             "): возможно, на диске или во временной папке нет места");
}

// minizip reads the archive through a stream opened here: its own file
// functions take a narrow name, which on Windows is not UTF-8, while a
// std::filesystem::path opens with any letters on every platform.
namespace stream_io {

std::ifstream& in(voidpf stream)
{
    return *static_cast<std::ifstream*>(stream);
}

voidpf ZCALLBACK open(voidpf opaque, const void*, int)
{
    return opaque;
}

uLong ZCALLBACK read(voidpf, voidpf stream, void* buffer, uLong size)
{
    std::ifstream& file = in(stream);
    file.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    const auto got = static_cast<uLong>(file.gcount());
    // A short read at the end leaves the stream usable for the next seek and
    // tell; only a failure of the device stays.
    if (!file.bad()) {
        file.clear();
    }
    return got;
}

uLong ZCALLBACK write(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK tell(voidpf, voidpf stream)
{
    return static_cast<ZPOS64_T>(in(stream).tellg());
}

long ZCALLBACK seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    const auto direction = origin == ZLIB_FILEFUNC_SEEK_SET   ? std::ios::beg
                           : origin == ZLIB_FILEFUNC_SEEK_CUR ? std::ios::cur
                                                              : std::ios::end;
    in(stream).clear();
    in(stream).seekg(static_cast<std::streamoff>(offset), direction);
    return in(stream) ? 0 : -1;
}

int ZCALLBACK close(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK error(voidpf, voidpf stream)
{
    return in(stream).bad() ? 1 : 0;
}

}  // namespace stream_io

struct ArchiveCloser {
    void operator()(unzFile archive) const { unzClose(archive); }
};
using Archive = std::unique_ptr<std::remove_pointer_t<unzFile>, ArchiveCloser>;

Archive open_archive(std::ifstream& in)
{
    zlib_filefunc64_def functions{
        stream_io::open, stream_io::read,  stream_io::write, stream_io::tell,
        stream_io::seek, stream_io::close, stream_io::error, &in};
    Archive archive(unzOpen2_64("", &functions));
    unz_global_info64 info{};
    if (!archive || unzGetGlobalInfo64(archive.get(), &info) != UNZ_OK) {
        broken("нет оглавления архива");
    }
    if (info.number_entry == 0) {
        broken("архив пуст");
    }
    return archive;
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

std::string current_name(unzFile archive, unz_file_info64& info)
{
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        broken("оглавление архива испорчено");
    }
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(archive, nullptr, name.data(), static_cast<uLong>(name.size() + 1),
                                nullptr, 0, nullptr, 0) != UNZ_OK) {
        broken("оглавление архива испорчено");
    }
    return name;
}

// Inflates the current part to its end. minizip compares the checksum when
// the part is closed, but only after all of its recorded size was read, so
// the size is checked here first.
Ends inflate_current(unzFile archive, const std::string& name, const unz_file_info64& info)
{
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
        broken(name + ": неизвестное сжатие");
    }
    if (unzOpenCurrentFile(archive) != UNZ_OK) {
        broken(name + ": нет заголовка");
    }
    Ends ends;
    ZPOS64_T produced = 0;
    std::array<unsigned char, 65536> out{};
    int got = 0;
    while ((got = unzReadCurrentFile(archive, out.data(), out.size())) > 0) {
        ends.add(out.data(), static_cast<std::size_t>(got));
        produced += static_cast<ZPOS64_T>(got);
    }
    if (got < 0) {
        broken(name + ": сжатые данные испорчены");
    }
    if (produced != info.uncompressed_size || unzCloseCurrentFile(archive) != UNZ_OK) {
        broken(name + ": размер или контрольная сумма не совпадают");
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
void check_xml_end(const std::string& name, const Ends& ends)
{
    std::size_t at = 0;
    while ((at = ends.head.find('<', at)) != std::string::npos && at + 1 < ends.head.size() &&
           (ends.head[at + 1] == '?' || ends.head[at + 1] == '!')) {
        ++at;
    }
    if (at == std::string::npos) {
        broken(name + ": нет корневого элемента");
    }
    const std::size_t name_end = ends.head.find_first_of(" \t\r\n/>", at + 1);
    const std::string root = ends.head.substr(at + 1, name_end - at - 1);
    const std::string_view tail = trimmed_end(ends.tail);
    const bool closed = tail.ends_with("</" + root + ">") ||
                        (tail.ends_with("/>") && ends.head.find('<', at + 1) == std::string::npos);
    if (!closed) {
        broken(name + ": часть оборвана");
    }
}

}  // namespace

void verify_written_workbook(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        broken("файл не открывается");
    }
    const Archive archive = open_archive(in);
    int status = unzGoToFirstFile(archive.get());
    for (; status == UNZ_OK; status = unzGoToNextFile(archive.get())) {
        unz_file_info64 info{};
        const std::string name = current_name(archive.get(), info);
        const Ends ends = inflate_current(archive.get(), name, info);
        if (name.ends_with(".xml") || name.ends_with(".rels")) {
            check_xml_end(name, ends);
        }
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) {
        broken("оглавление архива испорчено");
    }
}

}  // namespace orvanta
