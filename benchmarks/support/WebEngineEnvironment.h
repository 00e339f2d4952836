#pragma once

namespace BenchSupport {

// Offscreen, without the sandbox when run as root, without the GPU unless flags were given: the web
// engine as the benchmarks run it. Call before the application object is made.
void prepareOffscreenWebEngine();

} // namespace BenchSupport
