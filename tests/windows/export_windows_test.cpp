// The export on Windows as a Russian user meets it: wine in a Russian locale
// (ANSI code page 1251, so a UTF-8 path handed to a narrow API fails as it
// would on the user's machine), a working folder whose path holds Cyrillic
// letters and spaces, tdjson.dll (the stand-in) beside the program. The
// whole export must leave exactly what the Linux export leaves, every file
// under its own name inside the working folder and nothing anywhere else.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "core/path_text.h"
#include "core/platform/windows/dpapi_protector.h"
#include "orvanta/export/member_rows.h"
#include "orvanta/export/whole_export.h"
#include "orvanta/export/workbook.h"
#include "orvanta/export/workbook_cells.h"
#include "windows/windows_test_support.h"

namespace orvanta::windows_testing {
namespace {

using orvanta::testing::WholeExport;

bool is_ascii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Every file below folder, relative, with "/", sorted.
std::vector<std::string> files_below(const std::filesystem::path& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            std::string name = path_text(entry.path().lexically_relative(folder));
            std::replace(name.begin(), name.end(), '\\', '/');
            files.push_back(name);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class WindowsExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(GetACP(), 1251u)
            << "the test needs wine in a Russian locale (LANG=ru_RU.UTF-8), where the ANSI "
               "code page is 1251";
        std::filesystem::create_directory(working_folder);
        std::filesystem::create_directory(temporary_root);
    }

    ScratchFolder scratch;
    std::filesystem::path working_folder = scratch / "Рабочий стол Ивана";
    std::filesystem::path temporary_root = scratch / "временные файлы";

    void expect_whole_export_as_on_linux();
};

void WindowsExportTest::expect_whole_export_as_on_linux()
{
    const auto protector = std::make_shared<DpapiProtector>();
    testing::prepare_working_folder(working_folder, *protector);
    const std::vector<std::string> folders_before = session_folders();

    const WholeExport result = testing::run_whole_export(working_folder, temporary_root, protector);

    EXPECT_EQ(testing::whole_export_text(working_folder, result),
              testing::recorded_whole_export_text());
    // Everything inside the working folder, under the names asked for: a
    // name that went through the ANSI code page would show here as another
    // file or folder, or beside the working folder.
    EXPECT_EQ(names_in(scratch.path()),
              (std::vector<std::string>{"Рабочий стол Ивана", "временные файлы"}));
    EXPECT_TRUE(names_in(temporary_root).empty());
    EXPECT_EQ(session_folders(), folders_before);
    EXPECT_EQ(files_below(working_folder),
              (std::vector<std::string>{
                  "downloads/channel_1987654321/msg_12_20240305_141320",
                  "downloads/channel_1987654321/msg_13_20240305_143000.pdf",
                  "downloads/channel_1987654321/msg_2_20240305_112640.txt",
                  "downloads/channel_1987654321/msg_7_20240305_125000.ogg",
                  "downloads/channel_1987654321/msg_8_20240305_130640",
                  "messages_channel_1987654321_20240305_143007.xlsx",
                  "stand_in_world.json",
                  "telegram_session.txt",
                  "telegram_session.txt.lock",
                  "users_channel_1987654321_20240305_143007.xlsx",
              }));
}

TEST_F(WindowsExportTest, WholeExportInACyrillicFolderLeavesWhatLinuxLeaves)
{
    expect_whole_export_as_on_linux();
}

// The C runtime's locale as a program that takes the user's settings has it
// on a Russian Windows: its printf writes a decimal comma. The workbooks'
// widths, margins and dates must not follow it.
TEST_F(WindowsExportTest, WholeExportUnderTheRuntimesRussianLocaleLeavesWhatLinuxLeaves)
{
    struct RestoredLocale {
        std::string previous = std::setlocale(LC_ALL, nullptr);
        ~RestoredLocale() { std::setlocale(LC_ALL, previous.c_str()); }
    } restored;
    ASSERT_NE(std::setlocale(LC_ALL, "Russian_Russia.1251"), nullptr);
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    expect_whole_export_as_on_linux();
}

// The program's own way: bare names in the working folder. A workbook named
// by its whole path (as a caller elsewhere may do) reaches the writer in the
// short form of its folder, and lands under its own name all the same.
TEST_F(WindowsExportTest, WorkbookByItsWholeCyrillicPathLandsUnderItsName)
{
    const std::filesystem::path workbook =
        working_folder / "users_channel_42_20240101_000000.xlsx";
    User anna;
    anna.id = 5;
    anna.first_name = "Анна";
    const std::vector<User> members{anna};

    write_workbook(workbook, MemberRows(members));

    EXPECT_EQ(names_in(working_folder),
              std::vector<std::string>{"users_channel_42_20240101_000000.xlsx"});
    EXPECT_EQ(names_in(scratch.path()),
              (std::vector<std::string>{"Рабочий стол Ивана", "временные файлы"}));
    const testing::WorkbookCells cells = testing::read_workbook_cells(workbook);
    ASSERT_EQ(cells.cells.size(), 18u);  // ten headers, the id, the name, six flags
    EXPECT_EQ(cells.cells[0].value, "id");
    EXPECT_EQ(cells.cells[11].value, "Анна");
}

// What the writer is given for a path: the same file, in letters that read
// alike in every code page, or a Russian refusal.
TEST_F(WindowsExportTest, NarrowNamesAreAsciiAndNameTheSameFile)
{
    const std::filesystem::path file = working_folder / "users.xlsx";
    write_bytes(file, "x");

    EXPECT_EQ(narrow_library_path("users.xlsx"), "users.xlsx");
    const std::string whole = narrow_library_path(file);
    EXPECT_TRUE(is_ascii(whole)) << whole;
    EXPECT_TRUE(whole.ends_with("\\users.xlsx")) << whole;
    EXPECT_TRUE(std::filesystem::equivalent(path_from_text(whole), file)) << whole;

    try {
        narrow_library_path(working_folder / "книга.xlsx");
        ADD_FAILURE() << "a Cyrillic file name has no ASCII form";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(std::string(error.what()).find("нельзя передать библиотеке книг Excel") !=
                    std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace orvanta::windows_testing
