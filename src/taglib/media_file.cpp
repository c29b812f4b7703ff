/*
 * Probes one file chosen by its extension: Probe looks up the lower-case extension in kReaders and
 * runs that reader's probe, which reads the tags around the stream and the stream header and fills
 * the stream facts of TMediaFile. Each probe merges basic fields from the tags it found into
 * Merged through mergeFrom, and because mergeFrom only fills blanks, the order of those calls
 * decides which tag wins each field. getMediaInfo wraps Probe, turns any exception into a failure,
 * and copies the per-kind tags, the merged fields and the stream facts into a TMediaInfo, picking
 * TagType by a fixed priority. A file with an unlisted extension is reported with its name and
 * size only.
 */
#include "media_file.h"

#include "aiff/aiff_file.h"
#include "asf/wma_file.h"
#include "channel_text.h"
#include "dsf/dsf_file.h"
#include "ferrolux.h"
#include "flac/flac_file.h"
#include "monkey/monkey_file.h"
#include "mp4/mp4_file.h"
#include "mpeg/mpeg_audio.h"
#include "ogg/ogg_vorbis.h"
#include "riff/wav_file.h"
#include "shared/ascii.h"
#include "shared/file_io.h"
#include "twinvq/twinvq_file.h"
#include "wavpack/wavpack_file.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <string_view>

