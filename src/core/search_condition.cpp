#include "search_condition.h"

#include "text_rules.h"

#include "shared/legacy_code_page.h"
#include "shared/shown_name.h"

#include <sstream>

namespace velmora {
namespace {

enum class Case { Ignore, Exact };

class ClauseBuilder {
  public:
    ClauseBuilder() { out_.sql = " 1=1 "; }

    // A number test; a value that is not a number matches nothing.
    void number(const char* column, const std::string& value) {
        if (const auto id = text::parseId(value)) {
            out_.sql += std::string(" AND ") + column + " = ?";
            out_.values.emplace_back(*id);
        } else {
            nothing();
        }
    }

    // `column` may be NULL (a song without artist or album, no lyric file): it counts as empty.
    void textTest(const char* column, const TSingleConditon& c, Case equalCase) {
        if (c.Exact) {
            out_.sql += std::string(" AND COALESCE(") + column + ", '') = ?";
            if (equalCase == Case::Ignore) out_.sql += " COLLATE NOCASE";
            out_.values.emplace_back(c.Value);
        } else {
            contains(column, c.Value);
        }
    }

    // Equality on a column that is never NULL, so its index serves the test.
    void textTestIndexed(const char* column, const TSingleConditon& c) {
        if (c.Exact) {
            out_.sql += std::string(" AND ") + column + " = ?";
            out_.values.emplace_back(c.Value);
        } else {
            contains(column, c.Value);
        }
    }

    // A file name as shown: the exact test also takes the bytes themselves, so a condition
    // built from a stored name (by bytes) finds it whatever it shows as.
    void shownNameTest(const char* column, const TSingleConditon& c) {
        const std::string shown = std::string("shown_name(") + column + ")";
        if (!c.Exact) return contains(shown.c_str(), c.Value);
        out_.sql += std::string(" AND (COALESCE(") + column + ", '') = ? OR " + shown + " = ?)";
        out_.values.emplace_back(c.Value);
        out_.values.emplace_back(c.Value);
    }

    void contains(const char* column, const std::string& value) {
        if (value.empty()) return nothing();
        out_.sql += std::string(" AND ") + column + " LIKE ? ESCAPE '\\'";
        out_.values.emplace_back(text::likeContains(value));
    }

    // A test on the song's artist or album row. Where a song without that row (a NULL name)
    // can never match, the test becomes `SongList.<idColumn> IN (SELECT ID FROM <table> ...)`:
    // SQLite then reads the few matching rows of the small table and finds their songs by
    // index, instead of joining every song (on a large library 20 times faster). The one test
    // that a missing row can pass, an exact empty name, keeps the join.
    void joined(const char* table, const char* idColumn, const char* nameColumn,
                const TSingleConditon& id, const TSingleConditon& name) {
        const std::string in =
            std::string(" AND SongList.") + idColumn + " IN (SELECT ID FROM " + table + " WHERE ";
        if (id.Enabled) {
            if (const auto n = text::parseId(id.Value))
                raw(in + "ID = ?)", *n);
            else
                nothing();
        } else if (name.Enabled) {
            if (!name.Exact) {
                if (name.Value.empty()) return nothing();
                raw(in + nameColumn + " LIKE ? ESCAPE '\\')", text::likeContains(name.Value));
            } else if (!name.Value.empty()) {
                raw(in + nameColumn + " = ? COLLATE NOCASE)", name.Value);
            } else {
                textTest((std::string(table) + "." + nameColumn).c_str(), name, Case::Ignore);
            }
        }
    }

    void raw(const std::string& sql, SqlValue v) {
        out_.sql += sql;
        out_.values.push_back(std::move(v));
    }

    void nothing() { out_.sql += " AND 0"; }
    WhereClause take() { return std::move(out_); }

  private:
    WhereClause out_;
};

bool equalText(const std::string& field, const std::string& value, Case c) {
    return c == Case::Ignore ? text::equalsNoCase(field, value) : field == value;
}

bool textMatches(const std::string& field, const TSingleConditon& c, Case equalCase) {
    return c.Exact ? equalText(field, c.Value, equalCase) : text::containsNoCase(field, c.Value);
}

// What shownNameTest does in SQL.
bool shownNameMatches(const std::string& name, const TSingleConditon& c) {
    const std::string shown = shownNameText(name, legacyCodePage());
    if (!c.Exact) return text::containsNoCase(shown, c.Value);
    return name == c.Value || shown == c.Value;
}

bool inCategoryList(const std::string& list, std::int64_t id) {
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (text::parseId(item) == id) return true;
    }
    return false;
}

} // namespace

