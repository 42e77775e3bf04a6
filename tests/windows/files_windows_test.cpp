// Files users keep, on Windows: every test works in a folder whose name holds
// Cyrillic letters and spaces, reached through the wide-character API. The
// atomic replace, the settings file with CRLF line ends, the temporary session
// folder, the session lock (LockFileEx), the download folder and the stored
// names of downloads.

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/file_failure.h"
#include "core/platform/windows/windows_text.h"
#include "core/platform/windows/dpapi_protector.h"
#include "core/session_folder.h"
#include "core/session_lock.h"
#include "core/settings_file.h"
#include "core/text_rules.h"
#include "orvanta/export/hostile_file_names.h"
#include "orvanta/rules/download_rules.h"
#include "windows/windows_test_support.h"

namespace orvanta::windows_testing {
namespace {

// Checks writing, settings, session and download code against real files on a Windows disk. Most
// tests build a fresh scratch folder, run the code in it, then compare raw bytes and the sorted
// list of names, so a leftover temporary file or a changed line end shows as a difference. Small
// helpers turn exceptions into text, which lets a test check the wording and still go on to see
// what is left on disk. Handles opened with a chosen share mode play the part of other programs,
// and a child process holds the session lock where the holder has to end or be killed.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The failure text of work, or "ok".
std::string outcome_of(const std::function<void()>& work)
{
    // A call that should fail but succeeds yields "ok", so the caller's search for the expected
    // wording fails and prints it. Exceptions not derived from std::exception pass through.
    try {
        work();
        return "ok";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// --- atomic replace

TEST(AtomicFileOnWindows, WritesAndReplacesInACyrillicFolderLeavingNothingElse)
{
    ScratchFolder folder;
    const auto target = folder / "данные пользователя.json";
    // The length is explicit because the text holds a zero byte: 5 for "first", 1 for the zero and
    // 9 for "with zero" make 15. Built from the pointer alone, the string would end after 5.
    const std::string first("first\0with zero", 15);
    write_file_atomically(target, first, false);
    EXPECT_EQ(read_bytes(target), first);
    // The target exists now, so this call takes the replacing path. A write in text mode would
    // turn "\r\n" into "\r\r\n", which the byte comparison would catch.
    write_file_atomically(target, "второй\r\n", false);
    EXPECT_EQ(read_bytes(target), "второй\r\n");
    write_file_atomically(target, "", true);
    EXPECT_EQ(read_bytes(target), "");
    // read_bytes gives an empty string for a file it cannot open as well, so this list is what
    // proves that the emptied target still exists. It also shows that no temporary file stayed
    // behind.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"данные пользователя.json"});

    const auto moved = folder / "перенесённый файл.txt";
    write_bytes(moved, "старое");
    // The first path is moved over the second: its name disappears from the folder and its empty
    // content takes the place of the old text.
    replace_file(target, moved);
    EXPECT_EQ(read_bytes(moved), "");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"перенесённый файл.txt"});
}

TEST(AtomicFileOnWindows, TemporaryNameStaysBesideTheTarget)
{
    ScratchFolder folder;
    const auto target = folder / "настройки.json";
    const auto temporary = temporary_path_beside(target);
    // Sharing the parent keeps both names on one volume, where a rename can swap the file in
    // without copying its content.
    EXPECT_EQ(temporary.parent_path(), target.parent_path());
    EXPECT_TRUE(path_text(temporary.filename()).starts_with("настройки.json.tmp-"));
    // Two calls for one target must differ, or two writers could share a single temporary file.
    EXPECT_NE(temporary, temporary_path_beside(target));
}

// A file open elsewhere (a viewer that does not share deleting) or made
// read-only by its user keeps its content; the reason names it in UTF-8.
TEST(AtomicFileOnWindows, FileHeldOpenOrReadOnlyKeepsItsContent)
{
    ScratchFolder folder;
    const auto target = folder / "рабочая книга.xlsx";
    write_bytes(target, "старое");
    {
        // Without FILE_SHARE_DELETE Windows refuses to let another file take this name while the
        // handle is open. The inner scope closes the handle, so the read-only check further down
        // is not affected by it.
        const Handle reader(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(reader.valid());
        const std::string failure =
            outcome_of([&] { write_file_atomically(target, "новое", false); });
        EXPECT_TRUE(contains(failure, "не удалось заменить файл «" + path_text(target) + "»"))
            << failure;
    }
    EXPECT_EQ(read_bytes(target), "старое");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"рабочая книга.xlsx"});

    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    // The reader is closed by now, so the read-only attribute is the one obstacle left. This call
    // passes true where the one above passed false, so a refusal is seen with either value.
    const std::string failure = outcome_of([&] { write_file_atomically(target, "новое", true); });
    EXPECT_TRUE(contains(failure, "файл «" + path_text(target) + "» защищён от записи")) << failure;
    EXPECT_EQ(read_bytes(target), "старое");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"рабочая книга.xlsx"});
}

