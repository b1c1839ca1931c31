// Filling value cells that need no host memory.
#pragma once

#include "host/types.h"

// A boolean cell (code 11): the value word cleared, then its first byte set.
inline void PutBoolean(tVariant* cell, bool value) {
    cell->type = VTYPE_BOOL;
    cell->value.pointer = nullptr;
    cell->value.boolean = value;
}
