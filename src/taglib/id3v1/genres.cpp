/*
 * Converts between ID3v1 genre bytes and genre names using one fixed table, whose index is the
 * byte stored in the tag. Lookup by number checks the range, and lookup by name is a
 * case-insensitive linear search.
 */
#include "shared/ascii.h"
#include "taglib/id3v1/id3v1.h"

#include <array>

namespace velmora {
namespace {

// The 80 names of the original list followed by the 68 later extensions.
constexpr std::array<std::string_view, kID3v1GenreCount> kGenres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // Later extensions.
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop"};

// Delegates to the shared ASCII helper, so case is folded only as that helper defines it.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return text::equalsNoCase(a, b);
}

} // namespace

// Returns an empty view for a negative or out-of-table number. This includes 255, the byte that
// means no genre.
std::string_view id3v1GenreName(int genre) {
    if (genre < 0 || genre >= kID3v1GenreCount) return {};
    return kGenres[static_cast<std::size_t>(genre)];
}

// Returns the first entry equal to `name` ignoring case, or 255 when none matches, so an unknown
// name is stored as no genre.
std::uint8_t id3v1GenreIndex(std::string_view name) {
    for (std::size_t i = 0; i < kGenres.size(); ++i) {
        if (equalsIgnoringCase(kGenres[i], name)) return static_cast<std::uint8_t>(i);
    }
    return 255;
}

} // namespace velmora
