// One whole export over the stand-in on Linux, in a working folder with
// Cyrillic letters and spaces: what it leaves must be the recorded text that
// the Windows build is held to as well (tests/windows/export_windows_test.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <map>
#include <regex>
#include <string>

#include "core/path_text.h"
#include "orvanta/export/whole_export.h"
#include "orvanta/export/workbook_cells.h"
#include "support/fake_protector.h"
#include "support/files.h"
#include "support/process_locale.h"
#include "support/scratch_folder.h"

namespace orvanta::testing {
namespace {

TEST(WholeExport, LeavesTheRecordedCellsFilesAndLog)
{
    ScratchFolder scratch;
    const std::filesystem::path working_folder = scratch / path_from_text("рабочая папка Ивана");
    const std::filesystem::path temporary_root = scratch / path_from_text("временные файлы");
    std::filesystem::create_directory(working_folder);
    std::filesystem::create_directory(temporary_root);
    const auto protector = std::make_shared<FakeProtector>();
    prepare_working_folder(working_folder, *protector);

    const WholeExport result = run_whole_export(working_folder, temporary_root, protector);

    const std::string text = whole_export_text(working_folder, result);
    if (text != recorded_whole_export_text()) {
        // When the export changed on purpose, this file is the new record.
        write_file("whole_export_cells.actual.txt", text);
    }
    EXPECT_EQ(text, recorded_whole_export_text())
        << "written to whole_export_cells.actual.txt in the test's folder of the build";
}

struct ExportedBooks {
    std::map<std::string, std::string> users;
    std::map<std::string, std::string> messages;
};

// Both runs use the same folders, so that the paths in the cells agree.
ExportedBooks export_in(const std::filesystem::path& working_folder,
                        const std::filesystem::path& temporary_root)
{
    std::filesystem::remove_all(working_folder);
    std::filesystem::create_directories(working_folder);
    std::filesystem::create_directories(temporary_root);
    const auto protector = std::make_shared<FakeProtector>();
    prepare_working_folder(working_folder, *protector);
    const WholeExport result = run_whole_export(working_folder, temporary_root, protector);
    return {read_workbook_parts(working_folder / result.users_workbook),
            read_workbook_parts(working_folder / result.messages_workbook)};
}

// The package's parts but the time stamps of its properties.
void expect_same_parts(const std::map<std::string, std::string>& in_c,
                       const std::map<std::string, std::string>& in_locale)
{
    ASSERT_FALSE(in_c.empty());
    for (const auto& [name, bytes] : in_c) {
        if (name == "docProps/core.xml") {
            continue;
        }
        ASSERT_TRUE(in_locale.count(name)) << name;
        const std::string& other = in_locale.at(name);
        const auto differ = std::mismatch(bytes.begin(), bytes.end(), other.begin(), other.end());
        if (differ.first != bytes.end() || differ.second != other.end()) {
            const auto at = static_cast<std::size_t>(differ.first - bytes.begin());
            const std::size_t from = at < 40 ? 0 : at - 40;
            ADD_FAILURE() << name << " differs at byte " << at << ": under C \""
                          << bytes.substr(from, 80) << "\", under the locale \""
                          << other.substr(from, 80) << "\"";
        }
    }
    EXPECT_EQ(in_locale.size(), in_c.size());
}

class CommaLocale : public ::testing::TestWithParam<const char*> {};

TEST_P(CommaLocale, GivesWorkbooksWhoseEveryPartIsAsUnderC)
{
    ScratchFolder scratch;
    ExportedBooks in_c;
    {
        const ProcessLocale c("C");
        in_c = export_in(scratch / "working", scratch / "temporary");
    }
    const ProcessLocale locale(GetParam());
    ASSERT_TRUE(locale.taken()) << GetParam()
                                << " is not installed: scripts/install_deps.sh --with-tests makes it";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the locale must write a decimal comma";
    const ExportedBooks in_locale = export_in(scratch / "working", scratch / "temporary");

    // Widths, margins and date cells: no number with a decimal comma.
    const std::regex comma_number(R"((<v>|=")-?[0-9]+,[0-9])");
    for (const auto* book : {&in_locale.users, &in_locale.messages}) {
        const std::string& sheet = book->at("xl/worksheets/sheet1.xml");
        std::smatch found;
        EXPECT_FALSE(std::regex_search(sheet, found, comma_number))
            << "a decimal comma in the sheet: " << found.str();
    }
    expect_same_parts(in_c.users, in_locale.users);
    expect_same_parts(in_c.messages, in_locale.messages);
}

INSTANTIATE_TEST_SUITE_P(DesktopLocales, CommaLocale,
                         ::testing::Values("ru_RU.UTF-8", "tr_TR.UTF-8", "de_DE.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, 2);
                         });

}  // namespace
}  // namespace orvanta::testing
