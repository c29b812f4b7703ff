// Storing, updating and removing songs, keeping Artist and Album in step with SongList: a name
// is stored once (Latin letter case ignored) and a row no song refers to is removed. Every
// operation is one transaction (a savepoint inside a run's batch).
#pragma once

#include "change_result.h"
#include "database.h"

#include "shared/media_types.h"

#include <string>

namespace velmora {

// Stores a new song and writes its identifier into `media.FileID`. NothingToDo when the file
// (same FilePath and FileName) is already stored; any failure is logged; nothing half-stored.
ChangeResult saveMediaToDB(Database& db, TMediaInfo& media);

// Rewrites the row named by `media.FileID`. A changed artist or album name is looked up or
// inserted and the song refers to it (no other song changes); an empty name keeps the song's
// current one; a row left without songs is removed.
ChangeResult updateMediaInDB(Database& db, const TMediaInfo& media);

// Removes the song, its category memberships and any artist or album row it leaves unused.
ChangeResult DeleteMediaFromDB(Database& db, const std::string& fileID);

// For a run that read the song list earlier and its files since: the same changes, made only
// while the row still names the file the run read (`media.FilePath` and `FileName`, or
// `filePath` and `fileName`). NotFound when another writer has moved or removed the song
// meanwhile; the row is then left as that writer made it.
ChangeResult updateMediaAtPathInDB(Database& db, const TMediaInfo& media);
ChangeResult DeleteMediaAtPathFromDB(Database& db, const std::string& fileID,
                                     const std::string& filePath, const std::string& fileName);

// DeleteMediaFromDB, then deletes the regular file at `fullPath` when there is one. Done when
// the row is gone and the file is gone or was never there; FileError when the file stays.
ChangeResult DeleteMediaFromDisk(Database& db, const std::string& fileID,
                                 const std::string& fullPath);

// Records the song's lyric file and nothing else of its row (a lookup that found lyrics must not
// write back a row read before another program changed it). NotFound when there is no such song.
ChangeResult setMediaLyricFile(Database& db, std::int64_t id, const std::string& lyricFile);

// True when a song of that folder and file name is stored.
bool isMediaStored(Database& db, const std::string& filePath, const std::string& fileName);

} // namespace velmora
