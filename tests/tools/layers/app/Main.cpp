#include "high/High.h"
#include "low/Low.h"
#ifdef WITH_HOOK
#include "tests/Hook.h"
#endif
