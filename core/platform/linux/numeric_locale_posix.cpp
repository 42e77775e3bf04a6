#include <locale.h>

#include <stdexcept>

#include "core/numeric_locale.h"

namespace orvanta {

// A thread's own locale (uselocale) outranks the process's: a setlocale
// elsewhere meanwhile does not reach this thread.
struct CNumbersOnThisThread::Saved {
    locale_t numbers_in_c = nullptr;
    locale_t previous = nullptr;
};

CNumbersOnThisThread::CNumbersOnThisThread() : saved_(std::make_unique<Saved>())
{
    // The thread's current locale with only its numeric category replaced.
    const locale_t current = duplocale(uselocale(static_cast<locale_t>(nullptr)));
    if (current == nullptr) {
        throw std::runtime_error("Не удалось подготовить запись чисел: нет памяти");
    }
    saved_->numbers_in_c = newlocale(LC_NUMERIC_MASK, "C", current);
    if (saved_->numbers_in_c == nullptr) {
        freelocale(current);
        throw std::runtime_error("Не удалось подготовить запись чисел: нет памяти");
    }
    saved_->previous = uselocale(saved_->numbers_in_c);
}

CNumbersOnThisThread::~CNumbersOnThisThread()
{
    uselocale(saved_->previous);
    freelocale(saved_->numbers_in_c);
}

}  // namespace orvanta
