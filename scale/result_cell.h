// The boolean result cell of the scale link's host methods.
#pragma once

#include "host/types.h"

inline void PutBoolean(tVariant* cell, bool value) {
    cell->type = VTYPE_BOOL;
    cell->value.pointer = nullptr;
    cell->value.boolean = value;
}
