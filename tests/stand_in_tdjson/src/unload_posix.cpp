#include "engine.h"

// Stops the scheduler thread before the library goes away with the process.
// (Windows ends the other threads before it unloads a library at exit.)
__attribute__((destructor)) static void stand_in_unload()
{
    stand_in::Engine::instance().shut_down();
}
