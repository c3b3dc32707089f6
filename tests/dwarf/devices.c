/* The variables declared in devices.h, defined in a file of their own. */
#include "devices.h"

struct motor motor = {1, 2, {1.0f, 2.0f, 3.0f, 4}, 0, kRunning, {5, 6, 7}};
volatile u32 tick_count;
