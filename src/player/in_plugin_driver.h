// The decoder plug-in driver: loads every "_IN*" library of the decoder folders (when a file
// first needs one) and forwards the player's operations to the plug-in selected for the open
// file.
#pragma once

#include "in_plugin.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace velmora::player {

class TInPluginDriver {
  public:
    // The decoder libraries of `folders`, in order, each folder's names sorted, are loaded at
    // the first call that needs them; a library that does not load is skipped (and logged).
    explicit TInPluginDriver(const QStringList& folders, void* window = nullptr);

    // Forwarded to the selected plug-in; with none selected they do nothing and answer 0.
    void Play(const QString& file);
    int Pause();
    int Resume();
    int Stop();
    int GetPosition();
    int GetLength();
    QString GetFileName();
    QString GetTitle(const QString& file);
    int GetFileLength(const QString& file);
    void GetWaveData(void* buffer);
    void GetFFTData(void* buffer);
    void SetPosition(int ms);
    void SetVolume(int volume);
    void Info(const QString& file, int value);
    int GetPan();
    void SetPan(int pan);
    int GetState();
    // These two go to the plug-in at `index`.
    void About(int index);
    void Config(int index);

    int Count() {
        load();
        return static_cast<int>(plugins_.size());
    }
    TPlugIn& Plugin(int index) {
        load();
        return *plugins_[static_cast<std::size_t>(index)];
    }
    int Current() const { return current_; }
    // Asks every plug-in in list order; the last one that accepts the file is selected.
    bool FindPlugin(const QString& file);
    // Every plug-in's dialog filter, "|" after each, the last-loaded plug-in first.
    QString CollectFilters();

    // Tell every plug-in that can hear it where audio goes and how it is equalised.
    void SetOutputSink(const QString& description);
    void SetEqualizer(const int* gainsDb10);

    // True for a file name a decoder library may have ("_IN" at the start, any case; ".so").
    static bool isDecoderLibraryName(const QString& fileName);

  private:
    TPlugIn* current();
    void load();

    QStringList folders_;
    bool loaded_ = false;
    std::vector<std::unique_ptr<TPlugIn>> plugins_;
    int current_ = -1;
    void* window_ = nullptr;
};

} // namespace velmora::player
