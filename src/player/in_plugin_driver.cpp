/*
 * Keeps the decoder plug-ins found in the given folders and forwards player calls to the one
 * chosen for the current file. Loading is lazy: FindPlugin and CollectFilters trigger a single
 * scan, so the constructor touches no files. The playback calls act only on the plug-in picked by
 * the last FindPlugin. When none was picked, they do nothing or return 0 or an empty string.
 * Output sink and equalizer go to every loaded plug-in.
 */
#include "in_plugin_driver.h"

#include "shared/utils.h"

#include <QDir>
#include <QFileInfo>

namespace velmora::player {

// The prefix check ignores case and the suffix check is case-insensitive, so "_inA.so" and
// "_INA.SO" both qualify.
bool TInPluginDriver::isDecoderLibraryName(const QString& fileName) {
    return fileName.left(3).toUpper() == QLatin1String("_IN") &&
           fileName.endsWith(QLatin1String(".so"), Qt::CaseInsensitive);
}

TInPluginDriver::TInPluginDriver(const QStringList& folders, void* window)
    : folders_(folders), window_(window) {}

void TInPluginDriver::load() {
    // Set before scanning, so the scan happens once per driver; folders that appear or fill later
    // are not seen.
    if (loaded_) return;
    loaded_ = true;
    QStringList seen;
    for (const QString& folder : folders_) {
        const QDir dir(folder);
        if (folder.isEmpty() || !dir.exists()) continue;
        // Sorted by name within each folder, with folders in list order; this order decides which
        // plug-in FindPlugin prefers.
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (!isDecoderLibraryName(entry.fileName())) continue;
            // A canonical path, so one library reached through two spellings of a folder is loaded
            // only once.
            const QString path = entry.canonicalFilePath();
            if (seen.contains(path)) continue; // the same folder given twice
            seen << path;
            auto plugin = std::make_unique<TPlugIn>(path);
            if (!plugin->IsLoaded()) {
                // An unloadable library is logged with its loader error and dropped.
                writeLog(3, (path + ":" + plugin->ErrorString()).toStdString());
                continue;
            }
            // Each plug-in is initialised with the window before it is kept.
            plugin->Init(window_);
            plugins_.push_back(std::move(plugin));
        }
    }
}

TPlugIn* TInPluginDriver::current() {
    // nullptr when no plug-in is chosen or the index is out of range.
    return current_ >= 0 && current_ < Count() ? plugins_[static_cast<std::size_t>(current_)].get()
                                               : nullptr;
}

bool TInPluginDriver::FindPlugin(const QString& file) {
    load();
    // Reset first, so a file that no plug-in plays leaves no stale choice.
    current_ = -1;
    for (int i = 0; i < Count(); ++i) {
        // Every plug-in is asked, and a later one overrides an earlier one: if plug-ins 0 and 2
        // accept, current_ becomes 2.
        if (plugins_[static_cast<std::size_t>(i)]->CheckPlayableFile(file) > 0) current_ = i;
    }
    return current_ >= 0;
}

QString TInPluginDriver::CollectFilters() {
    load();
    QString text;
    for (const auto& plugin : plugins_)
        text = plugin->GetDialogFilter() + "|" + text;
    return text;
}

void TInPluginDriver::Play(const QString& file) {
    if (auto* p = current()) p->Play(file);
}
int TInPluginDriver::Pause() {
    return current() ? current()->Pause() : 0;
}
int TInPluginDriver::Resume() {
    return current() ? current()->UnPause() : 0;
}
int TInPluginDriver::Stop() {
    return current() ? current()->Stop() : 0;
}
int TInPluginDriver::GetPosition() {
    return current() ? current()->GetSongPos() : 0;
}
int TInPluginDriver::GetLength() {
    return current() ? current()->GetSongLen() : 0;
}
QString TInPluginDriver::GetFileName() {
    return current() ? current()->GetCurSong() : QString();
}
QString TInPluginDriver::GetTitle(const QString& file) {
    return current() ? current()->GetSongTitle(file) : QString();
}
int TInPluginDriver::GetFileLength(const QString& file) {
    return current() ? current()->GetSongLength(file) : 0;
}
void TInPluginDriver::GetWaveData(void* buffer) {
    if (auto* p = current()) p->GetWaveBuffer(buffer);
}
void TInPluginDriver::GetFFTData(void* buffer) {
    if (auto* p = current()) p->GetFFTData(buffer);
}
void TInPluginDriver::SetPosition(int ms) {
    if (auto* p = current()) p->SetSongPos(ms);
}
void TInPluginDriver::SetVolume(int volume) {
    if (auto* p = current()) p->SetVolume(volume);
}
void TInPluginDriver::Info(const QString& file, int value) {
    if (auto* p = current()) p->Info(file, value);
}
int TInPluginDriver::GetPan() {
    return current() ? current()->GetPanning() : 0;
}
void TInPluginDriver::SetPan(int pan) {
    if (auto* p = current()) p->SetPanning(pan);
}
int TInPluginDriver::GetState() {
    return current() ? current()->EngineState() : 0;
}

void TInPluginDriver::About(int index) {
    // An out-of-range index is ignored.
    if (index >= 0 && index < Count()) Plugin(index).About(window_);
}
void TInPluginDriver::Config(int index) {
    if (index >= 0 && index < Count()) Plugin(index).Config(window_);
}

void TInPluginDriver::SetOutputSink(const QString& description) {
    // Libraries without the optional entry point just return false.
    for (auto& plugin : plugins_)
        plugin->SetOutputSink(description);
}

void TInPluginDriver::SetEqualizer(const int* gainsDb10) {
    for (auto& plugin : plugins_)
        plugin->SetEqualizer(gainsDb10);
}

} // namespace velmora::player
