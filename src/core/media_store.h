// Storing, updating and removing songs, keeping Artist and Album in step with SongList: a name
// is stored once (Latin letter case ignored) and a row no song refers to is removed. Every
// operation is one transaction (a savepoint inside a run's batch).
#pragma once

#include "database.h"

#include "shared/media_types.h"

#include <string>

namespace velmora {

// Stores a new song and writes its identifier into `media.FileID`. False when the file (same
// FilePath and FileName) is already stored or on any failure (logged); nothing half-stored.
bool saveMediaToDB(Database& db, TMediaInfo& media);

// Rewrites the row named by `media.FileID`. A changed artist or album name is looked up or
// inserted and the song refers to it (no other song changes); an empty name keeps the song's
// current one; a row left without songs is removed.
bool updateMediaInDB(Database& db, const TMediaInfo& media);

// Removes the song, its category memberships and any artist or album row it leaves unused.
bool DeleteMediaFromDB(Database& db, const std::string& fileID);

// DeleteMediaFromDB, then deletes the regular file at `fullPath` when there is one. True when
// the row is gone and the file is gone or was never there.
bool DeleteMediaFromDisk(Database& db, const std::string& fileID, const std::string& fullPath);

// True when a song of that folder and file name is stored.
bool isMediaStored(Database& db, const std::string& filePath, const std::string& fileName);

} // namespace velmora
