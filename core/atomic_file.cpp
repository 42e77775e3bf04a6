#include "core/atomic_file.h"

#include <array>
#include <random>

namespace orvanta {

std::filesystem::path temporary_path_beside(const std::filesystem::path& target)
{
    static constexpr std::array<char, 16> hex{'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    // random_device alone: seeding an engine once per call gains nothing here.
    std::random_device random;
    std::string suffix = ".tmp-";
    for (int i = 0; i < 4; ++i) {
        const unsigned int word = random();
        for (int shift = 0; shift < 32; shift += 4) {
            suffix += hex[(word >> shift) & 0xF];
        }
    }
    std::filesystem::path temporary = target;
    temporary += suffix;
    return temporary;
}

}  // namespace orvanta