// Windows' own codes take the same Russian reasons as errno values do, each
// followed by the system's text; a code without a reason of its own falls back.
TEST(FileFailure, WindowsReasonsInRussian)
{
    // Pairs of codes that share a reason are both listed, so dropping one of them from the mapping
    // is noticed. ERROR_CRC stands for the codes that get the general text.
    const struct {
        DWORD error;
        const char* reason;
    } cases[] = {
        {ERROR_DISK_FULL, "на диске нет места"},
        {ERROR_HANDLE_DISK_FULL, "на диске нет места"},
        {ERROR_ACCESS_DENIED, "нет прав на запись"},
        {ERROR_WRITE_PROTECT, "диск доступен только для чтения"},
        {ERROR_SHARING_VIOLATION, "файл занят другой программой"},
        {ERROR_LOCK_VIOLATION, "файл занят другой программой"},
        {ERROR_FILENAME_EXCED_RANGE, "слишком длинный путь"},
        {ERROR_CRC, "ошибка файловой системы"},
    };
    for (const auto& c : cases) {
        const std::error_code code(static_cast<int>(c.error), std::system_category());
        // The expected text is the caller's phrase, a colon, the reason, then the system's own
        // text in brackets. For ERROR_DISK_FULL it starts "не удалось записать файл «x»: на диске
        // нет места (".
        EXPECT_EQ(file_failure_text("не удалось записать файл «x»", code),
                  "не удалось записать файл «x»: " + std::string(c.reason) + " (" +
                      windows_error_text(c.error) + ")");
    }
    // errno values, as the C library and libxlsxwriter leave them.
    EXPECT_EQ(file_problem(std::error_code(ENOSPC, std::generic_category())),
              FileProblem::no_space);
}

TEST(AtomicFileOnWindows, MissingFolderFailsWithItsName)
{
    ScratchFolder folder;
    const auto target = folder / "нет такой папки" / "settings.json";
    const std::string failure = outcome_of([&] { write_file_atomically(target, "x", false); });
    // The temporary file belongs beside the target, so the failure points into the missing folder.
    // The expected text leaves the quotation mark open because a file name follows the folder
    // there.
    EXPECT_TRUE(
        contains(failure, "не удалось создать временный файл «" + path_text(target.parent_path())))
        << failure;
}

// The current user's SID in text form.
std::string current_user_sid()
{
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    const Handle token_closer(token);
    DWORD size = 0;
    // Called without a buffer, this fails on purpose and reports the size needed; the second call
    // then fills a buffer of that size.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
    LPWSTR text = nullptr;
    // The SID pointer leads into buffer, which therefore has to live until the conversion is done.
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
    const std::string sid = utf8_from_wide(text);
    // The conversion allocates its text with LocalAlloc, so it is copied into sid first and
    // released with LocalFree.
    LocalFree(text);
    return sid;
}

