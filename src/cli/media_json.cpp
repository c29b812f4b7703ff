/*
 * Converts media records to and from QJsonObject using the same field lists that json_text.cpp
 * uses. Writer gathers fields into an object. Reader fills a record from an object, leaves fields
 * with no key untouched and keeps only the first error, which read then reports. toJson for a full
 * record adds each tag record as a nested object. fromJson reads the top-level fields, then each
 * nested object, and stops at the first failure. jsonLine takes the direct text path, while
 * compact serialises a QJsonObject.
 */
#include "media_json.h"

#include "json_text.h"
#include "media_fields.h"

#include "shared/codepage.h"
#include "shared/path_text.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>
#include <type_traits>

namespace velmora::cli {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Field binding used in both directions, so each record's fields are listed once.
class Writer {
  public:
    void str(const char* k, const std::string& v) { o[k] = q(v); }
    void name(const char* k, const std::string& v) {
        str(k, v);
        // This mirrors TextWriter::name, so a file name that is not UTF-8 also gets a "<k>Bytes"
        // field in the object.
        if (!isValidUtf8(v)) o[QString(k) + "Bytes"] = QString::fromStdString(toHex(v));
    }
    void flag(const char* k, bool v) { o[k] = v; }
    void num(const char* k, double v) { o[k] = v; }
    void obj(const char* k, const QJsonObject& v) { o[k] = v; }
    QJsonObject o;
};

class Reader {
  public:
    explicit Reader(const QJsonObject& obj) : o(obj) {}
    void str(const char* k, std::string& v) {
        if (!o.contains(k)) return;
        const QJsonValue x = o[k];
        if (x.isString())
            v = x.toString().toStdString();
        else if (x.isDouble())
            v = QString::number(x.toDouble()).toStdString();
        else
            bad(k);
    }
    // A name that is not UTF-8 comes back exactly from its "...Bytes" field.
    void name(const char* k, std::string& v) {
        const QString hexKey = QString(k) + "Bytes";
        // When the hex field is present it wins, and the plain text field is ignored. A hex field
        // that is not a string, or not valid hex, is an error charged to k.
        if (!o.contains(hexKey)) return str(k, v);
        const auto bytes =
            o[hexKey].isString() ? fromHex(o[hexKey].toString().toStdString()) : std::nullopt;
        if (!bytes) return bad(k);
        v = *bytes;
    }
    void flag(const char* k, bool& v) {
        if (!o.contains(k)) return;
        if (o[k].isBool())
            v = o[k].toBool();
        else
            bad(k);
    }
    template <typename N> void num(const char* k, N& v) {
        if (!o.contains(k)) return;
        if (!o[k].isDouble()) return bad(k);
        const double x = o[k].toDouble();
        if constexpr (std::is_integral_v<N>) {
            // A number that the field cannot hold is an error, not a different value.
            if (!std::isfinite(x) || x != std::trunc(x) ||
                x < static_cast<double>(std::numeric_limits<N>::min()) ||
                x > static_cast<double>(std::numeric_limits<N>::max())) {
                // Only the first error is kept, but reading goes on, so later fields are still
                // assigned.
                if (error.isEmpty())
                    error = QString("field %1 must be a whole number from %2 to %3")
                                .arg(k)
                                .arg(static_cast<qint64>(std::numeric_limits<N>::min()))
                                .arg(static_cast<qint64>(std::numeric_limits<N>::max()));
                return;
            }
        } else if (!std::isfinite(x)) {
            return bad(k);
        }
        v = static_cast<N>(x);
    }
    void bad(const char* k) {
        if (error.isEmpty()) error = QString("field %1 has the wrong type").arg(k);
    }
    // This holds a reference, so the Reader must not outlive the object it reads.
    const QJsonObject& o;
    QString error;
};

template <typename T, typename F> QJsonObject write(const T& t, F fields) {
    Writer w;
    fields(w, t);
    return w.o;
}
// When it returns false, t may already hold the fields that were read before and after the bad
// one.
template <typename T, typename F> bool read(const QJsonObject& o, T& t, QString* error, F fields) {
    Reader r(o);
    fields(r, t);
    if (!r.error.isEmpty() && error) *error = r.error;
    return r.error.isEmpty();
}

} // namespace

