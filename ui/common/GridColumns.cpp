/*
 * Column steps at 600, 900 and 1200: a width of 899 gives 2 columns, 900 gives 3.
 */
#include "ui/common/GridColumns.h"

int gridColumnsForWidth(int width)
{
    if (width >= 1200)
        return 4;
    if (width >= 900)
        return 3;
    if (width >= 600)
        return 2;
    return 1;
}
