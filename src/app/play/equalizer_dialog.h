// The equalizer dialog: volume, ten band sliders, the three gain buttons, the mixer switch and
// the presets. Every change reaches the player at once; the values are reported for storing
// each time the dialog closes. Created once at start-up so that the stored values apply before
// any song plays.
#pragma once

#include "player/audio_engine.h"

#include <QDialog>

#include <array>

class QActionGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace velmora::play {

inline constexpr int kBandCount = 10;

// The options' section "Equalyzer": slider positions (a band's gain in dB is the negated
// position), the mixer switch and the volume.
struct EqualizerSettings {
    bool Apply = false;               // "APPLY"
    int Volume = 50;                  // "VOLUMN", 0..100
    std::array<int, kBandCount> Eq{}; // "EQ1".."EQ10", -15..15
    bool operator==(const EqualizerSettings&) const = default;
};

// Slider positions of the presets, in band order.
inline constexpr std::array<int, kBandCount> kPresetDefault{};
inline constexpr std::array<int, kBandCount> kPresetDance{-11, -8, -3, 0, 2, 4, 4, 1, -3, -7};

class TEqualizerDialog : public QDialog {
    Q_OBJECT
  public:
    TEqualizerDialog(player::TAudioEngine& player, QWidget* parent = nullptr);

    // Puts stored values on the sliders and sends them to the player (gains, or flat when the
    // mixer is off, and the volume).
    void setSettings(const EqualizerSettings& settings);
    EqualizerSettings settings() const;
    // The gains in dB the sliders stand for.
    player::EqGainArray BandGains() const { return gains_; }

    QSlider* volumeSlider() const { return volume_; }
    QSlider* bandSlider(int band) const { return bands_[static_cast<std::size_t>(band)]; }
    QCheckBox* applyBox() const { return apply_; }
    QPushButton* presetButton() const { return preset_; }
    QPushButton* closeButton() const { return close_; }
    // "+20 db", "0 db", "-20 db".
    QPushButton* gainButton(int index) const {
        return gainButtons_[static_cast<std::size_t>(index)];
    }

    // Band captions in order: "80" .. "16K".
    static const std::array<const char*, kBandCount>& bandCaptions();

  signals:
    // The dialog closed; the values to store.
    void closed(const EqualizerSettings& settings);

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    void ApplyGains();
    void DSTrackBar_Change();
    void DSCheckRadioBox_ApplyClick();
    void setBands(const std::array<int, kBandCount>& positions);

    player::TAudioEngine& player_;
    QSlider* volume_;
    std::array<QSlider*, kBandCount> bands_{};
    std::array<QPushButton*, 3> gainButtons_{};
    QCheckBox* apply_;
    QPushButton* preset_;
    QActionGroup* presets_;
    QPushButton* close_;
    player::EqGainArray gains_{};
    bool settingBands_ = false;
};

} // namespace velmora::play

Q_DECLARE_METATYPE(velmora::play::EqualizerSettings)
