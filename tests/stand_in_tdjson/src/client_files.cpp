// Files: downloads into files_directory as TDLib lays them out, and the file objects that report
// them.

#include <algorithm>
#include <fstream>
#include <system_error>

#include "client.h"
#include "core/path_text.h"
#include "schema.h"

namespace stand_in {

namespace {

// Simulates file downloads on disk and builds the file objects that report their progress.
// download_file checks a request, queues it in the file's waiting list and starts a transfer if
// none is running. transfer_step appends the bytes that are due and reschedules itself until
// end_transfer moves the file or gives up, then answers the queued requests. Cancelling and
// deleting go through end_transfer too, so waiting requests are answered before the state goes
// away. These methods share local_files_, where have must match the length of the partial file,
// because writing resumes from there.
constexpr const char* download_failed = "File download has failed or was canceled";

// Makes a name usable as a single path component: "a/b.txt" becomes "a_b.txt". "." and ".." come
// back empty, as an empty name does, and end_transfer then falls back to "file_" plus the id.
std::string clean_name(const std::string& name)
{
    std::string clean;
    for (const char c : name) {
        clean += c == '/' || c == '\\' || c == '\0' ? '_' : c;
    }
    return clean == "." || clean == ".." ? std::string() : clean;
}

// A job with a step is a piece of a running transfer and carries no request to answer, so it does
// not match. Running transfers are found through waiting instead.
bool is_download_of(const Job& job, std::int64_t file_id)
{
    return !job.step && type_of(job.request) == "downloadFile" &&
           int_field(job.request, "file_id") == file_id;
}

}  // namespace

// Combines the world's size with the local state. The path stays empty until completion, so a
// partial file is not exposed, and a non-empty waiting list is what counts as an active download.
// An id unknown to the world gives size 0.
Json Client::file_object(std::int64_t file_id) const
{
    const auto world_file = world_.file(file_id);
    const auto size = world_file ? world_file->size : 0;
    const auto local = local_files_.find(file_id);
    const bool known = local != local_files_.end();
    const bool completed = known && local->second.completed;
    const auto have = completed ? size : known ? local->second.have : 0;
    return Schema::get().make("file",
                              {{"id", file_id},
                               {"size", size},
                               {"expected_size", size},
                               {"local",
                                {{"path", completed ? orvanta::path_text(local->second.path) : std::string()},
                                 {"can_be_downloaded", true},
                                 {"can_be_deleted", completed},
                                 {"is_downloading_active", known && !local->second.waiting.empty()},
                                 {"is_downloading_completed", completed},
                                 {"downloaded_prefix_size", have},
                                 {"downloaded_size", have}}},
                               {"remote",
                                {{"id", "StandInRemoteFile" + std::to_string(file_id)},
                                 {"unique_id", "StandInUnique" + std::to_string(file_id)},
                                 {"is_uploading_completed", true},
                                 {"uploaded_size", size}}}});
}

// Walks the tree and swaps each file object for its present state, found by id. It does not
// descend into the replacement, which is already fresh.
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

// A download writes its bytes into a partial file under files_directory/temp, then moves it to its
// folder when complete; one that fails or is cancelled keeps its partial file until deleteFile.
// With download_bytes_per_second the bytes arrive in steps, each announced by updateFile.
void Client::download_file(const Json& request)
{
    const auto file_id = int_field(request, "file_id");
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
    // Creates the entry if there is none, which is why the checks on the request come first.
    auto& local = local_files_[file_id];
    std::error_code error;
    if (local.completed && std::filesystem::exists(local.path, error)) {
        update_one("updateFile", "file", file_object(file_id));
        reply(request, file_object(file_id));
        return;
    }
    local.waiting.push_back(request);
    if (local.waiting.size() > 1) {
        return;  // answered with the transfer under way
    }
    // Starts from nothing if the finished file has vanished, the entry is new, or the partial file
    // is gone. Otherwise have is kept and the transfer resumes. The reset would drop the queued
    // request, so waiting is carried across it.
    if (local.completed || local.path.empty() || !std::filesystem::exists(local.path, error)) {
        auto waiting = std::move(local.waiting);
        local = LocalFile{};
        local.path = files_directory_ / "temp" / ("file_" + std::to_string(file_id) + ".part");
        local.waiting = std::move(waiting);
        std::filesystem::create_directories(local.path.parent_path(), error);
        // Creates the file empty, dropping leftovers at that path, since transfer_step appends.
        std::ofstream(local.path, std::ios::binary | std::ios::trunc);
    }
    local.bytes = file_bytes(file_id, *world_file);
    // A new number for each transfer lets a step scheduled for an earlier one see that it is
    // stale, even after the entry was deleted and made again.
    local.transfer = ++transfers_;
    local.since = answer_due_.value_or(Clock::now());
    // Pacing counts from here, so bytes kept from an earlier attempt are not taken as sent by this
    // one.
    local.had = local.have;
    if (world_.download_bytes_per_second <= 0 || !answer_due_) {
        transfer_step(file_id, local.transfer);
        return;
    }
    // The transfer begins once the request's latency has passed.
    Job job;
    job.client_id = id_;
    job.step = [this, file_id, transfer = local.transfer] { transfer_step(file_id, transfer); };
    engine_.schedule(*answer_due_, std::move(job));
}

void Client::transfer_step(std::int64_t file_id, std::uint64_t transfer)
{
    const auto found = local_files_.find(file_id);
    if (found == local_files_.end() || found->second.transfer != transfer ||
        found->second.waiting.empty()) {
        return;  // cancelled or deleted meanwhile
    }
    auto& local = found->second;
    constexpr double step_seconds = 0.02;
    const auto size = static_cast<std::int64_t>(local.bytes.size());
    const auto content = world_.file(file_id)->content;
    // Without break_at the limit is size + 1, which is out of reach because completion at size is
    // tested first. With size 1000 and break_at 400, the transfer fails at 400 bytes, and a retry
    // resumes there and fails again.
    const auto break_at = content.is_object() && content.contains("break_at")
                              ? int_field(content, "break_at")
                              : size + 1;
    // The bytes due by now at the file's rate since the transfer began, so that a step that
    // comes late does not slow the file down.
    const double rate = world_.download_bytes_per_second / std::max(world_.time_scale, 1e-9);
    std::int64_t chunk = size - local.have;
    if (world_.download_bytes_per_second > 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - local.since).count();
        // Total due minus what is already there. With had 0, rate 50000 and 0.05 s elapsed, 2500
        // bytes are due; if have is 1000, the chunk is 1500.
        chunk = std::min(chunk, local.had + static_cast<std::int64_t>(rate * elapsed) - local.have);
    }
    chunk = std::min(chunk, std::max<std::int64_t>(break_at - local.have, 0));
    std::ofstream out(local.path, std::ios::binary | std::ios::app);
    out.write(local.bytes.data() + local.have, static_cast<std::streamsize>(chunk));
    // Closing flushes the stream, so a write that fails late still shows in the test below.
    out.close();
    if (!out) {
        // Whatever reached the disk stays in the partial file.
        std::error_code error;
        const auto written = std::filesystem::file_size(local.path, error);
        // Taking the real length keeps have in line with the disk, so a later resume appends at
        // the right place.
        local.have = error ? local.have : static_cast<std::int64_t>(written);
        end_transfer(file_id, false);
        return;
    }
    local.have += chunk;
    if (local.have >= size) {
        end_transfer(file_id, true);
    } else if (local.have >= break_at) {
        end_transfer(file_id, false);
    } else {
        if (chunk > 0) {
            update_one("updateFile", "file", file_object(file_id));
        }
        Job job;
        job.client_id = id_;
        job.step = [this, file_id, transfer] { transfer_step(file_id, transfer); };
        // The next step, or the moment the last byte is due when that comes first.
        const double rest = static_cast<double>(std::min(size, break_at) - local.have) / rate;
        // With 100 bytes left at 50000 bytes a second, rest is 0.002 s, shorter than a 0.02 s step
        // at time scale 1. Rate is not zero here: an unpaced transfer has already ended above.
        const auto delay = std::chrono::duration<double>(
            std::min(step_seconds * world_.time_scale, std::max(rest, 0.0)));
        engine_.schedule(Clock::now() + std::chrono::duration_cast<Clock::duration>(delay),
                         std::move(job));
    }
}

