#pragma once

#include <functional>

namespace TestSupport {

// Runs a real event loop until done() holds or timeoutMs pass; returns done().
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);

// Runs a real event loop for the given time (for "nothing more happens" checks).
void runEventLoop(int ms);

} // namespace TestSupport