QJsonObject toJson(const TBaseTag& t) {
    return write(t, [](auto& b, auto& x) { fieldsBase(b, x); });
}
QJsonObject toJson(const TID3V1Taglib& t) {
    return write(t, [](auto& b, auto& x) { fieldsID3v1(b, x); });
}
QJsonObject toJson(const TID3V2Taglib& t) {
    return write(t, [](auto& b, auto& x) { fieldsID3v2(b, x); });
}
QJsonObject toJson(const TAPETaglib& t) {
    return write(t, [](auto& b, auto& x) { fieldsAPE(b, x); });
}
QJsonObject toJson(const TWMATaglib& t) {
    return write(t, [](auto& b, auto& x) { fieldsWMA(b, x); });
}
QJsonObject toJson(const TCustomTaglib& t) {
    return write(t, [](auto& b, auto& x) { fieldsCustom(b, x); });
}

QJsonObject toJson(const TVorbisTaglib& t) {
    return write(t, [](auto& b, auto& x) { fieldsVorbis(b, x); });
}
QJsonObject toJson(const TMP4Taglib& t) {
    return write(t, [](auto& b, auto& x) { fieldsMP4(b, x); });
}

QJsonObject toJson(const TMediaInfo& m) {
    // The nested tag objects are added after the top-level fields under keys of their own.
    QJsonObject o = write(m, [](auto& b, auto& x) { fieldsMedia(b, x); });
    o["APETag"] = toJson(m.APETag);
    o["CustomTag"] = toJson(m.CustomTag);
    o["ID3v1"] = toJson(m.ID3v1);
    o["ID3v2"] = toJson(m.ID3v2);
    o["MP4Tag"] = toJson(m.MP4Tag);
    o["VorbisComment"] = toJson(m.VorbisComment);
    o["WMATag"] = toJson(m.WMATag);
    return o;
}

bool fromJson(const QJsonObject& o, TID3V1Taglib& t, QString* e) {
    return read(o, t, e, [](auto& b, auto& x) { fieldsID3v1(b, x); });
}
bool fromJson(const QJsonObject& o, TID3V2Taglib& t, QString* e) {
    return read(o, t, e, [](auto& b, auto& x) { fieldsID3v2(b, x); });
}
bool fromJson(const QJsonObject& o, TAPETaglib& t, QString* e) {
    return read(o, t, e, [](auto& b, auto& x) { fieldsAPE(b, x); });
}
bool fromJson(const QJsonObject& o, TWMATaglib& t, QString* e) {
    return read(o, t, e, [](auto& b, auto& x) { fieldsWMA(b, x); });
}
bool fromJson(const QJsonObject& o, TCustomTaglib& t, QString* e) {
    return read(o, t, e, [](auto& b, auto& x) { fieldsCustom(b, x); });
}

bool fromJson(const QJsonObject& o, TVorbisTaglib& t, QString* e) {
    return read(o, t, e, [](auto& b, auto& x) { fieldsVorbis(b, x); });
}
bool fromJson(const QJsonObject& o, TMP4Taglib& t, QString* e) {
    return read(o, t, e, [](auto& b, auto& x) { fieldsMP4(b, x); });
}

bool fromJson(const QJsonObject& o, TMediaInfo& m, QString* e) {
    if (!read(o, m, e, [](auto& b, auto& x) { fieldsMedia(b, x); })) return false;
    // A missing nested key leaves that record as it is. A value that is not an object is an error.
    auto sub = [&](const char* k, auto& rec) {
        if (!o.contains(k)) return true;
        if (!o[k].isObject()) {
            if (e) *e = QString("field %1 is not an object").arg(k);
            return false;
        }
        return fromJson(o[k].toObject(), rec, e);
    };
    // The && stops at the first failing record, so the records after it are not read.
    return sub("APETag", m.APETag) && sub("CustomTag", m.CustomTag) && sub("ID3v1", m.ID3v1) &&
           sub("ID3v2", m.ID3v2) && sub("MP4Tag", m.MP4Tag) &&
           sub("VorbisComment", m.VorbisComment) && sub("WMATag", m.WMATag);
}

QByteArray jsonLine(const TMediaInfo& m) {
    const std::string text = jsonText(m);
    // Copies the text into a QByteArray of the same length, with no further conversion.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace velmora::cli