namespace velmora {
namespace {

// Any byte up to the space counts as blank, so a field of only spaces or control bytes is still
// filled by a later source; bytes above 0x7F are not blank.
bool isBlank(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

// A source contributes a field only while the merged value is still blank (or the track 0).
void mergeFrom(MergedTag& into, const MergedTag& from) {
    // Keeps the first non-blank value seen, so the earliest mergeFrom call wins each field.
    auto take = [](std::string& dst, const std::string& src) {
        if (isBlank(dst)) dst = src;
    };
    take(into.Title, from.Title);
    take(into.Artist, from.Artist);
    take(into.Album, from.Album);
    take(into.Year, from.Year);
    take(into.Genre, from.Genre);
    take(into.Comment, from.Comment);
    // Track 0 stands for no track, so a later source may fill it.
    if (into.Track == 0) into.Track = from.Track;
    take(into.AlbumArtist, from.AlbumArtist);
    take(into.Disc, from.Disc);
}

MergedTag fromID3v1(const TID3v1& t) {
    // ID3v1 has no album artist or disc, so those two stay empty.
    return {t.Title(), t.Artist(), t.Album(), t.Year(), t.Genre(), t.Comment(), t.Track(), {}, {}};
}

MergedTag fromID3v2(const TID3v2& t) {
    return {t.Title(),       t.Artist(),      t.Album(),
            t.Year(),        t.Genre(),       t.Comment(),
            t.TrackNumber(), t.AlbumArtist(), partNumberText(t.Disc())};
}

int decimalOrZero(const std::string& s) {
    // At most nine digits, so n * 10 cannot overflow int (999999999 is the largest); any sign,
    // space or other non-digit gives 0, which is why callers cut "3/12" at '/' first.
    if (s.empty() || s.size() > 9) return 0;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// "Album Artist" as most writers name it, "AlbumArtist" as some others do.
std::string apeAlbumArtist(const TAPEtag& t) {
    // "Album Artist" is tried first; the other spelling is used only when it is empty.
    std::string v = t.Item("Album Artist");
    return v.empty() ? t.Item("AlbumArtist") : v;
}

MergedTag fromAPE(const TAPEtag& t) {
    return {t.Item("Title"),
            t.Item("Artist"),
            t.Item("Album"),
            t.Item("Year"),
            t.Item("Genre"),
            t.Item("Comment"),
            decimalOrZero(t.Item("Track")),
            apeAlbumArtist(t),
            t.Item("Disc")};
}

// The record's Vorbis comment and the merged fields from it.
void takeVorbisComment(TMediaFile& m, const vorbis::Entries& entries) {
    // The whole Vorbis comment is kept in m.Vorbis even when its fields lose the merge.
    m.Vorbis = vorbis::tagOf(entries);
    const TVorbisTaglib& t = m.Vorbis;
    const std::string& track = t.Track;
    MergedTag g{t.Title,
                vorbis::mergedArtist(entries),
                t.Album,
                t.Year,
                t.Genre,
                vorbis::mergedComment(entries),
                decimalOrZero(std::string(text::trim(track.substr(0, track.find('/'))))),
                t.AlbumArtist,
                t.Disc};
    mergeFrom(m.Merged, g);
}

// One probe per reader; each fills the stream facts and the merged tag, and returns the reader's
// own success result.
using ReaderProbe = bool (*)(TMediaFile&, const InputFile&, int codePage);

bool probeMpeg(TMediaFile& m, const InputFile& file, int codePage) {
    // Both tags are read before the audio, since the frame scan needs the ID3v2 size and the tail
    // size.
    const bool id3v2Read = m.ID3v2.ReadFromFile(file, codePage);
    const bool id3v1Read = m.ID3v1.ReadFromFile(file, codePage);
    TMPEGaudio mpeg;
    // When either tag read fails, the audio is not scanned and the frame check below decides the
    // result.
    if (id3v2Read && id3v1Read)
        mpeg.ReadFromFile(file, m.ID3v2.Exists() ? m.ID3v2.Size() : 0, m.ID3v1.TailSize());
    // The result is still true, so the file is reported with its size but with nothing from the
    // stream.
    if (!mpeg.Frame().found) {
        // No audio frame: reported with no tags and no playing time.
        m.ID3v1 = TID3v1();
        m.ID3v2 = TID3v2();
        return true;
    }
    m.Valid = mpeg.Valid();
    m.ChannelMode = mpeg.ChannelMode();
    m.SampleRate = mpeg.SampleRate();
    m.Duration = mpeg.Duration();
    m.BitRate = mpeg.BitRate();
    m.Version = mpeg.Version();
    m.Layer = mpeg.Layer();
    // The frame count is capped at INT32_MAX before the cast so it cannot turn negative.
    m.FrameCount = static_cast<std::int32_t>(std::min<std::uint32_t>(mpeg.FrameCount(), INT32_MAX));
    // ID3v2 is merged before ID3v1, so ID3v2 fields win wherever both are set.
    if (m.ID3v2.Exists()) mergeFrom(m.Merged, fromID3v2(m.ID3v2));
    if (m.ID3v1.Exists()) mergeFrom(m.Merged, fromID3v1(m.ID3v1));
    return true;
}

bool probeWma(TMediaFile& m, const InputFile& file, int) {
    TWMAfile wma;
    if (!wma.ReadFromFile(file)) return false;
    // The reader worked but judged the file invalid: Valid stays false and no tag fields are
    // taken.
    if (!wma.Valid()) return true;
    m.Valid = true;
    m.ChannelMode = wma.ChannelMode();
    m.SampleRate = static_cast<std::int32_t>(wma.SampleRate());
    m.Duration = wma.Duration();
    m.BitRate = wma.BitRate();
    // Assigned outright rather than merged, since WMA is the only tag source here.
    m.Merged = {wma.Title(),
                wma.Artist(),
                wma.Album(),
                wma.Year(),
                wma.Genre(),
                wma.Comment(),
                decimalOrZero(wma.Track()),
                wma.AlbumArtist(),
                wma.Disc()};
    m.WMA = wma.Tag();
    return true;
}

bool probeWav(TMediaFile& m, const InputFile& file, int) {
    TWAVfile wav;
    if (!wav.ReadFromFile(file)) return false;
    m.Valid = wav.Valid();
    // The WAV reader's own file size replaces the size Probe set.
    m.FileSize = static_cast<std::int64_t>(wav.FileSize());
    m.ChannelMode = wav.ChannelMode();
    m.SampleRate = static_cast<std::int32_t>(wav.SampleRate());
    m.Duration = wav.Duration();
    m.BitRate = wav.BitRate();
    return true;
}

bool probeMonkey(TMediaFile& m, const InputFile& file, int codePage) {
    // The read results are ignored; Exists on each tag decides below.
    m.ID3v2.ReadFromFile(file, codePage);
    m.ID3v1.ReadFromFile(file, codePage);
    m.APE.ReadFromFile(file, codePage);
    const std::uint64_t id3v2Size = m.ID3v2.Exists() ? m.ID3v2.Size() : 0;
    // Tag bytes sum the ID3v1 tail, the ID3v2 tag and the APE tag; the Monkey reader leaves them
    // out of the bit rate.
    const std::uint64_t tagBytes =
        m.ID3v1.TailSize() + id3v2Size + (m.APE.Exists() ? m.APE.Size() : 0);
    TMonkey monkey;
    if (!monkey.ReadFromFile(file, id3v2Size, tagBytes)) return false;
    m.Valid = monkey.Valid();
    m.ChannelMode = monkey.ChannelMode();
    m.SampleRate = static_cast<std::int32_t>(monkey.SampleRate());
    m.Duration = monkey.Duration();
    m.BitRate = monkey.BitRate();
    m.Version = monkey.VersionText();
    m.Layer = monkey.CompressionText();
    // Here ID3v1 is merged first, then ID3v2, then APE, so ID3v1 fields win, unlike the MP3 order.
    if (m.ID3v1.Exists()) mergeFrom(m.Merged, fromID3v1(m.ID3v1));
    if (m.ID3v2.Exists()) mergeFrom(m.Merged, fromID3v2(m.ID3v2));
    if (m.APE.Exists()) mergeFrom(m.Merged, fromAPE(m.APE));
    return true;
}

bool probeTwinVQ(TMediaFile& m, const InputFile& file, int codePage) {
    TTwinVQ vqf;
    if (!vqf.ReadFromFile(file, codePage)) return false;
    m.Valid = vqf.Valid();
    m.ChannelMode = vqf.ChannelMode();
    m.SampleRate = static_cast<std::int32_t>(vqf.SampleRate());
    m.Duration = vqf.Duration();
    m.BitRate = vqf.BitRate();
    // TwinVQ fills only title, artist, album and comment, set directly; year, genre and track stay
    // empty.
    m.Merged.Title = vqf.Title();
    m.Merged.Artist = vqf.Artist();
    m.Merged.Album = vqf.Album();
    m.Merged.Comment = vqf.Comment();
    return true;
}

bool probeOgg(TMediaFile& m, const InputFile& file, int) {
    TOggVorbis ogg;
    if (!ogg.ReadFromFile(file)) return false;
    m.Valid = ogg.Valid();
    m.ChannelMode = ogg.ChannelMode();
    m.SampleRate = static_cast<std::int32_t>(ogg.SampleRate());
    m.Duration = ogg.Duration();
    m.BitRate = ogg.BitRate();
    m.Version = "-";
    m.Layer = "-";
    // Only a file with a comment gets merged fields; Version and Layer are "-" either way.
    if (ogg.HasComment()) takeVorbisComment(m, ogg.Comments());
    // An Ogg Vorbis file's track is kept to one byte, as it always was.
    if (ogg.Codec() == OggCodec::Vorbis) m.Merged.Track &= 0xFF;
    return true;
}

bool probeFlac(TMediaFile& m, const InputFile& file, int codePage) {
    TFlacFile flac;
    if (!flac.ReadFromFile(file)) return false;
    // Validity is judged here from a non-zero sample rate and channel count.
    m.Valid = flac.SampleRate() > 0 && flac.Channels() > 0;
    m.ChannelMode = channelCountText(flac.Channels());
    m.SampleRate = static_cast<std::int32_t>(flac.SampleRate());
    m.Duration = flac.Duration();
    m.BitRate = flac.BitRate();
    if (flac.HasComment()) takeVorbisComment(m, flac.Comments());
    // An ID3v2 tag in front of the stream is read (and its fields fill what the comment left).
    if (flac.ID3v2Size() > 0 && m.ID3v2.ReadFromFile(file, codePage) && m.ID3v2.Exists())
        mergeFrom(m.Merged, fromID3v2(m.ID3v2));
    return true;
}

MergedTag fromMP4(const TMP4Taglib& t) {
    // "2004-05-06T00:00:00Z" gives the year alone
    std::string year = t.Year;
    // Cut only when the first four characters are digits: "2004-05-06T00:00:00Z" gives "2004",
    // "May 2004" stays as it is.
    if (year.size() > 4 &&
        std::all_of(year.begin(), year.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
        year.resize(4);
    return {t.Title,
            t.Artist,
            t.Album,
            year,
            t.Genre,
            t.Comment,
            decimalOrZero(t.Track.substr(0, t.Track.find('/'))),
            t.AlbumArtist,
            t.Disc};
}

bool probeMP4(TMediaFile& m, const InputFile& file, int) {
    TMP4File mp4;
    if (!mp4.ReadFromFile(file)) return false;
    m.Valid = mp4.Valid;
    m.ChannelMode = channelCountText(mp4.Channels);
    // Capped at INT32_MAX before the cast so a huge rate cannot turn negative.
    m.SampleRate = static_cast<std::int32_t>(std::min<std::uint32_t>(mp4.SampleRate, INT32_MAX));
    m.Duration = mp4.Duration;
    m.BitRate = mp4.BitRate;
    // Both fields get "-" in one chained assignment, only for a valid stream.
    if (m.Valid) m.Version = m.Layer = "-";
    m.MP4 = mp4.Tag;
    if (mp4.Tag.Valid) mergeFrom(m.Merged, fromMP4(mp4.Tag));
    return true;
}

// AIFF and DSF keep an ID3v2 tag inside the file; it is read from there as from a file of its own.
void readInnerID3v2(TMediaFile& m, const std::optional<InputFile>& tag, int codePage) {
    // With no inner tag or a failed read, ID3v2 is reset so Exists is false and getMediaInfo
    // reports no ID3v2 tag.
    if (!tag || !m.ID3v2.ReadFromFile(*tag, codePage)) m.ID3v2 = TID3v2();
    if (m.ID3v2.Exists()) mergeFrom(m.Merged, fromID3v2(m.ID3v2));
}

bool probeAIFF(TMediaFile& m, const InputFile& file, int codePage) {
    TAIFFFile aiff;
    if (!aiff.ReadFromFile(file)) return false;
    m.Valid = aiff.Valid;
    m.ChannelMode = channelCountText(aiff.Channels);
    m.SampleRate = static_cast<std::int32_t>(aiff.SampleRate);
    m.Duration = aiff.Duration;
    m.BitRate = aiff.BitRate;
    if (m.Valid) m.Version = m.Layer = "-";
    readInnerID3v2(m, aiff.Tag, codePage);
    return true;
}

bool probeDSF(TMediaFile& m, const InputFile& file, int codePage) {
    TDSFFile dsf;
    if (!dsf.ReadFromFile(file)) return false;
    m.Valid = dsf.Valid;
    m.ChannelMode = channelCountText(dsf.Channels);
    m.SampleRate = static_cast<std::int32_t>(std::min<std::uint32_t>(dsf.SampleRate, INT32_MAX));
    m.Duration = dsf.Duration;
    m.BitRate = dsf.BitRate;
    if (m.Valid) m.Version = m.Layer = "-";
    readInnerID3v2(m, dsf.Tag, codePage);
    return true;
}

bool probeWavPack(TMediaFile& m, const InputFile& file, int codePage) {
    m.ID3v1.ReadFromFile(file, codePage);
    m.APE.ReadFromFile(file, codePage);
    TWavPackFile wv;
    // The WavPack reader is told how many tail bytes the ID3v1 and APE tags take; no ID3v2 tag is
    // read for this kind.
    if (!wv.ReadFromFile(file, m.ID3v1.TailSize() + (m.APE.Exists() ? m.APE.Size() : 0)))
        return false;
    m.Valid = wv.Valid;
    m.ChannelMode = channelCountText(wv.Channels);
    m.SampleRate = static_cast<std::int32_t>(std::min<std::uint32_t>(wv.SampleRate, INT32_MAX));
    m.Duration = wv.Duration;
    m.BitRate = wv.BitRate;
    if (m.Valid) m.Version = m.Layer = "-";
    // APE is merged before ID3v1, so APE fields win.
    if (m.APE.Exists()) mergeFrom(m.Merged, fromAPE(m.APE));
    if (m.ID3v1.Exists()) mergeFrom(m.Merged, fromID3v1(m.ID3v1));
    return true;
}

// Pairs a lower-case extension with its probe; Probe and readsAudioStream match it by exact
// equality with probeExtension's result.
struct ReaderEntry {
    std::string_view extension;
    ReaderProbe probe;
};

// The reader is chosen by extension alone; the content is never sniffed.
constexpr ReaderEntry kReaders[] = {
    {"mp3", probeMpeg},   {"wma", probeWma},   {"wav", probeWav},   {"ape", probeMonkey},
    {"vqf", probeTwinVQ}, {"ogg", probeOgg},   {"oga", probeOgg},   {"opus", probeOgg},
    {"flac", probeFlac},  {"m4a", probeMP4},   {"m4b", probeMP4},   {"mp4", probeMP4},
    {"aif", probeAIFF},   {"aiff", probeAIFF}, {"aifc", probeAIFF}, {"dsf", probeDSF},
    {"wv", probeWavPack},
};

} // namespace

std::string probeExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory, so "dir.v2/file" gives empty; "file."
    // gives empty too, and only '/' counts as a separator.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

bool readsAudioStream(const std::string& path) {
    const std::string ext = probeExtension(path);
    // True only for the extensions in kReaders.
    return std::any_of(std::begin(kReaders), std::end(kReaders),
                       [&](const ReaderEntry& r) { return r.extension == ext; });
}

bool TMediaFile::Probe(const std::string& path, int codePage) {
    // Extension is set before the open, so it is filled even when the file cannot be opened.
    Extension = probeExtension(path);
    auto file = InputFile::open(path);
    if (!file) return false;
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        // With no slash, FilePath stays empty.
        FileName = path;
    } else {
        FilePath = path.substr(0, slash);
        FileName = path.substr(slash + 1);
    }
    FileSize = static_cast<std::int64_t>(file->size());
    for (const ReaderEntry& r : kReaders)
        if (r.extension == Extension) return r.probe(*this, *file, codePage);
    return true; // any other extension: size only
}

std::optional<TMediaInfo> getMediaInfo(const std::string& path, int codePage) {
    TMediaFile probe;
    try {
        // A false Probe and any exception both give nullopt.
        if (!probe.Probe(path, codePage)) return std::nullopt;
    } catch (...) {
        return std::nullopt; // e.g. resource exhaustion: the caller treats it as not media
    }
    TMediaInfo m;
    // APE items are copied raw, with no number parsing.
    if (probe.APE.Exists()) {
        const TAPEtag& a = probe.APE;
        m.APETag.Album = a.Item("Album");
        m.APETag.AlbumArtist = apeAlbumArtist(a);
        m.APETag.Disc = a.Item("Disc");
        m.APETag.Artist = a.Item("Artist");
        m.APETag.Comment = a.Item("Comment");
        m.APETag.Composer = a.Item("Composer");
        m.APETag.CopyRight = a.Item("CopyRight");
        m.APETag.Encoder = a.Item("Encoder");
        m.APETag.Genre = a.Item("Genre");
        m.APETag.Title = a.Item("Title");
        m.APETag.Track = a.Item("Track");
        m.APETag.URL = a.Item("URL");
        m.APETag.Valid = true;
        m.APETag.Year = a.Item("Year");
    }
    if (probe.ID3v1.Exists()) {
        const TID3v1& t = probe.ID3v1;
        m.ID3v1 = {t.Album(),
                   t.Artist(),
                   t.Comment(),
                   t.Genre(),
                   t.GenreID(),
                   t.Title(),
                   std::to_string(t.Track()),
                   true,
                   t.Year()};
    }
    if (probe.ID3v2.Exists()) {
        const TID3v2& t = probe.ID3v2;
        m.ID3v2.Album = t.Album();
        m.ID3v2.Artist = t.Artist();
        m.ID3v2.Comment = t.Comment();
        m.ID3v2.Composer = t.Composer();
        m.ID3v2.Copyright = t.Copyright();
        m.ID3v2.Encoder = t.Encoder();
        m.ID3v2.Genre = t.Genre();
        m.ID3v2.Language = t.Language();
        m.ID3v2.Title = t.Title();
        // A track of none reads "0", as the other kinds' do; a disc of none reads empty.
        const std::string track = partNumberText(t.Track());
        // partNumberText gives empty for no track, which is turned into "0".
        m.ID3v2.Track = track.empty() ? "0" : track;
        m.ID3v2.Disc = partNumberText(t.Disc());
        m.ID3v2.AlbumArtist = t.AlbumArtist();
        m.ID3v2.Link = t.Link();
        m.ID3v2.Valid = true;
        m.ID3v2.Year = t.Year();
    }
    if (probe.WMA.Valid) m.WMATag = probe.WMA;
    if (probe.Vorbis.Valid) m.VorbisComment = probe.Vorbis;
    if (probe.MP4.Valid) m.MP4Tag = probe.MP4;

    const MergedTag& g = probe.Merged;
    m.Album = g.Album;
    m.Artist = g.Artist;
    m.Title = g.Title;
    m.Year = g.Year;
    m.Genre = g.Genre;
    m.Comment = g.Comment;
    // A merged track of 0 becomes "0".
    m.Track = std::to_string(g.Track);
    m.AlbumArtist = g.AlbumArtist;
    m.Disc = g.Disc;
    m.FileName = probe.FileName;
    m.FilePath = probe.FilePath;
    // A negative size is reported as 0.
    m.FileSize = std::max<std::int64_t>(probe.FileSize, 0);
    m.FileType = probe.Extension;
    m.MusicType = probe.Extension;
    m.ChannelMode = probe.ChannelMode;
    m.SampleRate = probe.SampleRate;
    m.BitRate = probe.BitRate;
    m.Version = probe.Version;
    m.Layer = probe.Layer;
    m.FrameCount = probe.FrameCount;
    m.Valid = true;
    // Rounds to nearest, ties to even (the default floating-point rounding mode).
    m.TimeLength = static_cast<std::int32_t>(
        std::clamp(std::nearbyint(probe.Duration * 1000.0), 0.0, static_cast<double>(INT32_MAX)));
    // Priority: MP4, Vorbis, WMA, APE, ID3v2, ID3v1; the first valid kind names the tag type.
    m.TagType = m.MP4Tag.Valid          ? kTagMP4
                : m.VorbisComment.Valid ? kTagVorbis
                : m.WMATag.Valid        ? kTagWMA
                : m.APETag.Valid        ? kTagAPE
                : m.ID3v2.Valid         ? kTagID3v2
                : m.ID3v1.Valid         ? kTagID3v1
                                        : kTagNone;
    return m;
}

} // namespace velmora
