#include "tests/support/FaultTriggers.h"

// Outside an anonymous namespace: other translation units could derive, so the call stays virtual.
struct PureBase;
extern PureBase *volatile g_underConstruction;
void callAction();

struct PureBase
{
    PureBase()
    {
        g_underConstruction = this;
        callAction();
    }
    virtual ~PureBase() = default;
    virtual void action() = 0;
};

struct PureDerived : PureBase
{
    void action() override {}
};

PureBase *volatile g_underConstruction = nullptr;

__attribute__((noinline)) void callAction()
{
    g_underConstruction->action();
}

namespace TestSupport {
namespace {
int *volatile s_null = nullptr;
volatile int s_zero = 0;
volatile int s_depthLimit = 1 << 30;

__attribute__((noinline)) int recurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth >= s_depthLimit)
        return frame[0];
    return recurse(depth + 1) + frame[0];
}
} // namespace

// The faults are the point: the undefined-behaviour sanitizer, which ends the program at its first
// report, must leave them to the fault layer.
__attribute__((noinline, no_sanitize("undefined"))) void writeThroughNull()
{
    *s_null = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) void writeThroughNullNoexcept() noexcept
{
    *s_null = 2;
}

namespace {
struct FaultingOnDestruction
{
    ~FaultingOnDestruction() { writeThroughNull(); }
};
} // namespace

__attribute__((noinline)) void writeThroughNullInDestructor()
{
    FaultingOnDestruction object;
}

__attribute__((noinline, no_sanitize("undefined"))) int divideByZero()
{
    return 1 / s_zero;
}

int recurseForever()
{
    return recurse(0);
}

void callPureVirtual()
{
    PureDerived derived;
}

} // namespace TestSupport