// Who the file's access list lets in, as SID texts (an allow entry each).
std::vector<std::string> allowed_in(const std::filesystem::path& file)
{
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<std::string> sids;
    // A null list lets everyone in, unlike an empty one, which lets nobody in. That case and a
    // failed query both return a text that equals no SID, so the comparisons in the test fail. The
    // list lies inside the descriptor, so it is not freed on its own.
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS ||
        list == nullptr) {
        return {"everyone: no access list"};
    }
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        GetAce(list, index, &entry);
        const auto* header = static_cast<ACE_HEADER*>(entry);
        // Other entry types, such as a deny entry, let nobody in and are skipped.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        LPWSTR text = nullptr;
        // SidStart is the first part of a SID stored inline at the end of the entry, so its
        // address serves as the SID pointer.
        ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &text);
        sids.push_back(utf8_from_wide(text));
        LocalFree(text);
    }
    LocalFree(descriptor);
    // Sorting lets two lists be compared whatever the order of their entries.
    std::sort(sids.begin(), sids.end());
    return sids;
}

// The Windows counterpart of mode 0600, set when the file is created: the
// current user alone (Windows keeps the protected list as written; wine maps
// it onto the Unix mode and reports the owner and the system account).
TEST(AtomicFileOnWindows, OwnerOnlyFileLetsTheCurrentUserAloneIn)
{
    ScratchFolder folder;
    const auto secret = folder / "секрет.txt";
    // The file exists beforehand with the access list it got from its folder, so the test shows
    // that replacing it narrows the access and does not carry the old list over.
    write_bytes(secret, "old");
    write_file_atomically(secret, "new", true);
    const std::string user = current_user_sid();
    // S-1-5-18 is the well-known SID of the local system account.
    const std::string system = "S-1-5-18";
    const std::vector<std::string> allowed = allowed_in(secret);
    // The loop below would pass on an empty list, so the user's own entry is looked for first.
    EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), user) != allowed.end());
    for (const std::string& sid : allowed) {
        EXPECT_TRUE(sid == user || sid == system) << sid;
    }

    const auto plain = folder / "обычный.txt";
    // The same call without the owner-only flag must give a different list, which ties the narrow
    // list above to the flag.
    write_file_atomically(plain, "x", false);
    EXPECT_NE(allowed_in(plain), allowed);
}

// --- settings file

TEST(SettingsFileOnWindows, SavedWithCrLfLineEndsByteForByte)
{
    EXPECT_EQ(platform_line_end(), "\r\n");
    ScratchFolder folder;
    const auto file = folder / "settings.json";
    Settings settings = default_settings();
    settings["api_id"] = "12345";
    // This key is not among the defaults, yet it has to be kept and written after them. Its
    // backslashes need JSON escaping, so each one appears doubled in the file.
    settings["папка"] = "C:\\Users\\Иван Петров\\Загрузки";
    settings["text"] = "строка\nещё";
    save_settings(file, settings, DpapiProtector());
    // Only the line ends between entries become "\r\n". The line break inside the "text" value
    // stays a backslash and an n, and nothing follows the closing brace.
    EXPECT_EQ(read_bytes(file),
              "{\r\n"
              "  \"api_id\": \"12345\",\r\n"
              "  \"api_hash\": \"\",\r\n"
              "  \"max_file_size_mb\": \"5\",\r\n"
              "  \"папка\": \"C:\\\\Users\\\\Иван Петров\\\\Загрузки\",\r\n"
              "  \"text\": \"строка\\nещё\"\r\n"
              "}");
    EXPECT_EQ(load_settings(file, DpapiProtector()), settings);
}

