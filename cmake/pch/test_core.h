// Headers precompiled for the tests built on Qt Core (see velmora_precompile_headers).
#pragma once
#include "qt_core.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
