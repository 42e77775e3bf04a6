// The main of the GoogleTest programs on Linux. It takes the C library's
// locale from the environment, as the desktop program's toolkit does when
// it starts, so that a test run under LC_ALL=ru_RU.UTF-8 meets what a
// Russian desktop meets. A run that asks for a locale (ORVANTA_TEST_LOCALE)
// fails when the machine lacks it, rather than testing C unawares.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const char* taken = std::setlocale(LC_ALL, "");
    const char* wanted = std::getenv("ORVANTA_TEST_LOCALE");
    if (wanted != nullptr && (taken == nullptr || std::strstr(taken, wanted) == nullptr)) {
        std::fprintf(stderr,
                     "the locale %s is not installed here: scripts/install_deps.sh --with-tests "
                     "makes it\n",
                     wanted);
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