TEST(SettingsFileOnWindows, FilesWithEitherLineEndAreRead)
{
    ScratchFolder folder;
    const auto file = folder / "settings.json";
    Settings expected = default_settings();
    expected["api_id"] = "777";
    expected["max_file_size_mb"] = "2,5";
    // Both files also end with a line end after the brace, which save_settings does not write but
    // an editor may add. On failure the size, 2 or 1, tells which line end was used, as the
    // characters themselves would not be visible.
    for (const std::string line_end : {"\r\n", "\n"}) {
        write_bytes(file, "{" + line_end + "  \"api_id\": \"777\"," + line_end +
                              "  \"api_hash\": \"\"," + line_end +
                              "  \"max_file_size_mb\": \"2,5\"" + line_end + "}" + line_end);
        EXPECT_EQ(load_settings(file, DpapiProtector()), expected) << line_end.size();
    }
}

// --- temporary session folder

std::filesystem::path without_trailing_separator(const std::filesystem::path& path)
{
    std::wstring text = path.lexically_normal().native();
    // Stopping at three characters keeps a drive root whole: "C:\" stays as it is, while
    // "C:\Temp\" becomes "C:\Temp". The temporary folder may be reported with or without the last
    // separator, so both sides of a comparison pass through here.
    while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) {
        text.pop_back();
    }
    return text;
}

