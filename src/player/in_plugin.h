// One loaded decoder plug-in library. Every call looks its entry point up by name; a missing
// entry point is a failed call (0, an empty text, nothing done), never a crash.
#pragma once

#include <QLibrary>
#include <QString>

#include <memory>

namespace velmora::player {

class TPlugIn {
  public:
    // Loads the library; check IsLoaded before use.
    explicit TPlugIn(const QString& path);
    TPlugIn(const TPlugIn&) = delete;
    TPlugIn& operator=(const TPlugIn&) = delete;

    bool IsLoaded() const { return loaded_; }
    QString Path() const { return library_->fileName(); }
    QString ErrorString() const { return library_->errorString(); }

    int CheckPlayableFile(const QString& file);
    void Init(void* window);
    void Play(const QString& file);
    int Pause();
    int UnPause();
    int Stop();
    int GetSongPos();
    int GetSongLen();
    QString GetCurSong();
    QString GetDialogFilter();
    QString GetSongTitle(const QString& file);
    int GetSongLength(const QString& file);
    void GetWaveBuffer(void* buffer);
    void GetFFTData(void* buffer);
    int GetPanning();
    void SetPanning(int pan);
    void SetSongPos(int ms);
    void SetVolume(int volume);
    void About(void* window);
    void Config(void* window);
    void Info(const QString& file, int value);
    int EngineState();
    // Optional entry points; false when the library lacks them.
    bool SetOutputSink(const QString& description);
    bool SetEqualizer(const int* gainsDb10);

  private:
    template <typename Fn> Fn entry(const char* name) {
        return loaded_ ? reinterpret_cast<Fn>(library_->resolve(name)) : nullptr;
    }
    int callInt(const char* name);

    // Never unloaded: a decoder may still run threads of its own.
    std::unique_ptr<QLibrary> library_;
    bool loaded_ = false;
};

} // namespace velmora::player
