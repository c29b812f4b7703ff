// User categories and the favourite mark. Identifiers are decimal text; one that is not a
// number, or names no stored row, gives false.
#pragma once

#include "database.h"

#include <string>

namespace velmora {

// Creates a category of that (trimmed) name; `id` receives its identifier. False for a blank
// name or one in use (Latin letter case ignored).
bool AddCategory(Database& db, const std::string& name, std::string& id);
// Renames a category; false for a blank name, a name in use (its own included) or no category.
bool UpdateCategory(Database& db, const std::string& name, const std::string& id);
// Deletes a category and its memberships, in one transaction.
bool DeleteCategory(Database& db, const std::string& id);
// Puts a song into a category; false when either is not stored or it is already a member.
bool AddMediaToCategory(Database& db, const std::string& categoryID, const std::string& mediaID);
// Takes a song out of a category; false when it is not a member.
bool DeleteMediaFromCategory(Database& db, const std::string& categoryID,
                             const std::string& mediaID);
// Marks or unmarks a favourite; false when the song is already in that state or not stored.
bool AddMediaToFavor(Database& db, const std::string& mediaID);
bool DeleteMediaFromFavor(Database& db, const std::string& mediaID);

} // namespace velmora
