/* The definitions of the arrays that table.h declares without a bound. */
#include "table.h"

int table[3] = {1, 2, 3};
short pairs[2][2] = {{1, 2}, {3, 4}};
