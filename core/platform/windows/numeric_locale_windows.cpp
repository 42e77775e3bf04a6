#include <clocale>
#include <locale.h>
#include <string>

#include "core/numeric_locale.h"

namespace orvanta {

// The C runtime's per-thread locale: once a thread has its own, setlocale
// on another thread no longer reaches it, and its own setlocale only it.
struct CNumbersOnThisThread::Saved {
    int previous_mode = 0;
    std::string previous_numeric;
};

CNumbersOnThisThread::CNumbersOnThisThread() : saved_(std::make_unique<Saved>())
{
    saved_->previous_mode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    saved_->previous_numeric = numeric != nullptr ? numeric : "C";
    std::setlocale(LC_NUMERIC, "C");
}

CNumbersOnThisThread::~CNumbersOnThisThread()
{
    std::setlocale(LC_NUMERIC, saved_->previous_numeric.c_str());
    _configthreadlocale(saved_->previous_mode);
}

}  // namespace orvanta
