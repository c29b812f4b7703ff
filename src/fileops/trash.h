// The desktop trash that file managers share: a file sent there stays restorable
// from the file manager, and from here by the path it was given. The home trash
// ($XDG_DATA_HOME/Trash) takes files of its own file system; a file elsewhere goes to the trash
// at the top of its file system ($topdir/.Trash/$uid when the administrator made a sticky
// .Trash, else $topdir/.Trash-$uid). Paths are bytes: a name in a legacy encoding is kept as it
// is, percent-encoded in the .trashinfo file as file managers expect.
#pragma once

#include <optional>
#include <string>

namespace velmora::fileops {

// A trash folder that can take a file: its "files" and "info" folders, and the folder that
// relative original paths start from (the file system's top for a top-directory trash; empty
// for the home trash, whose .trashinfo files hold absolute paths).
struct TrashDir {
    std::string files;
    std::string info;
    std::string relativeTo;
};

// The trash that would take `path` (creating its folders when `create`), or nothing when its
// file system has none that this user can write: such a file can only be deleted for good.
std::optional<TrashDir> trashFor(const std::string& path, bool create = true);

struct TrashOutcome {
    bool ok = false;
    bool noTrash = false;    // the file's file system has no trash (nothing changed)
    std::string trashedPath; // where the file is now (in the trash's "files" folder)
    std::string message;     // for reports, when not ok
};

// Moves a regular file (or a link) into its trash: the .trashinfo is written first under a
// free name, then the file is renamed beside it without replacing anything. On failure
// nothing has changed.
TrashOutcome moveToTrash(const std::string& path);

// The .trashinfo file that belongs to a file in a trash's "files" folder.
std::string trashInfoPathFor(const std::string& trashedPath);

// Puts a trashed file back at `original` (never replacing a file there; missing folders are
// created) and removes its .trashinfo. An empty text on success, else what went wrong.
std::string restoreFromTrash(const std::string& trashedPath, const std::string& original);

// The path as the .trashinfo's "Path" key holds it: bytes outside the URL's unreserved
// characters and "/" as %XX.
std::string trashInfoEscape(const std::string& path);

} // namespace velmora::fileops
