#pragma once

// One whole export as a run makes it, without the window: the session
// restored, the link resolved, the history and the members read together,
// both workbooks written and the documents under the limit downloaded, over
// the stand-in libtdjson in a working folder of the test's choice. The tests
// of every platform run it on the same world with the same clock and compare
// what it leaves, as plain text, with one recorded text.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvanta {
class CredentialProtector;
}

namespace orvanta::testing {

// The channel of the export: members of every kind and messages of every
// kind the workbook tells apart, Cyrillic throughout; documents below,
// at and above the limit.
nlohmann::json whole_export_world();

// Puts the world (stand_in_world.json, which the stand-in reads from the
// working folder) and a signed-in session protected with protector into
// working_folder.
void prepare_working_folder(const std::filesystem::path& working_folder,
                            const CredentialProtector& protector);
// The same with another world of the same channel.
void prepare_working_folder(const std::filesystem::path& working_folder,
                            const CredentialProtector& protector, const nlohmann::json& world);

struct WholeExport {
    std::filesystem::path users_workbook;     // relative to the working folder
    std::filesystem::path messages_workbook;  // relative to the working folder
    std::vector<std::string> log;
};

// Runs the export with the working folder as the current directory (and
// back); the session's private folder goes under temporary_root. With
// post_stats the message workbook carries the statistics and the summary,
// whose days are those of Moscow (UTC+3) on every platform, and the log ends
// with the summary's line. Throws what the run would log.
WholeExport run_whole_export(const std::filesystem::path& working_folder,
                             const std::filesystem::path& temporary_root,
                             std::shared_ptr<const CredentialProtector> protector,
                             bool post_stats = false);

// What an export left, as text: both workbooks' cells, every sheet's (read
// back from the files), the ranges of the summary's charts and every stored download's name and size. Paths inside cells are
// written relative to the working folder with "/", so that the text is the
// same on every platform.
std::string whole_export_text(const std::filesystem::path& working_folder,
                              const WholeExport& result);

// The recorded text (whole_export_cells.txt, with the statistics
// whole_export_cells_stats.txt), which the Linux export made.
std::string recorded_whole_export_text(bool post_stats = false);

}  // namespace orvanta::testing
