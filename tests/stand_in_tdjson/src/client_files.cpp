// Files: downloads into files_directory as TDLib lays them out, and the file objects that report
// them.

#include <fstream>
#include <system_error>

#include "client.h"
#include "schema.h"

namespace stand_in {

namespace {

constexpr const char* download_failed = "File download has failed or was canceled";

std::string clean_name(const std::string& name)
{
    std::string clean;
    for (const char c : name) {
        clean += c == '/' || c == '\\' || c == '\0' ? '_' : c;
    }
    return clean == "." || clean == ".." ? std::string() : clean;
}

bool is_download_of(const Job& job, std::int64_t file_id)
{
    return !job.step && type_of(job.request) == "downloadFile" &&
           int_field(job.request, "file_id") == file_id;
}

}  // namespace

Json Client::file_object(std::int64_t file_id) const
{
    const auto world_file = world_.file(file_id);
    const auto size = world_file ? world_file->size : 0;
    const auto local = local_files_.find(file_id);
    const bool completed = local != local_files_.end() && local->second.completed;
    const auto have = completed                     ? size
                      : local != local_files_.end() ? local->second.partial_size
                                                    : 0;
    return Schema::get().make("file",
                              {{"id", file_id},
                               {"size", size},
                               {"expected_size", size},
                               {"local",
                                {{"path", completed ? local->second.path.string() : std::string()},
                                 {"can_be_downloaded", true},
                                 {"can_be_deleted", completed},
                                 {"is_downloading_completed", completed},
                                 {"downloaded_prefix_size", have},
                                 {"downloaded_size", have}}},
                               {"remote",
                                {{"id", "StandInRemoteFile" + std::to_string(file_id)},
                                 {"unique_id", "StandInUnique" + std::to_string(file_id)},
                                 {"is_uploading_completed", true},
                                 {"uploaded_size", size}}}});
}

void Client::refresh_files(Json& node) const
{
    if (node.is_array()) {
        for (auto& element : node) {
            refresh_files(element);
        }
    } else if (node.is_object()) {
        if (type_of(node) == "file") {
            node = file_object(int_field(node, "id"));
            return;
        }
        for (auto& [key, member] : node.items()) {
            refresh_files(member);
        }
    }
}

void Client::download_file(const Json& request)
{
    const auto file_id = int_field(request, "file_id");
    downloads_in_flight_.erase(file_id);
    const auto world_file = world_.file(file_id);
    if (!world_file) {
        fail(request, 400, "Invalid file identifier");
        return;
    }
    const auto priority = int_field(request, "priority");
    if (priority < 1 || priority > 32) {
        fail(request, 400, "Download priority must be between 1 and 32");
        return;
    }
    if (int_field(request, "offset") < 0 || int_field(request, "limit") < 0) {
        fail(request, 400, "Parameters offset and limit must be non-negative");
        return;
    }
    auto& local = local_files_[file_id];
    std::error_code error;
    if (!local.completed || !std::filesystem::exists(local.path, error)) {
        auto name = clean_name(world_file->file_name);
        if (name.empty()) {
            name = "file_" + std::to_string(file_id);
        }
        auto path = files_directory_ / world_file->folder / name;
        for (const auto& [other_id, other] : local_files_) {
            if (other_id != file_id && other.path == path) {
                path = path.parent_path() / (path.stem().string() + "_" + std::to_string(file_id) +
                                             path.extension().string());
            }
        }
        std::filesystem::create_directories(path.parent_path(), error);
        const auto bytes = file_bytes(file_id, *world_file);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            local_files_.erase(file_id);
            fail(request, 400, download_failed);
            return;
        }
        local.path = path;
        local.completed = true;
    }
    update_one("updateFile", "file", file_object(file_id));
    reply(request, file_object(file_id));
}

void Client::cancel_download_file(const Json& request)
{
    const auto file_id = int_field(request, "file_id");
    downloads_in_flight_.erase(file_id);
    auto cancelled =
        engine_.take_jobs(id_, [file_id](const Job& job) { return is_download_of(job, file_id); });
    for (auto job = hung_.begin(); job != hung_.end();) {
        if (is_download_of(*job, file_id)) {
            cancelled.push_back(std::move(*job));
            job = hung_.erase(job);
        } else {
            ++job;
        }
    }
    for (const auto& job : cancelled) {
        fail(job.request, 400, download_failed);
    }
    reply(request, Json{{"@type", "ok"}});
}

void Client::delete_file(const Json& request)
{
    const auto file_id = int_field(request, "file_id");
    if (!world_.file(file_id)) {
        fail(request, 400, "Invalid file identifier");
        return;
    }
    if (const auto local = local_files_.find(file_id); local != local_files_.end()) {
        std::error_code error;
        std::filesystem::remove(local->second.path, error);
        local_files_.erase(local);
        update_one("updateFile", "file", file_object(file_id));
    }
    reply(request, Json{{"@type", "ok"}});
}

void Client::get_file(const Json& request)
{
    const auto file_id = int_field(request, "file_id");
    if (!world_.file(file_id)) {
        fail(request, 400, "Invalid file identifier");
        return;
    }
    reply(request, file_object(file_id));
}

}  // namespace stand_in
