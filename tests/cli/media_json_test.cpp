/*
 * Checks the cli media_json functions against one another. jsonLine writes a TMediaInfo straight
 * to one line of JSON bytes, while toJson builds the same record as a QJsonObject. fromJson reads
 * an object back into a record or a tag struct and reports a bad field through its QString.
 */
#include "cli/media_json.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;

// The direct writer and the QJsonObject form must say the same thing for any record.
TEST(MediaJson, DirectLineEqualsTheObjectForm) {
    TMediaInfo m;
    // Quotes, a backslash, a tab and a control character all need escaping in the direct writer.
    m.Title = "七里香 \"quoted\" back\\slash\ttab\x01";
    // Bytes that are not valid UTF-8 in the path must come out the same way in both forms.
    m.FilePath = std::string("/music/bad\xFF\xFEname");
    m.BitRate = 1411.2;
    m.FileSize = 5368709120; // above 4 GiB
    m.TimeLength = 62500;
    m.Valid = true;
    m.ID3v1.GenreID = 255;
    m.ID3v1.Valid = true;
    m.WMATag.Lyrics = "line\r\nline";
    m.CustomTag.Track = "0";
    m.VorbisComment.Valid = true;
    m.VorbisComment.AlbumArtist = "周杰伦";
    m.MP4Tag.Disc = "1/2";
    const QJsonDocument line = QJsonDocument::fromJson(cli::jsonLine(m));
    ASSERT_TRUE(line.isObject());
    EXPECT_EQ(line.object(), cli::toJson(m));
    EXPECT_EQ(line.object()["BitRate"].toDouble(), 1411.2);
    // This is checked on the raw text because the parsed object holds numbers as doubles. The size
    // must be written as the exact integer, with no exponent.
    EXPECT_TRUE(cli::jsonLine(m).contains("\"FileSize\":5368709120,"));

    // A default record, with empty strings and zeros, must agree too.
    const TMediaInfo empty;
    EXPECT_EQ(QJsonDocument::fromJson(cli::jsonLine(empty)).object(), cli::toJson(empty));
}

TEST(MediaJson, RecordsReadBackFromTheirJson) {
    TMediaInfo m;
    m.Title = "Title";
    m.ID3v2.Valid = true;
    m.ID3v2.Track = "3";
    m.BitRate = 128;
    m.AlbumArtist = "周杰伦";
    m.Disc = "1/2";
    // Aggregate initialisation fills the fields in declaration order; the last two are the Valid
    // flag and one more string.
    m.VorbisComment = {"Album", "AA", "Artist", "C",  "Composer",  "1/2",
                       "Rock",  "T",  "3/12",   true, "2004-05-06"};
    m.MP4Tag.Valid = true;
    m.MP4Tag.Disc = "2";
    TMediaInfo back;
    QString error;
    ASSERT_TRUE(cli::fromJson(cli::toJson(m), back, &error)) << error.toStdString();
    EXPECT_EQ(back, m);
    QJsonObject wrong = cli::toJson(m);
    // A tag block given as a number instead of an object must be refused with a message.
    wrong["ID3v2"] = 5;
    EXPECT_FALSE(cli::fromJson(wrong, back, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(MediaJson, NumbersTheFieldCannotHoldAreErrors) {
    struct Case {
        const char* json;
        bool ok;
    };
    // 255 is accepted while 300 and -1 are refused; a value must also be a whole number, so 2.5
    // and 1e10 fail.
    for (const Case& c : std::initializer_list<Case>{{R"({"GenreID":17})", true},
                                                     {R"({"GenreID":255})", true},
                                                     {R"({"GenreID":300})", false},
                                                     {R"({"GenreID":-1})", false},
                                                     {R"({"GenreID":1e10})", false},
                                                     {R"({"GenreID":2.5})", false}}) {
        TID3V1Taglib tag;
        QString error;
        const QJsonObject o = QJsonDocument::fromJson(c.json).object();
        EXPECT_EQ(cli::fromJson(o, tag, &error), c.ok) << c.json;
        if (c.ok) {
            EXPECT_EQ(tag.GenreID, o["GenreID"].toInt()) << c.json;
        } else {
            EXPECT_TRUE(error.contains("GenreID")) << c.json;
        }
    }
    TMediaInfo m;
    QString error;
    // 5e9 is a whole number written with an exponent and is taken as 5000000000.
    ASSERT_TRUE(cli::fromJson(QJsonDocument::fromJson(R"({"FileSize":5e9})").object(), m, &error));
    EXPECT_EQ(m.FileSize, 5000000000);
    // 1e20 is beyond the largest 64-bit integer, about 9.2e18, so it is an error.
    EXPECT_FALSE(
        cli::fromJson(QJsonDocument::fromJson(R"({"FileSize":1e20})").object(), m, &error));
}
