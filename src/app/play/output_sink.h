// Checks a GStreamer sink description before audio is sent to it, so that a sink that cannot be
// made is reported to the user instead of failing every song one after the other.
#pragma once

#include <QString>

namespace velmora::play {

// Empty when the sink can be built and opened (taken to READY); otherwise why not.
QString outputSinkError(const QString& description);

} // namespace velmora::play
