// The media-library core: everything a program needs to keep a music library in SQLite.
#pragma once

#include "core/categories.h"
#include "core/change_result.h"
#include "core/custom_tag.h"
#include "core/database.h"
#include "core/directory_scanner.h"
#include "core/drives.h"
#include "core/file_types.h"
#include "core/media_add_run.h"
#include "core/media_query.h"
#include "core/media_store.h"
#include "core/schema.h"
#include "core/search_condition.h"
#include "core/update_run.h"