void Client::end_transfer(std::int64_t file_id, bool completed)
{
    auto& local = local_files_[file_id];
    // The list is emptied before updateFile goes out, so the file object no longer says the
    // download is active. Resetting transfer stops any step still scheduled.
    auto waiting = std::move(local.waiting);
    local.waiting.clear();
    local.bytes.clear();
    local.transfer = 0;
    if (completed) {
        const auto world_file = world_.file(file_id);
        auto name = clean_name(world_file->file_name);
        if (name.empty()) {
            name = "file_" + std::to_string(file_id);
        }
        auto path = files_directory_ / world_file->folder / orvanta::path_from_text(name);
        // Another file's entry may hold the same path. For file 7, "a.txt" then becomes "a_7.txt".
        for (const auto& [other_id, other] : local_files_) {
            if (other_id != file_id && other.path == path) {
                path = path.parent_path() /
                       orvanta::path_from_text(orvanta::path_text(path.stem()) + "_" +
                                               std::to_string(file_id) +
                                               orvanta::path_text(path.extension()));
            }
        }
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        // This call sets error anew, so the move alone decides the outcome. If it fails, path and
        // have still describe the full partial file, and a later download has just the move left
        // to do.
        std::filesystem::rename(local.path, path, error);
        if (!error) {
            local.path = path;
            local.completed = true;
        }
        completed = !error;
    }
    update_one("updateFile", "file", file_object(file_id));
    for (const auto& request : waiting) {
        if (completed) {
            reply(request, file_object(file_id));
        } else {
            fail(request, 400, download_failed);
        }
    }
}

void Client::cancel_download_file(const Json& request)
{
    const auto file_id = int_field(request, "file_id");
    // Requests not yet begun sit among the engine's jobs or in hung_ and have no transfer to end,
    // so they are failed directly.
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
    // Ending the transfer as failed keeps have and the partial file, so a later download can
    // resume.
    if (const auto local = local_files_.find(file_id);
        local != local_files_.end() && !local->second.waiting.empty()) {
        end_transfer(file_id, false);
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
        // Answers the waiting requests while the entry still exists.
        if (!local->second.waiting.empty()) {
            end_transfer(file_id, false);
        }
        std::error_code error;
        std::filesystem::remove(local->second.path, error);
        // Erased before the update, so that file_object reports nothing downloaded.
        local_files_.erase(file_id);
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
