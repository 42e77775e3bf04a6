#include "orvanta/export/export_test_support.h"

#include <fstream>
#include <stdexcept>

namespace orvanta::testing {

void FakeMediaSource::download_to(const Message& message, const std::filesystem::path& target)
{
    calls.emplace_back(message.id, target);
    if (const auto failure = failures.find(message.id); failure != failures.end()) {
        throw std::runtime_error(failure->second);
    }
    if (leave_nothing.count(message.id) == 0) {
        std::ofstream(target, std::ios::binary) << "file of message " << message.id;
    }
}

}  // namespace orvanta::testing
