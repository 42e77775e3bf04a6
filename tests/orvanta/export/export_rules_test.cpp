// Rules of the export that need neither a workbook nor a download: cell
// texts, file names, the extension and media-type rules, the byte limit and
// the row values.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <stdexcept>

#include "orvanta/export/cell_text.h"
#include "orvanta/rules/download_rules.h"
#include "orvanta/export/byte_limit.h"
#include "orvanta/rules/civil_time.h"
#include "orvanta/export/member_rows.h"
#include "orvanta/export/message_rows.h"
#include "orvanta/export/workbook.h"
#include "orvanta/rules/workbook_file_name.h"
#include "orvanta/export/hostile_file_names.h"

namespace orvanta {
namespace {

using namespace std::string_literals;

// UTF-8 bytes of U+FFFD, the replacement character. Being a std::string rather than a literal, it
// lets the expected texts below be joined with plus.
const std::string fffd = "\xEF\xBF\xBD";

// Counts a code point above 0xFFFF as two units, because UTF-16 writes it as a surrogate pair. The
// loop has no step of its own: next_code_point must move pos forward, or the loop would never end.
std::size_t utf16_length(const std::string& text)
{
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        units += next_code_point(text, pos) > 0xFFFF ? 2 : 1;
    }
    return units;
}

// --- cell texts

struct CellTextCase {
    std::string name;
    std::string input;
    std::string expected;
};

TEST(CellText, RepairsWhatACellCannotCarryAndKeepsTheRest)
{
    // Several literals are split because a hex escape swallows all the hex digits after it:
    // written in one piece, \x01 followed by b would become a single escape. The s suffix keeps
    // the NUL case three characters long, where a plain literal would stop at the NUL. E2 82 is a
    // valid start of a character and so gives one replacement, while in ED A0 80 the second byte
    // can't follow the first, so each byte gets its own.
    const std::vector<CellTextCase> cases{
        {"plain", "Привет, мир 😀", "Привет, мир 😀"},
        {"control characters stay",
         "a\x01"
         "b\tc\r\nd\x1f"
         "e\x7f",
         "a\x01"
         "b\tc\r\nd\x1f"
         "e\x7f"},
        {"formula-looking text stays", "=1+2", "=1+2"},
        {"a real U+FFFD stays", "x" + fffd, "x" + fffd},
        {"stray byte",
         "a\xFF"
         "b",
         "a" + fffd + "b"},
        {"cut two-byte sequence at the end", "a\xD0", "a" + fffd},
        {"cut three-byte sequence is one character",
         "\xE2\x82"
         "x",
         fffd + "x"},
        {"surrogate half", "\xED\xA0\x80", fffd + fffd + fffd},
        {"overlong slash", "\xC0\xAF", fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"NUL", "a\0b"s, "a" + fffd + "b"},
        {"non-characters XML refuses",
         "\xEF\xBF\xBE"
         "a\xEF\xBF\xBF",
         fffd + "a" + fffd},
        {"escape-looking text keeps its underscore", "_x0041_ and _x00e9_",
         "_x005F_x0041_ and _x005F_x00e9_"},
        {"not an escape", "_x00G1_ _x123_ x0041_", "_x00G1_ _x123_ x0041_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_cell_text(c.input), c.expected) << c.name;
        // Holds the predicate to the same table: it must be true exactly when to_cell_text leaves
        // the input as it is. For "_x0041_" it is false, although each of its characters is legal,
        // because the underscore gets escaped.
        EXPECT_EQ(is_plain_cell_text(c.input), c.input == c.expected) << c.name;
    }
}

// The counts follow the same splitting as the repair: a cut E2 82 is one character, but the three
// bytes of an encoded surrogate are three. A NUL counts as one as well.
TEST(CellText, CodePointsCountEachBrokenSequenceOnce)
{
    const struct {
        std::string text;
        std::size_t count;
    } cases[] = {{"", 0},
                 {"abc", 3},
                 {"Привет, мир 😀", 13},
                 {"a\xFF"
                  "b",
                  3},
                 {"\xE2\x82"
                  "x",
                  2},
                 {"\xED\xA0\x80", 3},
                 {"\xF4\x90\x80\x80", 4},
                 {"ж\xD0", 2},
                 {"a\0b"s, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(code_point_count(c.text), c.count) << c.text;
    }
}

TEST(CellText, TextUpToTheLimitIsKeptWhole)
{
    const std::string full(max_cell_chars, 'a');
    EXPECT_EQ(to_cell_text(full), full);
    // The last letter takes two bytes, so this text has one byte more than max_cell_chars but
    // exactly that many characters. A limit measured in bytes would cut it.
    const std::string cyrillic = std::string(max_cell_chars - 1, 'a') + "ж";
    EXPECT_EQ(to_cell_text(cyrillic), cyrillic);
}

TEST(CellText, LongTextIsCutWithAMarkerGivingItsLength)
{
    const std::string text(40000, 'a');
    const std::string cell = to_cell_text(text);
    // The number is the length of the whole input, not of the part that was kept.
    const std::string marker = "… [текст обрезан, всего символов: 40000]";
    ASSERT_GE(cell.size(), marker.size());
    EXPECT_EQ(cell.substr(cell.size() - marker.size()), marker);
    // The marker counts towards the limit, so the kept text is shortened to make room for it.
    // Sizes in bytes would not show this, since the marker has multi-byte letters.
    EXPECT_EQ(code_point_count(cell), max_cell_chars);
    // The first byte that is not an a must be where the marker starts, so nothing else stands
    // between the kept text and the marker.
    EXPECT_EQ(cell.find_first_not_of('a'), cell.size() - marker.size());

    // The shortest text that has to be cut: 32767 + 1 = 32768 characters.
    const std::string one_over(max_cell_chars + 1, 'b');
    EXPECT_NE(to_cell_text(one_over).find("всего символов: 32768]"), std::string::npos);
}

TEST(CellText, CutCountsWhatSpreadsheetsCountAndNeverSplitsACharacter)
{
    // 20000 emoji are 40000 UTF-16 units.
    std::string emoji;
    for (int i = 0; i < 20000; ++i) {
        emoji += "😀";
    }
    const std::string cell = to_cell_text(emoji);
    // An upper bound rather than equality, because each emoji takes two units and one unit may be
    // left over before the marker.
    EXPECT_LE(utf16_length(cell), max_cell_chars);
    // Keeps the cut from passing by dropping far more than it has to: fewer than 100 units may
    // stay unused.
    EXPECT_GT(utf16_length(cell), max_cell_chars - 100);
    // A character cut in half would leave a broken sequence, which would make the cell text not
    // plain.
    EXPECT_TRUE(is_plain_cell_text(cell));
    // The marker counts characters, so it says 20000 here although the limit is measured in UTF-16
    // units.
    EXPECT_NE(cell.find("всего символов: 20000]"), std::string::npos);

    // Escaped underscores make the writer's text longer than the cell's.
    std::string escapes;
    for (int i = 0; i < 4000; ++i) {
        escapes += "_x0041_";
    }
    // The input has 4000 * 7 = 28000 characters, which is below the limit, yet each "_x0041_"
    // grows to the 13 characters of "_x005F_x0041_", 52000 in all. So the limit has to be applied
    // to the escaped text, while the marker still reports the unescaped length.
    const std::string escaped = to_cell_text(escapes);
    EXPECT_LE(code_point_count(escaped), max_cell_chars);
    EXPECT_NE(escaped.find("всего символов: 28000]"), std::string::npos);
    // The text before the marker must be a whole number of 13-byte escaped groups. A cut inside
    // one would leave a remainder and could change what the cell shows.
    const std::string body = escaped.substr(0, escaped.find("…"));
    EXPECT_EQ(body.size() % std::string("_x005F_x0041_").size(), 0u) << "an escape was split";
}

// --- workbook file names

CivilTime fixed_time()
{
    // Year, month, day, hour, minute, second. The single-digit fields make missing zero padding
    // visible: the expected stamp is 20240131_090507.
    return {2024, 1, 31, 9, 5, 7};
}

TEST(ExcelFilename, ChannelIdZeroOrAbsentLeavesItOut)
{
    int readings = 0;
    const LocalClock clock = [&] {
        ++readings;
        return fixed_time();
    };
    EXPECT_EQ(excel_filename("users", 42, clock), "users_channel_42_20240131_090507.xlsx");
    EXPECT_EQ(excel_filename("messages", 1234567890, clock),
              "messages_channel_1234567890_20240131_090507.xlsx");
    // Zero is treated like an absent id, whereas the negative id further down is kept with its
    // sign.
    EXPECT_EQ(excel_filename("users", 0, clock), "users_20240131_090507.xlsx");
    EXPECT_EQ(excel_filename("users", std::nullopt, clock), "users_20240131_090507.xlsx");
    EXPECT_EQ(excel_filename("users", -1001234, clock),
              "users_channel_-1001234_20240131_090507.xlsx");
    // Five calls, five readings: each name takes its date and time from one reading, so the two
    // can't come from different moments.
    EXPECT_EQ(readings, 5);
}

TEST(ExcelFilename, EachCallReadsTheClockAnew)
{
    CivilTime now = fixed_time();
    // The clock captures now by reference, so the change to now.second below reaches the next
    // call.
    const LocalClock clock = [&] { return now; };
    const std::string first = excel_filename("users", 42, clock);
    now.second = 8;
    EXPECT_NE(excel_filename("users", 42, clock), first);
    EXPECT_EQ(excel_filename("users", 42, clock), "users_channel_42_20240131_090508.xlsx");
}

TEST(ExcelFilename, TheRealClockGivesALocalStamp)
{
    const std::string name = excel_filename("users", 42);
    // The real time can't be known beforehand, so only the shape of the name is checked. The
    // seconds may start with 6 to allow for a leap second.
    EXPECT_TRUE(std::regex_match(
        name, std::regex(R"(users_channel_42_20\d{6}_[0-2]\d[0-5]\d[0-6]\d\.xlsx)")))
        << name;
}

TEST(TimeStamp, UtcDatesFromUnixSeconds)
{
    // The second value is the last second of 29 February in a leap year. The value -1 has to step
    // back into the previous day; a division that rounds towards zero would leave it on 1 January
    // 1970.
    EXPECT_EQ(time_stamp(utc_time(1709413629)), "20240302_210709");
    EXPECT_EQ(time_stamp(utc_time(1709251199)), "20240229_235959");
    EXPECT_EQ(time_stamp(utc_time(0)), "19700101_000000");
    EXPECT_EQ(time_stamp(utc_time(-1)), "19691231_235959");
}

TEST(TimeStamp, DatesBeyondTheCalendarAreHeldAtItsEnds)
{
    // 253402300799 and -62135596800 are themselves the last and first seconds of the range. The
    // int64 extremes lie far beyond them and must give the same stamps instead of overflowing.
    EXPECT_EQ(time_stamp(utc_time(253402300799)), "99991231_235959");
    EXPECT_EQ(time_stamp(utc_time(std::numeric_limits<std::int64_t>::max())), "99991231_235959");
    EXPECT_EQ(time_stamp(utc_time(-62135596800)), "00010101_000000");
    EXPECT_EQ(time_stamp(utc_time(std::numeric_limits<std::int64_t>::min())), "00010101_000000");
}

// --- download names

TEST(FileNameExtension, LastComponentOnlyWithRefusedCharactersDropped)
{
    // Both slash and backslash end a component on any platform, so a dot in a folder name never
    // counts. Leading dots start no extension ("..x" gives none), but a trailing dot is one by
    // itself. Refused characters are removed and what follows them is kept, so "report.pdf:x"
    // gives ".pdfx" rather than ".pdf". The case of the letters is kept.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"report.pdf", ".pdf"},
        {"archive.tar.gz", ".gz"},
        {"README", ""},
        {".profile", ""},
        {"..x", ""},
        {".", ""},
        {"", ""},
        {"x.", "."},
        {"отчёт.ПДФ", ".ПДФ"},
        {"dir.d/README", ""},
        {"dir.d\\README", ""},
        {"../../x", ""},
        {"../../x.sh", ".sh"},
        {"a\\b.exe", ".exe"},
        {"..\\..\\evil.bat", ".bat"},
        {"report.pdf:x", ".pdfx"},
        {"x.<p>d|f?*\"", ".pdf"},
        {"x.p\x01"
         "d\x1f"
         "f",
         ".pdf"},
        {"x.p\nd\tf", ".pdf"},
        {"C:report.pdf", ".pdf"},
    };
    for (const auto& [name, extension] : cases) {
        EXPECT_EQ(file_name_extension(name), extension) << name;
    }
}

struct KindCase {
    std::string name;
    std::vector<DocumentAttribute> attributes;
    std::string mime_type;
    // The extension comes first, then the media type.
    DocumentKind expected;
};

DocumentAttribute file_name(std::string name)
{
    return {DocumentAttribute::Kind::file_name, std::move(name)};
}
const DocumentAttribute video{DocumentAttribute::Kind::video, {}};
const DocumentAttribute audio{DocumentAttribute::Kind::audio, {}};
const DocumentAttribute other{DocumentAttribute::Kind::other, {}};

TEST(ClassifyDocument, AttributesInOrderThenTheMimeType)
{
    // Attributes are applied in order, and a later one may replace the type: song.m4a, then audio,
    // then video ends as video but keeps ".m4a". A video or audio attribute fills in an extension
    // only where the name gave none. A file name, even one without an extension, keeps the MIME
    // type from deciding, except that an extension of ".unknown" counts as undecided. The MIME
    // type is searched for a word, video before image, so "image/video" is a video.
    const std::vector<KindCase> cases{
        {"file name only", {file_name("report.pdf")}, "application/pdf", {".pdf", "document"}},
        {"name without extension beats MIME", {file_name("README")}, "video/mp4", {"", "document"}},
        {"video after a bare name", {file_name("clip"), video}, "", {".mp4", "video"}},
        {"name after video", {video, file_name("clip.mov")}, "", {".mov", "video"}},
        {"audio after a bare name", {file_name("clip"), audio}, "", {".mp3", "audio"}},
        {"video alone, video MIME", {video}, "video/mp4", {".mp4", "video"}},
        {"video alone, audio MIME", {video}, "audio/mpeg", {".mp3", "audio"}},
        {"video alone, other MIME", {video}, "application/octet-stream", {".bin", "video"}},
        {"last type wins", {file_name("song.m4a"), audio, video}, "audio/mp4", {".m4a", "video"}},
        {"image MIME", {}, "image/png", {".jpg", "image"}},
        {"other MIME", {}, "application/zip", {".bin", "document"}},
        {"no MIME", {}, "", {".unknown", "document"}},
        {"MIME is case-sensitive", {}, "Video/MP4", {".bin", "document"}},
        {"a name ending in .unknown", {file_name("x.unknown")}, "audio/ogg", {".mp3", "audio"}},
        {"other attributes pass",
         {other, file_name("a.txt"), other},
         "image/png",
         {".txt", "document"}},
        {"video MIME wins over image", {}, "image/video", {".mp4", "video"}},
        {"separators in the name", {file_name("../../etc/passwd")}, "text/plain", {"", "document"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_document(Document{100, c.mime_type, c.attributes}), c.expected)
            << c.name;
    }
}

TEST(StoredFileName, MessageIdUtcStampAndExtension)
{
    EXPECT_EQ(stored_file_name(42, 1709413629, ".pdf"), "msg_42_20240302_210709.pdf");
    EXPECT_EQ(stored_file_name(42, std::nullopt, ".pdf"), "msg_42_unknown.pdf");
    EXPECT_EQ(stored_file_name(42, 1709413629, ""), "msg_42_20240302_210709");
    // Compared as paths rather than strings, so the separator of the platform doesn't matter.
    EXPECT_EQ(download_folder_path(-1001234, "downloads"),
              std::filesystem::path("downloads") / "channel_-1001234");
}

// A hostile sender's file name never makes a name that Windows would change
// or refuse, on any platform: the folder may be copied to Windows later.
TEST(StoredFileName, IsANameWindowsKeepsWhateverTheSendersName)
{
    for (const std::string& sender_name : testing::hostile_file_names()) {
        // No MIME type and no size are given, so the sender's name is the only input that varies.
        // It reaches the stored name only through the extension, which is why a device name such
        // as CON can't become the start of the name.
        const DocumentKind kind = classify_document({std::nullopt, "", {file_name(sender_name)}});
        const std::string name = stored_file_name(7, 1709413629, kind.extension);
        EXPECT_TRUE(name.starts_with("msg_7_20240302_210709")) << sender_name;
        EXPECT_TRUE(testing::windows_keeps_name(name)) << sender_name << " -> " << name;
    }
    // Windows drops dots and spaces at the end of a name, so they are removed beforehand. With ".
    // . ." nothing of the extension is left, and with ".pdf " only the space goes.
    EXPECT_EQ(stored_file_name(7, 1709413629, "."), "msg_7_20240302_210709");
    EXPECT_EQ(stored_file_name(7, 1709413629, ".pdf "), "msg_7_20240302_210709.pdf");
    EXPECT_EQ(stored_file_name(7, std::nullopt, ". . ."), "msg_7_unknown");
    EXPECT_EQ(stored_file_name(7, 1709413629, ".ДОКХ. "), "msg_7_20240302_210709.ДОКХ");
    // The rule itself tells the names apart.
    for (const char* refused :
         {"CON", "nul.txt", "Com1.doc", "LPT9 .x", "a.", "a ", "a:b", "conin$"}) {
        EXPECT_FALSE(testing::windows_keeps_name(refused)) << refused;
    }
    for (const char* kept : {"CONSOLE", "nul_", "COM10.txt", "LPT0", "a.b", ".gitignore"}) {
        EXPECT_TRUE(testing::windows_keeps_name(kept)) << kept;
    }
}

// --- byte limit

TEST(ByteLimit, MegabytesTruncatedTowardZero)
{
    // A megabyte is 2^20 bytes here. 1.1 * 1048576 is 1153433.6, which becomes 1153433, and a tiny
    // fraction of a megabyte becomes 0.
    const std::vector<std::pair<double, std::int64_t>> cases{
        {5, 5242880}, {0.5, 524288}, {1.1, 1153433}, {0.0000001, 0}, {12.25, 12845056}};
    for (const auto& [megabytes, bytes] : cases) {
        const ByteLimit limit(megabytes);
        EXPECT_EQ(limit.bytes(), bytes) << megabytes;
        EXPECT_EQ(limit.text(), std::to_string(bytes)) << megabytes;
    }
}

TEST(ByteLimit, StrictlyBelowPasses)
{
    const ByteLimit five(5);
    EXPECT_TRUE(five.admits(5242879));
    EXPECT_FALSE(five.admits(5242880));
    // This limit truncates to 0 bytes, and a size of 1 is not below 0. A limit of 0 therefore does
    // not mean unlimited.
    EXPECT_FALSE(ByteLimit(0.0000001).admits(1));
}

TEST(ByteLimit, NotFiniteFailsAndHugeAdmitsEverything)
{
    EXPECT_THROW(ByteLimit(std::numeric_limits<double>::infinity()), std::runtime_error);
    EXPECT_THROW(ByteLimit(std::nan("")), std::runtime_error);
    EXPECT_THROW(ByteLimit(1e308), std::runtime_error);  // times 2^20 overflows

    // 2^43 megabytes are 2^63 bytes, one more than the largest int64, so every size that fits the
    // type is strictly below the limit. The text must still give the exact number, which a signed
    // 64-bit integer couldn't hold.
    const ByteLimit huge(std::ldexp(1.0, 43));
    EXPECT_EQ(huge.text(), "9223372036854775808");
    EXPECT_TRUE(huge.admits(std::numeric_limits<std::int64_t>::max()));
    // One megabyte less gives 2^63 - 2^20, which fits into int64 again, so the largest size is
    // refused.
    const ByteLimit below(std::ldexp(1.0, 43) - 1);
    EXPECT_EQ(below.text(), "9223372036853727232");
    EXPECT_FALSE(below.admits(std::numeric_limits<std::int64_t>::max()));
}

// --- row values

TEST(PeerAndSender, FirstRuleThatApplies)
{
    EXPECT_EQ(peer_text({Peer::Kind::channel, 1234567890, ""}), "channel_1234567890");
    EXPECT_EQ(peer_text({Peer::Kind::user, 7, ""}), "user_7");
    EXPECT_EQ(peer_text({Peer::Kind::chat, 8, ""}), "chat_8");
    EXPECT_EQ(peer_text({Peer::Kind::other, 0, "PeerUnknown()"}), "PeerUnknown()");
    EXPECT_EQ(sender_text(std::nullopt), "");
    EXPECT_EQ(sender_text(Peer{Peer::Kind::user, 7, ""}), "user_7");
    EXPECT_EQ(sender_text(Peer{Peer::Kind::channel, 9, ""}), "channel_9");
    // Senders that are neither users nor channels show the text they carry in the third field. The
    // chat without such a text, on the next line, falls back to its kind and id.
    EXPECT_EQ(sender_text(Peer{Peer::Kind::chat, 8, "PeerChat(chat_id=8)"}), "PeerChat(chat_id=8)");
    EXPECT_EQ(sender_text(Peer{Peer::Kind::chat, 8, ""}), "chat_8");
    EXPECT_EQ(sender_text(Peer{Peer::Kind::other, 0, "PeerUnknown()"}), "PeerUnknown()");
}

TEST(MediaValues, KindAndSizeByTheFieldsCarried)
{
    struct Case {
        Media media;
        std::string type;
        std::optional<std::int64_t> size;
    };
    // An absent size and a size of 0 are different results: a document of 0 bytes keeps its 0.
    // Kinds without a name of their own take the schema name with its first letter in upper case,
    // so "messageMediaGeo" becomes "MessageMediaGeo".
    const std::vector<Case> cases{
        {{Media::Kind::document, Document{4096, "application/pdf", {}}, "messageMediaDocument"},
         "document",
         4096},
        {{Media::Kind::document, Document{std::nullopt, "", {}}, "messageMediaDocument"},
         "document",
         std::nullopt},
        {{Media::Kind::document, std::nullopt, "messageMediaDocument"}, "document", std::nullopt},
        {{Media::Kind::document, Document{0, "", {}}, "messageMediaDocument"}, "document", 0},
        {{Media::Kind::photo, std::nullopt, "messageMediaPhoto"}, "photo", std::nullopt},
        {{Media::Kind::webpage, std::nullopt, "messageMediaWebPage"}, "webpage", std::nullopt},
        {{Media::Kind::other, std::nullopt, "messageMediaGeo"}, "MessageMediaGeo", std::nullopt},
        {{Media::Kind::other, std::nullopt, "messageMediaPoll"}, "MessageMediaPoll", std::nullopt},
    };
    for (const auto& c : cases) {
        const MediaValues values = media_values(c.media);
        EXPECT_EQ(values.media_type, c.type) << c.media.schema_name;
        EXPECT_EQ(values.size, c.size) << c.media.schema_name;
        // The paths stay empty at this stage; merge_download fills them from a download record.
        EXPECT_EQ(values.relative_path, "");
        EXPECT_EQ(values.file_link, "");
    }
}

TEST(MergeDownload, RecordReplacesTypeAndPathsAndANonZeroSize)
{
    // All four values change here: the size goes from 100 to 120, the record's second path becomes
    // the relative path and its third, the absolute one, the link.
    MediaValues downloaded{"document", 100, "", ""};
    merge_download(downloaded,
                   MediaInfo{"downloads/channel_1/msg_1_unknown.mp4", "channel_1/msg_1_unknown.mp4",
                             "/abs/downloads/channel_1/msg_1_unknown.mp4", 120, "video", ".mp4",
                             true, std::nullopt});
    EXPECT_EQ(downloaded.media_type, "video");
    EXPECT_EQ(downloaded.size, 120);
    EXPECT_EQ(downloaded.relative_path, "channel_1/msg_1_unknown.mp4");
    EXPECT_EQ(downloaded.file_link, "/abs/downloads/channel_1/msg_1_unknown.mp4");

    // A recorded size of 0 doesn't overwrite the 100 already known, and an empty absolute path
    // leaves the link empty.
    MediaValues zero{"document", 100, "", ""};
    merge_download(zero, MediaInfo{"p", "r", "", 0, "document", ".pdf", true, std::nullopt});
    EXPECT_EQ(zero.size, 100);
    EXPECT_EQ(zero.file_link, "");

    MediaValues failed{"document", 100, "", ""};
    // A failed download still replaces the type, so the row shows "error", while the size known
    // from the message stays and both paths are empty.
    MediaInfo failure;
    failure.media_type = "error";
    failure.error = "нет связи";
    merge_download(failed, failure);
    EXPECT_EQ(failed.media_type, "error");
    EXPECT_EQ(failed.size, 100);
    EXPECT_EQ(failed.relative_path, "");
    EXPECT_EQ(failed.file_link, "");
}

// The cells of one row of a row source, by its column's header; throws for
// a header that names no column.
class RowCells {
public:
    RowCells(const RowSource& rows, std::size_t index) : headers_(rows.headers())
    {
        // One cell for each header, made before fill_row writes to them, so that a position in
        // headers_ is also a position in cells_.
        cells_.resize(headers_.size());
        rows.fill_row(index, cells_);
    }
    const Cell& at(std::string_view header) const
    {
        // Compares whole headers byte for byte. If two columns had the same header, the first
        // would be found.
        const auto found = std::find(headers_.begin(), headers_.end(), header);
        if (found == headers_.end()) {
            throw std::out_of_range("no column " + std::string(header));
        }
        return cells_[static_cast<std::size_t>(found - headers_.begin())];
    }

private:
    // A reference, not a copy: the row source's header list must outlive this object.
    const std::vector<std::string>& headers_;
    std::vector<Cell> cells_;
};

TEST(MemberRows, TenColumnsWithFlagsAsText)
{
    EXPECT_EQ(member_headers(), (std::vector<std::string>{"id", "Имя", "Username", "Телефон", "Бот",
                                                          "Премиум аккаунт", "Метка верификации",
                                                          "Scam", "Fake", "Удаленнный аккаунт"}));
    User bot;
    bot.id = 5;
    bot.first_name = "Робот";
    bot.bot = true;
    bot.deleted = true;
    const std::vector<User> users{bot, User{}};
    const MemberRows rows(users);
    ASSERT_EQ(rows.row_count(), 2u);
    EXPECT_EQ(rows.sheet_name(), "Пользователи");
    const RowCells first(rows, 0), second(rows, 1);
    EXPECT_EQ(first.at("id"), Cell(std::int64_t{5}));
    EXPECT_EQ(first.at("Бот"), Cell("True"s));
    EXPECT_EQ(first.at("Удаленнный аккаунт"), Cell("True"s));
    EXPECT_EQ(first.at("Scam"), Cell("False"s));
    EXPECT_EQ(second.at("Имя"), Cell(""s));
    EXPECT_EQ(second.at("Бот"), Cell("False"s));
    EXPECT_THROW(first.at("Удаленный аккаунт"), std::out_of_range);
    std::vector<Cell> short_row(member_headers().size() - 1);
    EXPECT_THROW(rows.fill_row(0, short_row), std::invalid_argument);
}

TEST(MessageRows, ColumnsInOrderAndEachCellByItsHeader)
{
    EXPECT_EQ(message_headers(),
              (std::vector<std::string>{"id сообщения", "id канала", "Дата", "id пользователя",
                                        "Текст", "Тип медиа", "Относительный путь",
                                        "Абсолютный путь", "Размер файла"}));
    Message post;
    post.id = 41;
    post.peer_id = {Peer::Kind::channel, 777, ""};
    post.date = 1709413629;
    post.from_id = Peer{Peer::Kind::user, 11, ""};
    post.message = "Привет";
    post.media =
        Media{Media::Kind::document, Document{2048, "video/mp4", {}}, "messageMediaDocument"};
    Message bare;
    bare.id = 42;
    bare.peer_id = {Peer::Kind::other, 0, "chat_5"};
    Message photo = bare;
    photo.id = 43;
    photo.media = Media{Media::Kind::photo, std::nullopt, "messageMediaPhoto"};
    const std::vector<Message> messages{post, bare, photo};
    const MediaValues fetched{"video", 3000, "channel_777/msg_41_20240302_210709.mp4",
                              "/abs/downloads/channel_777/msg_41_20240302_210709.mp4"};
    const MessageRows rows(messages, {{0, fetched}});
    ASSERT_EQ(rows.row_count(), 3u);
    EXPECT_EQ(rows.sheet_name(), "Сообщения");
    const RowCells first(rows, 0), second(rows, 1), third(rows, 2);
    struct Case {
        std::string header;
        Cell post, bare, photo;
    };
    const std::vector<Case> cases{
        {"id сообщения", std::int64_t{41}, std::int64_t{42}, std::int64_t{43}},
        {"id канала", "channel_777"s, "chat_5"s, "chat_5"s},
        {"Дата", DateTimeUtc{1709413629}, Cell(), Cell()},
        {"id пользователя", "user_11"s, ""s, ""s},
        {"Текст", "Привет"s, ""s, ""s},
        {"Тип медиа", "video"s, ""s, "photo"s},
        {"Относительный путь", "channel_777/msg_41_20240302_210709.mp4"s, ""s, ""s},
        {"Абсолютный путь", "/abs/downloads/channel_777/msg_41_20240302_210709.mp4"s, ""s, ""s},
        {"Размер файла", std::int64_t{3000}, Cell(), Cell()},
    };
    ASSERT_EQ(cases.size(), message_headers().size());
    for (const Case& c : cases) {
        EXPECT_EQ(first.at(c.header), c.post) << c.header;
        EXPECT_EQ(second.at(c.header), c.bare) << c.header;
        EXPECT_EQ(third.at(c.header), c.photo) << c.header;
    }
    std::vector<Cell> short_row(message_headers().size() - 1);
    EXPECT_THROW(fill_message_row(short_row, post, fetched), std::invalid_argument);
}

// The room a row keeps in the sheet: its bounded cells whatever they hold,
// and five bytes for each byte of its text, which escaping may lengthen.
TEST(MessageRowsRoom, BoundedCellsOfEveryRowAndFiveBytesForEachByteOfText)
{
    EXPECT_EQ(message_rows_room({}), 0);
    const Message bare;
    const std::int64_t row = message_rows_room({bare});
    EXPECT_GE(row, 512);
    Message post;
    post.id = 9;
    post.peer_id = {Peer::Kind::channel, 1234567890, ""};
    post.date = 1709413629;
    post.media = Media{Media::Kind::document, Document{100, "", {}}, "messageMediaDocument"};
    EXPECT_EQ(message_rows_room({post}), row);
    post.message = std::string(1000, 'x');
    EXPECT_EQ(message_rows_room({post}), row + 5000);
    EXPECT_EQ(message_rows_room({post, bare, post}), 3 * row + 10000);
}

TEST(SheetCapacity, OneSheetHoldsOneMillionRowsUnderItsHeader)
{
    // An xlsx sheet has 1048576 rows and the header takes one of them, which leaves 1048575 for
    // data.
    EXPECT_NO_THROW(check_sheet_capacity(1048575));
    // A try block instead of EXPECT_THROW, because the message is checked too: it must give both
    // the number of rows asked for and the number that fits.
    try {
        check_sheet_capacity(1048576);
        FAIL() << "no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "Слишком много строк для одного листа книги: 1048576, а лист вмещает не более "
                  "1048575 строк "
                  "под заголовком");
    }
}

}  // namespace
}  // namespace orvanta