void createCondition(TSearchConditon& c) {
    c = TSearchConditon{};
    c.CategoryID.Exact = true;
    c.ID.Exact = true;
    c.IsFavor.Exact = true;
    c.IsFavor.Value = "0";
    c.MusicType.Exact = true;
}

TSearchConditon createCondition() {
    TSearchConditon c;
    createCondition(c);
    return c;
}

WhereClause buildWhereClause(const TSearchConditon& c) {
    ClauseBuilder b;
    b.joined("Album", "AlbumID", "AlbumName", c.AlbumID, c.AlbumName);
    b.joined("Artist", "ArtistID", "ArtistName", c.ArtistID, c.ArtistName);
    if (c.CategoryID.Enabled) {
        if (const auto id = text::parseId(c.CategoryID.Value))
            b.raw(" AND SongList.ID IN (SELECT MediaID FROM CategoryData WHERE CategoryID = ?)",
                  *id);
        else
            b.nothing();
    }
    if (c.ID.Enabled) {
        if (c.ID.Exact)
            b.number("SongList.ID", c.ID.Value);
        else
            b.contains("CAST(SongList.ID AS TEXT)", c.ID.Value);
    }
    if (c.FileName.Enabled) b.shownNameTest("SongList.FileName", c.FileName);
    if (c.FilePath.Enabled) b.textTestIndexed("SongList.FilePath", c.FilePath);
    if (c.IsFavor.Enabled) b.number("SongList.IsFavor", c.IsFavor.Value);
    if (c.LyricFile.Enabled) b.textTest("SongList.LyricFile", c.LyricFile, Case::Exact);
    if (c.MusicType.Enabled) b.textTest("SongList.MusicType", c.MusicType, Case::Ignore);
    if (c.SongName.Enabled) b.textTest("SongList.SongName", c.SongName, Case::Ignore);
    return b.take();
}

bool mediaMatches(const TMediaInfo& m, const TSearchConditon& c) {
    if (c.CategoryID.Enabled) {
        const auto id = text::parseId(c.CategoryID.Value);
        if (!id || !inCategoryList(m.Category, *id)) return false;
    }
    if (c.IsFavor.Enabled) {
        const auto want = text::parseId(c.IsFavor.Value);
        // A record not read from the database has no mark yet: the column's default, 0.
        const auto have =
            m.IsFavor.empty() ? std::optional<std::int64_t>(0) : text::parseId(m.IsFavor);
        if (!want || have != want) return false;
    }
    // Names are stored trimmed, so a record fresh from the tag library compares trimmed too.
    if (c.AlbumName.Enabled &&
        !textMatches(std::string(text::trim(m.Album)), c.AlbumName, Case::Ignore))
        return false;
    if (c.ArtistName.Enabled &&
        !textMatches(std::string(text::trim(m.Artist)), c.ArtistName, Case::Ignore))
        return false;
    if (c.ID.Enabled) {
        if (c.ID.Exact) {
            const auto want = text::parseId(c.ID.Value);
            if (!want || text::parseId(m.FileID) != want) return false;
        } else if (!text::containsNoCase(m.FileID, c.ID.Value)) {
            return false;
        }
    }
    if (c.FileName.Enabled && !shownNameMatches(m.FileName, c.FileName)) return false;
    if (c.FilePath.Enabled && !textMatches(m.FilePath, c.FilePath, Case::Exact)) return false;
    if (c.LyricFile.Enabled && !textMatches(m.LyricFile, c.LyricFile, Case::Exact)) return false;
    if (c.MusicType.Enabled && !textMatches(m.MusicType, c.MusicType, Case::Ignore)) return false;
    if (c.SongName.Enabled && !textMatches(m.Title, c.SongName, Case::Ignore)) return false;
    return true;
}

} // namespace velmora
