// The program's player: the audio engine plus the decoder plug-ins, chosen per file at Open.
#pragma once

#include "audio_engine.h"
#include "in_plugin_driver.h"

#include <functional>

namespace velmora::player {

class TAudioObject : public TAudioEngine {
    Q_OBJECT
  public:
    // `decoderFolders`: where the "_IN*" libraries live (see defaultDecoderFolders); `window` is
    // handed to each decoder's Init, About and Config.
    explicit TAudioObject(const QStringList& decoderFolders, void* window = nullptr,
                          QObject* parent = nullptr);
    ~TAudioObject() override;

    // The "decode" folder beside the executable; the one in the data folder only when the user
    // turned it on ([Option] UserDecoders=1 in Larvessa.ini), since libraries there run with the
    // program's rights.
    static QStringList defaultDecoderFolders();
    // Whether the options file at `iniPath` turns the data folder's decoders on.
    static bool userDecodersEnabled(const QString& iniPath);

    void Open(const QString& name) override;
    bool OpenURL(const QString& url) override;
    int Pause() override;
    int Resume() override;
    int Stop() override;
    bool IsSupported(const QString& name) override;
    std::int32_t GetPosition() override;
    std::int32_t GetLength() override;
    QString GetFileName() override;
    int GetPan() override;
    void GetWaveData(void* buffer) override;
    QString GetFilter() override;
    void GetFFTData(void* buffer) override;
    std::int32_t GetFileLength(const QString& name) override;
    void SetPosition(std::int32_t ms) override;
    int SetVolume(int volume) override;
    int SetGlobalVolumes(int volume) override;
    void SetPan(int pan) override;
    int GetState() override;
    void SetEqualizer(const EqGainArray& gainsDb) override;
    void SetOutputSink(const QString& description) override;

    bool UsingDecoder() const { return usingDecoder_; }
    TInPluginDriver& Driver() { return driver_; }

    // Fired after Open handed a file to the engine or a plug-in (also when it could not be
    // decoded: the length then reads 0).
    std::function<void(TAudioObject* sender, const QString& fileName)> OnOpen;

  protected:
    void Tick() override;

  private:
    int effectiveVolume() const;

    TInPluginDriver driver_;
    bool usingDecoder_ = false;
    QString fileName_;
    int deviceVolume_ = 100;
};

} // namespace velmora::player
