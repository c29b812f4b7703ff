// Headers precompiled for the window tests (see velmora_precompile_headers).
#pragma once
#include "qt_widgets.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
