#pragma once

#include <functional>

class Application;

// The whole life of the client process: single-instance claim, start-up, the guarded event loop
// and shut-down. afterShow runs once the main window is shown, before the loop starts.
int runClient(int argc, char **argv, const std::function<void(Application &)> &afterShow = {});
