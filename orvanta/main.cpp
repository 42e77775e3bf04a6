#include <QApplication>
#include <QMainWindow>

#include "core/core_dumps.h"
#include "core/numeric_locale.h"
#include "orvanta/orvanta_app.h"

// The parameters are declared, never read: Qt's entry point on Windows
// (WinMain, with MinGW as qMain) calls main with the command line.
int main(int, char**)
{
    orvanta::forbid_core_dumps();
    // The program takes no command line; Qt gets only a name, so that none of
    // its own options (-style, -platform, ...) can be passed in either.
    char name[] = "orvanta";
    char* arguments[] = {name, nullptr};
    int count = 1;
    QApplication application(count, arguments);
    // Qt has just set the C library's locale from the user's environment; a
    // Russian desktop's decimal comma would reach the numbers that libraries
    // print into the workbooks.
    orvanta::keep_numbers_in_c_locale();
    QMainWindow window;
    orvanta::OrvantaApp app(&window);
    window.show();
    // Leaving this scope ends a running export first: its waits break off at
    // once and it removes the session it restored.
    return QApplication::exec();
}
