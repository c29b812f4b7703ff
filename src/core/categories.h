// User categories and the favourite mark. Identifiers are decimal text; one that is not a
// number gives Rejected, one that names no stored row NotFound. Every change tests as true only
// when it was made.
#pragma once

#include "change_result.h"
#include "database.h"

#include <string>

namespace velmora {

// Creates a category of that (trimmed) name; `id` receives its identifier. Rejected for a
// blank name or one in use (Latin letter case ignored).
ChangeResult AddCategory(Database& db, const std::string& name, std::string& id);
// Renames a category; Rejected for a blank name or a name in use (its own included).
ChangeResult UpdateCategory(Database& db, const std::string& name, const std::string& id);
// Deletes a category and its memberships, in one transaction.
ChangeResult DeleteCategory(Database& db, const std::string& id);
// Puts a song into a category; NothingToDo when it is a member already.
ChangeResult AddMediaToCategory(Database& db, const std::string& categoryID,
                                const std::string& mediaID);
// Takes a song out of a category; NothingToDo when it is not a member.
ChangeResult DeleteMediaFromCategory(Database& db, const std::string& categoryID,
                                     const std::string& mediaID);
// Marks or unmarks a favourite; NothingToDo when the song is already in that state.
ChangeResult AddMediaToFavor(Database& db, const std::string& mediaID);
ChangeResult DeleteMediaFromFavor(Database& db, const std::string& mediaID);

} // namespace velmora