TEST(SessionFolderOnWindows, LivesInTheUsersTempAndGoesAway)
{
    const auto temp = system_temporary_folder();
    EXPECT_TRUE(temp.is_absolute());
    EXPECT_TRUE(std::filesystem::is_directory(temp));
    EXPECT_EQ(without_trailing_separator(temp),
              without_trailing_separator(std::filesystem::temp_directory_path()));
    // Declared outside the scope so that the path can still be checked once the SessionFolder
    // object is gone.
    std::filesystem::path path;
    {
        SessionFolder folder;
        path = folder.path();
        EXPECT_EQ(without_trailing_separator(path.parent_path()), without_trailing_separator(temp));
        EXPECT_TRUE(path_text(path.filename()).starts_with("orvanta-session-"));
        EXPECT_TRUE(std::filesystem::is_directory(folder.database_directory()));
        EXPECT_TRUE(std::filesystem::is_directory(folder.files_directory()));
        // With a file inside, the destructor has to remove a whole tree; removing an empty
        // directory would not be enough.
        write_bytes(folder.database_directory() / "td.binlog", "secret");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SessionFolderOnWindows, CyrillicRootWorksAndAMissingOneIsNamedInTheFailure)
{
    ScratchFolder scratch;
    {
        SessionFolder first(scratch.path());
        SessionFolder second(scratch.path());
        // Both folders exist at the same time under one root, so their names must differ.
        EXPECT_NE(first.path(), second.path());
        EXPECT_EQ(first.path().parent_path(), scratch.path());
    }
    EXPECT_TRUE(names_in(scratch.path()).empty());

    const auto missing = scratch / "нет папки";
    // The constructor is expected to throw for a missing root, not to create it.
    const std::string failure = outcome_of([&] { SessionFolder folder(missing); });
    EXPECT_TRUE(contains(
        failure, "Не удалось создать временную папку сессии в «" + path_text(missing) + "»"))
        << failure;
}

// A folder as a killed run leaves it behind.
std::filesystem::path leftover(const ScratchFolder& root, const std::string& name)
{
    const auto folder = root / name;
    std::filesystem::create_directories(folder / "db");
    std::filesystem::create_directories(folder / "files");
    write_bytes(folder / "db" / "td.binlog", "binlog");
    return folder;
}

TEST(SessionFolderOnWindows, LeftoversOfKilledRunsAreRemovedButLiveOnesStay)
{
    ScratchFolder scratch;
    const auto abandoned = leftover(scratch, "orvanta-session-killed1");
    // A leftover without subfolders, as when a run dies before making them, must be cleared too.
    const auto empty_one = scratch / "orvanta-session-killed2";
    std::filesystem::create_directory(empty_one);
    const auto running = leftover(scratch, "orvanta-session-running");
    // It has the same contents as a real leftover, so its name alone tells the cleanup to leave
    // it.
    const auto foreign = leftover(scratch, "что-то другое");
    {
        // A live TDLib keeps its binlog open without delete sharing.
        const auto binlog = running / "db" / "td.binlog";
        const Handle tdlib(CreateFileW(binlog.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(tdlib.valid());
        remove_stale_session_folders(scratch.path());
        // names_in sorts by UTF-8 bytes, which puts Latin letters before Cyrillic ones.
        EXPECT_EQ(names_in(scratch.path()),
                  (std::vector<std::string>{"orvanta-session-running", "что-то другое"}));
    }
    // The handle is closed now, so the folder that was spared a moment ago counts as abandoned and
    // goes.
    remove_stale_session_folders(scratch.path());
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"что-то другое"});
}

// Before its TDLib opens the restored database, a run's folder is held by its
// in-use mark alone; another run's clean-up leaves it whole.
TEST(SessionFolderOnWindows, AFolderStaysWhileItsRunHasNotOpenedTheDatabaseYet)
{
    ScratchFolder scratch;
    std::filesystem::path made;
    {
        const SessionFolder folder(scratch.path());
        made = folder.path();
        write_bytes(folder.database_directory() / "td.binlog", "restored, not opened");
        remove_stale_session_folders(scratch.path());
        EXPECT_TRUE(std::filesystem::exists(folder.database_directory() / "td.binlog"));
    }
    EXPECT_FALSE(std::filesystem::exists(made));
}

// --- session lock

const std::string session_in_use =
    "Сессия Telegram уже используется другой программой (Orvanta или loginkit). "
    "Дождитесь её завершения и повторите.";

std::string result_of_locking(const std::filesystem::path& session_file)
{
    // The lock lives only inside this block, so "held" means it could be taken and has been
    // released again by the time the caller sees the text. "not held" is a lock object that was
    // built without getting the lock, as opposed to a refusal, which throws.
    try {
        SessionLock lock(session_file);
        return lock.is_held() ? "held" : "not held";
    } catch (const SessionInUseError& error) {
        return error.what();
    }
}

// GoogleTest builds a new fixture for each test, so no lock file carries over. scratch must stay
// first, because the paths below it are built from it in order of declaration.
class SessionLockOnWindows : public ::testing::Test {
protected:
    ScratchFolder scratch;
    std::filesystem::path session_file = scratch / "telegram_session.txt";
    std::filesystem::path lock_file = scratch / "telegram_session.txt.lock";
};

TEST_F(SessionLockOnWindows, SecondHolderIsRefusedUntilTheFirstIsGone)
{
    write_bytes(session_file, "the session");
    {
        SessionLock first(session_file);
        EXPECT_TRUE(first.is_held());
        EXPECT_EQ(SessionLock::lock_file_of(session_file), lock_file);
        // LockFileEx locks belong to a handle, so a second attempt is refused even within the same
        // process.
        EXPECT_EQ(result_of_locking(session_file), session_in_use);
        // The refused attempt did not take the lock from the first holder.
        EXPECT_EQ(result_of_locking(session_file), session_in_use);
        // A virus scanner may open the lock file and the session meanwhile.
        const Handle scanner(CreateFileW(lock_file.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(scanner.valid());
        EXPECT_EQ(read_bytes(session_file), "the session");
    }
    EXPECT_EQ(result_of_locking(session_file), "held");
    // Locking needs no session file and creates none.
    const auto other = scratch / "другая сессия.txt";
    EXPECT_EQ(result_of_locking(other), "held");
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(SessionLockOnWindows, AnotherProcessHoldsItUntilItEndsOrDies)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        ChildProcess holder(program_folder() / "session_lock_holder.exe", program_folder());
        // The holder reads its path as one line of UTF-8, so the line end is needed for it to go
        // on.
        holder.send(path_text(session_file) + "\n");
        // Waiting for this answer makes sure that the child has the lock before the test tries for
        // it.
        ASSERT_EQ(holder.read_line(), "held");
        EXPECT_EQ(result_of_locking(session_file), session_in_use);
        // A killed child runs no destructors, so Windows itself has to release the lock. Closing
        // the input ends the child's read loop and lets it release the lock in the normal way.
        if (killed) {
            holder.kill();
        } else {
            holder.close_input();
        }
        // The lock is sure to be free only after the process has ended, so trying earlier would be
        // a race.
        ASSERT_TRUE(holder.wait(30000).has_value());
        EXPECT_EQ(result_of_locking(session_file), "held");
    }
}

TEST_F(SessionLockOnWindows, LockFileThatCannotBeMadeIsNoObstacle)
{
    EXPECT_EQ(result_of_locking(scratch / "нет папки" / "telegram_session.txt"), "not held");
    // A directory under the lock file's name cannot be opened as a file. As with the missing
    // folder above, this gives an unheld lock and no exception.
    std::filesystem::create_directory(lock_file);
    EXPECT_EQ(result_of_locking(session_file), "not held");
}

// --- downloads

TEST(DownloadPathsOnWindows, FolderIsJoinedWithBackslashesAndMadeUnderACyrillicBase)
{
    ScratchFolder scratch;
    const auto base = scratch / "мои загрузки";
    // The base folder does not exist yet at this point; the path can be formed before anything is
    // created. A negative id keeps its minus sign.
    EXPECT_EQ(download_folder_path(-1001234, base).native(), base.native() + L"\\channel_-1001234");
    EXPECT_EQ(path_text(download_folder_path(5, "downloads")), "downloads\\channel_5");

    const auto folder = make_download_folder(-1001234, base);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(path_text(folder), path_text(scratch.path()) + "\\мои загрузки\\channel_-1001234");
    EXPECT_EQ(path_from_text(path_text(folder)), folder);

    const auto file = folder / path_from_text("msg_1_20240302_210709.pdf");
    // The link is empty until the file is on disk and becomes the full path once it is written.
    EXPECT_EQ(file_link(file), "");
    write_bytes(file, "%PDF");
    const std::string link = file_link(file);
    EXPECT_EQ(link, path_text(scratch.path()) +
                        "\\мои загрузки\\channel_-1001234\\msg_1_20240302_210709.pdf");
    // Characters 1 and 2 follow the drive letter, so this shows a plain path such as "C:\..." with
    // no prefix before it.
    EXPECT_EQ(link.substr(1, 2), ":\\");
}

// Every stored name lands on disk exactly as recorded: Windows neither drops
// a trailing dot nor opens a device instead of the file.
TEST(DownloadPathsOnWindows, StoredNamesOfHostileSendersNamesAreKeptAsRecorded)
{
    ScratchFolder scratch;
    const auto folder = make_download_folder(42, scratch.path());
    std::int64_t message_id = 0;
    std::vector<std::string> stored;
    for (const std::string& sender_name : testing::hostile_file_names()) {
        const DocumentKind kind = classify_document(
            {std::nullopt, "", {{DocumentAttribute::Kind::file_name, sender_name}}});
        // The name is built from the message id, the time and the extension, so the sender's name
        // can reach it through the extension at most. 1709413629 is 2024-03-02 21:07:09 UTC, and
        // the rising id keeps names apart when time and extension are equal.
        const std::string name = stored_file_name(++message_id, 1709413629, kind.extension);
        const auto path = folder / path_from_text(name);
        write_bytes(path, sender_name);
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << sender_name << " -> " << name;
        EXPECT_EQ(read_bytes(path), sender_name) << name;
        stored.push_back(name);
    }
    std::sort(stored.begin(), stored.end());
    // Windows would alter a name the same way on writing and on reading, so the checks in the loop
    // could pass for a changed name. The folder listing shows the names actually stored.
    EXPECT_EQ(names_in(folder), stored);
}

}  // namespace
}  // namespace orvanta::windows_testing
