// libFuzzer target for the tag library: the first byte picks the file type (so the matching
// reader runs), the rest is the file. Every probe must give a record or nothing; every save must
// either succeed or leave the file byte for byte as it was.
#include "taglib/ferrolux.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace velmora;

namespace {

const char* const kTypes[] = {"mp3",  "mp2",  "wma", "ape", "ogg",  "vqf", "wav",
                              "flac", "opus", "oga", "m4a", "aiff", "dsf", "wv"};

const std::string& scratch() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/velmora-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        return std::string(tmpl);
    }();
    return dir;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const char* type = kTypes[data[0] % std::size(kTypes)];
    const int saver = data[1] % 7;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string path = scratch() + "/f." + type;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const auto info = getMediaInfo(path);
    if (info && (info->TimeLength < 0 || info->FileSize < 0)) std::abort();
    Result r;
    switch (saver) {
    case 0: {
        TID3V2Taglib t;
        t.Valid = true;
        t.Title = "新标题";
        t.Track = "7/12";
        t.Disc = "1/2";
        // Both text forms: the legacy one keeps the Unicode frames the file has.
        r = saveID3V2ToFile(path, t, kDefaultCodePage,
                            data[1] & 0x80 ? Id3v2TextEncoding::Legacy : Id3v2TextEncoding::Utf16);
        break;
    }
    case 1: {
        TID3V1Taglib t;
        t.Valid = true;
        t.Title = "New";
        r = saveID3V1ToFile(path, t);
        break;
    }
    case 2: {
        TAPETaglib t;
        t.Valid = true;
        t.Artist = "新";
        t.AlbumArtist = "群星";
        t.Disc = "2";
        r = saveAPETagToFile(path, t);
        break;
    }
    case 3: {
        TWMATaglib t;
        t.Valid = true;
        t.Album = "New";
        t.AlbumArtist = "群星";
        t.Disc = "1/2";
        r = saveWMATagToFile(path, t);
        break;
    }
    case 4: {
        // Small enough to fit a FLAC file's padding; large enough to move Ogg pages.
        TVorbisTaglib t;
        t.Valid = true;
        t.Title = "新标题";
        t.Track = "3/12";
        t.Comment = std::string(data[0] & 1 ? 70000 : 10, 'c');
        r = saveVorbisToFile(path, t);
        break;
    }
    case 5: {
        TMP4Taglib t;
        t.Valid = true;
        t.Title = "New";
        r = saveMP4ToFile(path, t);
        break;
    }
    default:
        return 0; // probe only
    }
    if (!r && readAll(path) != bytes) std::abort(); // a failed save changed the file
    if (r) {
        // what a save wrote must probe again
        const auto again = getMediaInfo(path);
        if (again && (again->TimeLength < 0 || again->FileSize < 0)) std::abort();
    }
    return 0;
}
