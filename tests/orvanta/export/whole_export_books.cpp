// Writes the workbooks of the whole export with the post statistics on, over
// the stand-in, for the checks and pictures that open them in another program
// (LibreOffice): the same world, clock and Cyrillic working folder as
// export_whole_run_test, whose recorded cells they therefore carry.
//
// Usage: whole_export_books <folder> [--week]
// The export runs in <folder>/рабочая папка Ивана; the two workbooks' paths
// are printed, the member workbook's first. With --week the same posts are
// spread over a week and each has its reach, so that the summary's charts
// have days to draw (the world of the summary's picture).

#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "core/path_text.h"
#include "orvanta/export/whole_export.h"
#include "support/fake_protector.h"

namespace {

using nlohmann::json;

// Days before 05.03.2024 of each post (by id), with a day of none among them.
const std::map<std::int64_t, std::int64_t> days_back = {{14, 0}, {13, 0}, {12, 0}, {11, 1}, {10, 1},
                                                        {9, 2},  {8, 3},  {7, 3},  {6, 3},  {5, 3},
                                                        {4, 5},  {3, 6},  {2, 6},  {1, 6}};

json week_world()
{
    json world = orvanta::testing::whole_export_world();
    for (json& message : world["chats"][0]["messages"]) {
        const std::int64_t id = message["id"].get<std::int64_t>();
        message["date"] = message["date"].get<std::int64_t>() - days_back.at(id) * 86'400;
        if (message.contains("edit_date")) {
            message["edit_date"] =
                message["edit_date"].get<std::int64_t>() - days_back.at(id) * 86'400;
        }
        if (!message.contains("interaction_info")) {
            message["interaction_info"] = {{"view_count", 180 + 45 * id},
                                           {"forward_count", id % 3},
                                           {"reactions", {{"reactions", json::array()}}}};
        }
    }
    return world;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool week = argc == 3 && std::strcmp(argv[2], "--week") == 0;
    if (argc != 2 && !week) {
        std::cerr << "usage: whole_export_books <folder> [--week]\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
        const std::filesystem::path working_folder =
            folder / orvanta::path_from_text("рабочая папка Ивана");
        const std::filesystem::path temporary_root =
            folder / orvanta::path_from_text("временные файлы");
        std::filesystem::create_directories(working_folder);
        std::filesystem::create_directories(temporary_root);
        const auto protector = std::make_shared<orvanta::testing::FakeProtector>();
        orvanta::testing::prepare_working_folder(
            working_folder, *protector,
            week ? week_world() : orvanta::testing::whole_export_world());
        const orvanta::testing::WholeExport result =
            orvanta::testing::run_whole_export(working_folder, temporary_root, protector, true);
        std::cout << orvanta::path_text(working_folder / result.users_workbook) << "\n"
                  << orvanta::path_text(working_folder / result.messages_workbook) << "\n";
    } catch (const std::exception& failure) {
        std::cerr << "whole_export_books: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
