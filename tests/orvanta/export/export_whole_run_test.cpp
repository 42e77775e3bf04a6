// One whole export over the stand-in on Linux, in a working folder with
// Cyrillic letters and spaces: what it leaves must be the recorded text that
// the Windows build is held to as well (tests/windows/export_windows_test.cpp).

#include <gtest/gtest.h>

#include "core/path_text.h"
#include "orvanta/export/whole_export.h"
#include "support/fake_protector.h"
#include "support/files.h"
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

}  // namespace
}  // namespace orvanta::testing
