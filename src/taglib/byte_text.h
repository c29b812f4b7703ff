// Small helpers for tag texts held as byte strings: the ASCII rules of the shared library.
#pragma once

#include "shared/ascii.h"
