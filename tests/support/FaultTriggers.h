#pragma once

// Real hardware faults and run-time failures for the crash tests' helper programs.
namespace TestSupport {

void writeThroughNull();
// The fault cannot unwind: the exception would have to leave a noexcept function.
void writeThroughNullNoexcept() noexcept;
// The same from a destructor, which is noexcept without saying so.
void writeThroughNullInDestructor();
int divideByZero();
// Unbounded recursion, 512 bytes a frame, until the stack overflows.
int recurseForever();
// Calls a pure virtual function while its object is still being constructed.
void callPureVirtual();

} // namespace TestSupport
