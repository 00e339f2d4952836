#include "high/High.h"
#include "generated/Missing.h"
