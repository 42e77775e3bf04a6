#include <QApplication>
#include <QMainWindow>

#include <cstdlib>

#include "core/core_dumps.h"
#include "orvanta/orvanta_app.h"

int main()
{
    orvanta::forbid_core_dumps();
    // The program takes no command line; Qt gets only a name, so that none of
    // its own options (-style, -platform, ...) can be passed in either.
    char name[] = "orvanta";
    char* arguments[] = {name, nullptr};
    int count = 1;
    QApplication application(count, arguments);
    QMainWindow window;
    orvanta::OrvantaApp app(&window);
    window.show();
    const int status = QApplication::exec();
    // A run's worker must not keep the program alive nor run its teardown
    // against a closed window: end the process here.
    std::quick_exit(status);
}
