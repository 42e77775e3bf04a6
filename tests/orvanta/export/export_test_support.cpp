#include "orvanta/export/export_test_support.h"

#include <fstream>
#include <stdexcept>
#include <thread>

namespace orvanta::testing {

void FakeMediaSource::download_to(const Message& message, const std::filesystem::path& target)
{
    {
        std::lock_guard lock(mutex);
        calls.emplace_back(message.id, target);
    }
    const int now_running = ++running;
    // A failed exchange reloads most, so the loop ends once the peak reaches now_running.
    for (int most = most_at_once; most < now_running && !most_at_once.compare_exchange_weak(most, now_running);) {
    }
    if (const auto delay = delays.find(message.id); delay != delays.end()) {
        std::this_thread::sleep_for(delay->second);
    }
    --running;
    if (const auto failure = failures.find(message.id); failure != failures.end()) {
        throw std::runtime_error(failure->second);
    }
    if (leave_nothing.count(message.id) == 0) {
        std::ofstream(target, std::ios::binary) << "file of message " << message.id;
    }
}

const ReadCell& ReadBook::at(int row, int column) const
{
    const auto found = cells.find({row, column});
    if (found == cells.end()) {
        throw std::out_of_range("no cell at row " + std::to_string(row) + ", column " +
                                std::to_string(column));
    }
    return found->second;
}

int ReadBook::column(std::string_view header) const
{
    for (const auto& [place, cell] : cells) {
        if (place.first == 1 && cell.value.is_string() && cell.value.get<std::string>() == header) {
            return place.second;
        }
    }
    throw std::out_of_range("no column headed " + std::string(header));
}

int ReadBook::row_count() const
{
    return cells.empty() ? 0 : cells.rbegin()->first.first;
}

std::vector<std::string> ReadBook::row_texts(int row, int columns) const
{
    std::vector<std::string> texts;
    for (int column = 1; column <= columns; ++column) {
        texts.push_back(has(row, column) ? at(row, column).value.get<std::string>()
                                         : std::string("<empty>"));
    }
    return texts;
}

}  // namespace orvanta::testing
