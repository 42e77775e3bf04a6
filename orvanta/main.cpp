#include <QApplication>
#include <QMainWindow>

#include "orvanta/orvanta_app.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    orvanta::OrvantaApp app(&window);
    window.show();
    const int status = QApplication::exec();
    // A run's worker must not keep the program alive nor run its teardown
    // against a closed window: end the process here.
    std::quick_exit(status);
}
