#pragma once

#include <functional>

namespace TestSupport {

// Runs a real event loop until done() holds or timeoutMs pass; returns done().
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);

} // namespace TestSupport
