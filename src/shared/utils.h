// Small utilities every part uses: the error log, display texts, time texts and the first-letter
// key that groups artist and album names.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// Appends "message" as one line to Larvessa.log in the data folder. Never throws; a log that
// cannot be written is silently skipped (there is nowhere better to report it).
void writeLog(int level, const std::string& message);
std::string logFilePath();

// `value`, or `fallback` when the value is empty.
std::string getInfoString(const std::string& value, const std::string& fallback);
// "128 kbps" (whole kbit/s); the fallback for zero or less.
std::string getBitrateString(double kbps, const std::string& fallback);
// "m:ss" or "h:mm:ss" of a duration in milliseconds; the fallback for zero or less.
std::string getTimeString(std::int32_t milliseconds, const std::string& fallback);
// "ID3v1", "ID3v2", "APE", "WMA"; the fallback for none or an unknown kind.
std::string getTagTypeString(std::int32_t tagType, const std::string& fallback);
// "mm:ss" of a play position (negative counts as 0).
std::string getTimeStringFromMillisecond(std::int32_t milliseconds);
// The program's version as "major.minor.patch.build", the form of the update information file.
std::string getVersionString(const std::string& programPath);

// Upper-case "A".."Z" from the Latin form of the name's first character (pinyin for Chinese,
// romaji for kana, accents removed), or "#" for anything else.
std::string getFirstLetter(const std::string& name);

} // namespace velmora
