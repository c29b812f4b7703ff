// The records as JSON objects with their own field names.
#pragma once

#include "shared/media_types.h"

#include <QJsonObject>

namespace velmora::cli {

QJsonObject toJson(const TMediaInfo& m);
QJsonObject toJson(const TBaseTag& t);
QJsonObject toJson(const TID3V1Taglib& t);
QJsonObject toJson(const TID3V2Taglib& t);
QJsonObject toJson(const TAPETaglib& t);
QJsonObject toJson(const TWMATaglib& t);
QJsonObject toJson(const TCustomTaglib& t);
QJsonObject toJson(const TVorbisTaglib& t);
QJsonObject toJson(const TMP4Taglib& t);

// Missing fields stay empty/zero/false. A field of the wrong JSON type is an error (false).
bool fromJson(const QJsonObject& o, TID3V1Taglib& t, QString* error);
bool fromJson(const QJsonObject& o, TID3V2Taglib& t, QString* error);
bool fromJson(const QJsonObject& o, TAPETaglib& t, QString* error);
bool fromJson(const QJsonObject& o, TWMATaglib& t, QString* error);
bool fromJson(const QJsonObject& o, TCustomTaglib& t, QString* error);
bool fromJson(const QJsonObject& o, TVorbisTaglib& t, QString* error);
bool fromJson(const QJsonObject& o, TMP4Taglib& t, QString* error);
bool fromJson(const QJsonObject& o, TMediaInfo& m, QString* error);

// The record as one compact line of JSON, written directly (the fast path for long listings).
QByteArray jsonLine(const TMediaInfo& m);

// One compact line of JSON.
QByteArray compact(const QJsonObject& o);

} // namespace velmora::cli
