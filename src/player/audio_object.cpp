/*
 * Routes each player call to one of two back ends: the inherited audio engine or the decoder
 * plug-in driver. Open picks the back end once per file and records the choice in usingDecoder_,
 * and every forwarding method reads that flag. Open first stops whatever was playing. It then
 * tries internet names and engine-accepted names, and asks the driver for a plug-in only after
 * both fail; OpenURL always uses the engine. Volume, equalizer and output sink are stored in the
 * engine and passed on to the plug-ins as well. Tick watches a playing decoder and stops the timer
 * when playback ends or the file disappears.
 */
#include "audio_object.h"

#include "shared/data_dir.h"
#include "shared/qt_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <algorithm>
#include <cstring>

namespace velmora::player {

TAudioObject::TAudioObject(const QStringList& decoderFolders, void* window, QObject* parent)
    : TAudioEngine(parent), driver_(decoderFolders, window) {}

TAudioObject::~TAudioObject() {
    // Only the plug-in side is stopped here, and only when the last successful Open chose a
    // decoder.
    if (usingDecoder_) driver_.Stop();
}

QStringList TAudioObject::defaultDecoderFolders() {
    QStringList folders;
    // The executable's folder can be asked for only once a QCoreApplication exists; before that,
    // only the data folder can be listed.
    if (QCoreApplication::instance())
        folders << QDir(QCoreApplication::applicationDirPath()).filePath("decode");
    const QDir data(pathQString(velmora::dataDir()));
    if (userDecodersEnabled(data.filePath("Larvessa.ini"))) folders << data.filePath("decode");
    return folders;
}

bool TAudioObject::userDecodersEnabled(const QString& iniPath) {
    // A missing options file, or a folder of that name, counts as switched off.
    if (!isRegularFile(iniPath)) return false;
    const QSettings ini(iniPath, QSettings::IniFormat);
    // Only the exact text "1", after surrounding spaces are trimmed, turns the option on; "true"
    // or "2" do not.
    return ini.value("Option/UserDecoders").toString().trimmed() == QLatin1String("1");
}

int TAudioObject::effectiveVolume() const {
    // The device volume scaled by the global percentage, truncated: device 80 and global 50 give
    // 40; 33 and 50 give 16.
    return deviceVolume_ * GetGlobalVolume() / 100;
}

void TAudioObject::Open(const QString& name) {
    // Stops before fileName_ and usingDecoder_ change, so the stop reaches the back end that was
    // actually playing.
    Stop();
    fileName_ = name;
    // Internet streams go to the engine whatever their address ends with.
    if (isInternetName(name) || engineAccepts(name)) {
        usingDecoder_ = false;
        TAudioEngine::Open(name);
    } else if (driver_.FindPlugin(name)) {
        TPlugIn& plugin = driver_.Plugin(driver_.Current());
        // Sink, equalizer and volume are handed over before Play, so the decoder starts with the
        // player's settings.
        plugin.SetOutputSink(OutputSink());
        plugin.SetEqualizer(EqGains().data());
        plugin.SetVolume(effectiveVolume());
        driver_.Play(name);
        usingDecoder_ = true;
        // The timer drives Tick, which notices when the decoder stops or its file vanishes.
        startTimer();
    } else {
        // No back end takes the file. The old back end stays stopped, usingDecoder_ keeps its
        // previous value, fileName_ already holds the new name, and OnOpen is not fired.
        return;
    }
    if (OnOpen) OnOpen(this, name);
}

bool TAudioObject::OpenURL(const QString& url) {
    // Unlike Open, this does not fire OnOpen.
    Stop();
    usingDecoder_ = false;
    fileName_ = url;
    return TAudioEngine::OpenURL(url);
}

int TAudioObject::Pause() {
    return usingDecoder_ ? driver_.Pause() : TAudioEngine::Pause();
}
int TAudioObject::Resume() {
    return usingDecoder_ ? driver_.Resume() : TAudioEngine::Resume();
}
int TAudioObject::Stop() {
    return usingDecoder_ ? driver_.Stop() : TAudioEngine::Stop();
}

bool TAudioObject::IsSupported(const QString& name) {
    return isInternetName(name) || engineAccepts(name) || driver_.FindPlugin(name);
}

std::int32_t TAudioObject::GetPosition() {
    return usingDecoder_ ? driver_.GetPosition() : TAudioEngine::GetPosition();
}
std::int32_t TAudioObject::GetLength() {
    return usingDecoder_ ? driver_.GetLength() : TAudioEngine::GetLength();
}
QString TAudioObject::GetFileName() {
    return usingDecoder_ ? driver_.GetFileName() : TAudioEngine::GetFileName();
}
int TAudioObject::GetPan() {
    return usingDecoder_ ? driver_.GetPan() : TAudioEngine::GetPan();
}

void TAudioObject::GetWaveData(void* buffer) {
    if (usingDecoder_) {
        // Cleared first, so a plug-in without GetWaveBuffer, or one that fills less than the
        // block, yields silence instead of stale bytes.
        std::memset(buffer, 0, kWaveBlockBytes);
        driver_.GetWaveData(buffer);
    } else {
        TAudioEngine::GetWaveData(buffer);
    }
}

void TAudioObject::GetFFTData(void* buffer) {
    if (usingDecoder_) {
        // Cleared for the same reason as the wave block.
        std::memset(buffer, 0, kSpectrumBlockBytes);
        driver_.GetFFTData(buffer);
    } else {
        TAudioEngine::GetFFTData(buffer);
    }
}

QString TAudioObject::GetFilter() {
    // Joined with single bars: an empty entry would shift every description/pattern pair after it.
    QString plugins = driver_.CollectFilters();
    // Strips the bars that CollectFilters leaves after each entry: "A|*.a|" becomes "A|*.a".
    while (plugins.endsWith('|'))
        plugins.chop(1);
    // Order is engine formats, then plug-in formats, then the playlist entry last.
    QStringList parts{engineFilter()};
    if (!plugins.isEmpty()) parts << plugins;
    parts << QStringLiteral("Playlist (pls/m3u)|*.pls;*.m3u");
    return parts.join('|');
}

std::int32_t TAudioObject::GetFileLength(const QString& name) {
    return usingDecoder_ ? driver_.GetFileLength(name) : TAudioEngine::GetFileLength(name);
}

void TAudioObject::SetPosition(std::int32_t ms) {
    if (usingDecoder_) {
        driver_.SetPosition(ms);
    } else {
        TAudioEngine::SetPosition(ms);
    }
}

int TAudioObject::SetVolume(int volume) {
    // The stored value is clamped: 150 stores 100. The engine still receives the raw argument.
    deviceVolume_ = std::clamp(volume, 0, 100);
    // The engine is updated even while a decoder plays, so its level is right once the engine
    // takes over again.
    const int result = TAudioEngine::SetVolume(volume);
    if (usingDecoder_) driver_.SetVolume(effectiveVolume());
    return result;
}

int TAudioObject::SetGlobalVolumes(int volume) {
    const int result = TAudioEngine::SetGlobalVolumes(volume);
    // A global change re-derives the decoder's volume through effectiveVolume.
    if (usingDecoder_) driver_.SetVolume(effectiveVolume());
    return result;
}

void TAudioObject::SetPan(int pan) {
    if (usingDecoder_) {
        driver_.SetPan(pan);
    } else {
        TAudioEngine::SetPan(pan);
    }
}

int TAudioObject::GetState() {
    return usingDecoder_ ? driver_.GetState() : TAudioEngine::GetState();
}

void TAudioObject::SetEqualizer(const EqGainArray& gainsDb) {
    TAudioEngine::SetEqualizer(gainsDb);
    // Every loaded plug-in gets the gains, not just the current one. They are read back from the
    // engine after the base call has stored them.
    driver_.SetEqualizer(EqGains().data());
}

void TAudioObject::SetOutputSink(const QString& description) {
    TAudioEngine::SetOutputSink(description);
    // Also given to every loaded plug-in; those without SetOutputSink ignore it.
    driver_.SetOutputSink(OutputSink());
}

void TAudioObject::Tick() {
    if (!usingDecoder_) {
        TAudioEngine::Tick();
        return;
    }
    const int state = driver_.GetState();
    // Any other state ends the watch: finished, stopped, or 0 from a plug-in without EngineState.
    if (state != asPlaying && state != asPaused) {
        stopTimer();
    } else if (!pathExists(fileName_)) {
        driver_.Stop(); // the file went away under the player
        stopTimer();
    }
}

} // namespace velmora::player
