// The audio engine: plays one music file or internet stream at a time through a GStreamer
// pipeline (playbin with the equalizer, balance and volume in its audio filter) and notices the
// end of the file from the pipeline's messages.
#pragma once

#include "audio_state.h"
#include "peaking_filter.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

namespace velmora::player {

using EqGainArray = std::array<int, kEqBands>;

inline constexpr int kWaveBlockBytes = 8196;
inline constexpr int kSpectrumBlockBytes = 2052;
inline constexpr const char* kDefaultOutputSink = "autoaudiosink";

class TAudioEngine : public QObject {
    Q_OBJECT
  public:
    explicit TAudioEngine(QObject* parent = nullptr);
    ~TAudioEngine() override;
    TAudioEngine(const TAudioEngine&) = delete;
    TAudioEngine& operator=(const TAudioEngine&) = delete;

    // Opens and starts a file (or an internet stream, by its name). A file that cannot be
    // decoded leaves the state as it was, with position and length 0; LastError says why.
    virtual void Open(const QString& name);
    virtual bool OpenURL(const QString& url);
    virtual int Pause();
    virtual int Resume();
    virtual int Stop();
    virtual bool IsSupported(const QString& name);
    virtual std::int32_t GetPosition();
    virtual std::int32_t GetLength();
    virtual QString GetFileName();
    virtual int GetPan();
    // `buffer` holds kWaveBlockBytes: the latest 1024 samples (mono mix, 16-bit), zeros after.
    virtual void GetWaveData(void* buffer);
    virtual QString GetFilter();
    // `buffer` holds kSpectrumBlockBytes: 512 float magnitudes of a 1024-sample FFT, zeros after.
    virtual void GetFFTData(void* buffer);
    // Length in ms of a file that need not be open, -1 when it cannot be decoded.
    virtual std::int32_t GetFileLength(const QString& name);
    virtual void SetPosition(std::int32_t ms);
    // Output device volume 0..100.
    virtual int SetVolume(int volume);
    // Music, sample and stream volume 0..100, applied alike.
    virtual int SetGlobalVolumes(int volume);
    // Stereo balance -100 (left) .. 100 (right) of the open file.
    virtual void SetPan(int pan);
    virtual int GetState();

    void InitDevice(int device);
    void SetBufferLength(int ms);
    void CreateEqualizer();
    virtual void SetEqualizer(const EqGainArray& gainsDb);
    void ApplyEqualizer();
    void ResetEqualizer();
    int GetGlobalVolume() const { return globalVolume_; }

    // The GStreamer sink description audio goes to ("autoaudiosink" when empty); used from the
    // next Open on.
    virtual void SetOutputSink(const QString& description);
    QString OutputSink() const { return outputSink_; }
    // Why the last Open or OpenURL failed; empty after one that worked.
    QString LastError() const { return lastError_; }
    int BufferLength() const { return bufferLengthMs_; }
    const EqGainArray& EqGains() const { return eqGains_; }
    // Channel volume 0..100, applied on top of the device and global volumes.
    float Volume() const { return volume_; }

    // The engine's own list of playable extensions.
    static bool engineAccepts(const QString& name);
    static QString engineFilter();

  protected:
    // Periodic check: volume, a vanished file, and messages the pipeline left.
    virtual void Tick();
    // The name the engine itself was last given.
    const QString& engineFileName() const { return fileName_; }
    int engineState() const { return state_; }
    void setEngineState(int state);
    void startTimer();
    void stopTimer() { timer_.stop(); }

  private:
    void freeChannel();
    bool buildPipeline(const QString& uri, bool stream);
    void applyVolume();
    void drainBus();
    void handleMessage(GstMessage* message);
    void stopPipeline();

    static int syncHandler(GstBus* bus, GstMessage* message, void* self);

    GstElement* pipeline_ = nullptr;
    GstElement* eq_ = nullptr;
    GstElement* volumeElement_ = nullptr;
    bool isStream_ = false;
    bool buffering_ = false;

    int state_ = asStopped;
    std::int32_t lengthMs_ = 0;
    int device_ = -1;
    EqGainArray eqGains_{};
    QString fileName_;
    QTimer timer_;
    float volume_ = 100.0f;
    int deviceVolume_ = 100;
    int globalVolume_ = 100;
    int bufferLengthMs_ = 500;
    QString outputSink_ = kDefaultOutputSink;
    QString lastError_;
};

} // namespace velmora::player
