// Each record's JSON fields, listed once: the same list writes a record (as a Qt object or
// as text) and reads it back. `B` is the binder: str, name (a file name: bytes that are not
// UTF-8 get a "...Bytes" hex field beside), flag and num.
#pragma once

#include "shared/media_types.h"

namespace velmora::cli {

template <typename B, typename T> void fieldsBase(B& b, T& t) {
    b.str("Album", t.Album);
    b.str("Artist", t.Artist);
    b.str("Comment", t.Comment);
    b.str("Title", t.Title);
    b.str("Track", t.Track);
    b.flag("Valid", t.Valid);
    b.str("Year", t.Year);
}
template <typename B, typename T> void fieldsID3v1(B& b, T& t) {
    fieldsBase(b, t);
    b.str("Genre", t.Genre);
    b.num("GenreID", t.GenreID);
}
template <typename B, typename T> void fieldsID3v2(B& b, T& t) {
    fieldsBase(b, t);
    b.str("Composer", t.Composer);
    b.str("Copyright", t.Copyright);
    b.str("Encoder", t.Encoder);
    b.str("Genre", t.Genre);
    b.str("Language", t.Language);
    b.str("Link", t.Link);
}
template <typename B, typename T> void fieldsAPE(B& b, T& t) {
    fieldsBase(b, t);
    b.str("Composer", t.Composer);
    b.str("CopyRight", t.CopyRight);
    b.str("Encoder", t.Encoder);
    b.str("Genre", t.Genre);
    b.str("URL", t.URL);
}
template <typename B, typename T> void fieldsWMA(B& b, T& t) {
    fieldsBase(b, t);
    b.str("Copyright", t.Copyright);
    b.str("EncodedBy", t.EncodedBy);
    b.str("Genre", t.Genre);
    b.str("URL", t.URL);
    b.str("Lyrics", t.Lyrics);
}
// Vorbis comments and MP4 tags: the same fields.
template <typename B, typename T> void fieldsVorbis(B& b, T& t) {
    b.str("Album", t.Album);
    b.str("AlbumArtist", t.AlbumArtist);
    b.str("Artist", t.Artist);
    b.str("Comment", t.Comment);
    b.str("Composer", t.Composer);
    b.str("Disc", t.Disc);
    b.str("Genre", t.Genre);
    b.str("Title", t.Title);
    b.str("Track", t.Track);
    b.flag("Valid", t.Valid);
    b.str("Year", t.Year);
}
template <typename B, typename T> void fieldsMP4(B& b, T& t) {
    fieldsVorbis(b, t);
}
template <typename B, typename T> void fieldsCustom(B& b, T& t) {
    fieldsBase(b, t);
    b.str("Genre", t.Genre);
}
template <typename B, typename T> void fieldsMedia(B& b, T& m) {
    b.str("Album", m.Album);
    b.str("AlbumArtist", m.AlbumArtist);
    b.str("Artist", m.Artist);
    b.num("BitRate", m.BitRate);
    b.str("Category", m.Category);
    b.str("ChannelMode", m.ChannelMode);
    b.str("Comment", m.Comment);
    b.str("Disc", m.Disc);
    b.str("IsFavor", m.IsFavor);
    b.str("FileID", m.FileID);
    b.name("FileName", m.FileName);
    b.name("FilePath", m.FilePath);
    b.num("FileSize", m.FileSize);
    b.str("FileType", m.FileType);
    b.num("FrameCount", m.FrameCount);
    b.str("Genre", m.Genre);
    b.str("Layer", m.Layer);
    b.num("TimeLength", m.TimeLength);
    b.name("LyricFile", m.LyricFile);
    b.str("MusicType", m.MusicType);
    b.num("SampleRate", m.SampleRate);
    b.num("TagType", m.TagType);
    b.str("Title", m.Title);
    b.str("Track", m.Track);
    b.flag("Valid", m.Valid);
    b.str("Version", m.Version);
    b.str("Year", m.Year);
}

} // namespace velmora::cli
