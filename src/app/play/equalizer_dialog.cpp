/*
 * Builds the equalizer window and keeps the audio engine in step with its controls. The volume
 * slider sends its value straight to the engine, while any band slider change rebuilds the gain
 * array from the negated slider positions and sends it, or a flat reset when the mixer box is
 * unchecked. setBands and setSettings move several sliders under the settingBands_ flag so the
 * per-slider handler stays quiet, then push the result once. showEvent pulls the engine's volume
 * onto the slider without echoing it back, and done reports the positions through closed.
 */
#include "equalizer_dialog.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::play {
namespace {

// Band positions run from -15 to 15; setBands and setSettings clamp into this range, so a stored
// position of 20 lands on 15.
constexpr int kBandRange = 15;

// Shared by the volume and band sliders; strong focus lets the keyboard move them, and the
// accessible name is the only spoken label they get.
QSlider* verticalSlider(QWidget* parent, int low, int high, const QString& name) {
    auto* slider = new QSlider(Qt::Vertical, parent);
    slider->setRange(low, high);
    slider->setAccessibleName(name);
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->setMinimumHeight(100);
    return slider;
}

} // namespace

const std::array<const char*, kBandCount>& TEqualizerDialog::bandCaptions() {
    static const std::array<const char*, kBandCount> captions{"80", "170", "310", "600", "1K",
                                                              "3K", "6K",  "12K", "14K", "16K"};
    return captions;
}

TEqualizerDialog::TEqualizerDialog(player::TAudioEngine& player, QWidget* parent)
    : QDialog(parent), player_(player) {
    setObjectName(QStringLiteral("TForm_Equalyzer"));
    setWindowTitle(QStringLiteral("均衡器"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setMinimumSize(500, 210);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    auto caption = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        return label;
    };

    // Starts at 50, the same as the EqualizerSettings default, until setSettings or showEvent
    // replaces it.
    volume_ = verticalSlider(this, 0, 100, QStringLiteral("音量"));
    volume_->setObjectName(QStringLiteral("DSTrackBar_Volumn"));
    volume_->setValue(50);
    auto* volumeLabel = caption(QStringLiteral("音量"));
    volumeLabel->setObjectName(QStringLiteral("lbl_Volumn"));
    volumeLabel->setBuddy(volume_);
    grid->addWidget(volumeLabel, 0, 0);
    grid->addWidget(volume_, 1, 0, Qt::AlignHCenter);

    // The gain buttons stand level with the top, middle and bottom of the sliders.
    const char* gainTexts[] = {"+20 db", "0 db", "-20 db"};
    const char* gainNames[] = {"lbl_p20", "lbl_0", "lbl_s20"};
    auto* gainColumn = new QVBoxLayout;
    gainColumn->setContentsMargins(0, 0, 0, 0);
    // A stretch goes in only before the second and third buttons, which pushes them to the middle
    // and the bottom of the column.
    for (std::size_t i = 0; i < gainButtons_.size(); ++i) {
        auto* b = new QPushButton(QString::fromLatin1(gainTexts[i]), this);
        b->setObjectName(QLatin1String(gainNames[i]));
        b->setFlat(true);
        b->setAccessibleName(b->text());
        b->setAutoDefault(false);
        gainButtons_[i] = b;
        if (i > 0) gainColumn->addStretch(1);
        gainColumn->addWidget(b);
    }
    grid->addLayout(gainColumn, 1, 1);

    const char* sliderNames[] = {
        "DSTrackBar_80", "DSTrackBar_170", "DSTrackBar_310", "DSTrackBar_600", "DSTrackBar_1k",
        "DSTrackBar_3k", "DSTrackBar_6k",  "DSTrackBar_12k", "DSTrackBar_14k", "DSTrackBar_16k"};
    // Bands occupy grid columns 2 onward because columns 0 and 1 hold the volume slider and the
    // gain buttons.
    for (int i = 0; i < kBandCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const QString text = QString::fromLatin1(bandCaptions()[at]);
        QSlider* slider = verticalSlider(this, -kBandRange, kBandRange, text + "Hz");
        slider->setObjectName(QLatin1String(sliderNames[at]));
        slider->setAccessibleDescription(QStringLiteral("向上提高增益"));
        // The position is the negated gain: drawn so that up means louder.
        slider->setInvertedAppearance(true);
        slider->setInvertedControls(true);
        slider->setTickPosition(QSlider::NoTicks);
        bands_[at] = slider;
        auto* label = caption(text);
        label->setBuddy(slider);
        grid->addWidget(label, 0, i + 2);
        grid->addWidget(slider, 1, i + 2, Qt::AlignHCenter);
        // During a batch update the guard keeps each setValue from sending a half-updated gain
        // array; the batch sends one update at the end instead.
        connect(slider, &QSlider::valueChanged, this, [this] {
            if (!settingBands_) DSTrackBar_Change();
        });
    }

    apply_ = new QCheckBox(QStringLiteral("启用混音器"), this);
    apply_->setObjectName(QStringLiteral("DSCheckRadioBox_Apply"));
    preset_ = new QPushButton(QStringLiteral("预设"), this);
    preset_->setObjectName(QStringLiteral("DSMenuButton_Preset"));
    preset_->setAutoDefault(false);
    auto* menu = new QMenu(preset_);
    presets_ = new QActionGroup(menu);
    presets_->setExclusive(true);
    QAction* defaultPreset = menu->addAction(QStringLiteral("Default"));
    defaultPreset->setObjectName(QStringLiteral("Preset_Default"));
    menu->addSeparator();
    QAction* dance = menu->addAction(QStringLiteral("Dance"));
    dance->setObjectName(QStringLiteral("Preset_Dance"));
    for (QAction* a : {defaultPreset, dance}) {
        a->setCheckable(true);
        presets_->addAction(a);
    }
    defaultPreset->setChecked(true);
    preset_->setMenu(menu);
    close_ = new QPushButton(QStringLiteral("关闭"), this);
    close_->setObjectName(QStringLiteral("DSButton_Close"));
    close_->setDefault(true);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(apply_);
    bottom->addStretch(1);
    bottom->addWidget(preset_);
    bottom->addWidget(close_);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(grid, 1);
    outer->addLayout(bottom);

    // The volume goes to the engine directly, whether or not the mixer box is checked.
    connect(volume_, &QSlider::valueChanged, this,
            [this](int value) { player_.SetGlobalVolumes(value); });
    connect(apply_, &QCheckBox::clicked, this, &TEqualizerDialog::DSCheckRadioBox_ApplyClick);
    // Position -15 on every band gives gains of +15 dB each, since the gain is the negated
    // position.
    connect(gainButtons_[0], &QPushButton::clicked, this, [this] {
        setBands(std::array<int, kBandCount>{-15, -15, -15, -15, -15, -15, -15, -15, -15, -15});
    });
    connect(gainButtons_[1], &QPushButton::clicked, this, [this] { setBands(kPresetDefault); });
    connect(gainButtons_[2], &QPushButton::clicked, this, [this] {
        setBands(std::array<int, kBandCount>{15, 15, 15, 15, 15, 15, 15, 15, 15, 15});
    });
    connect(defaultPreset, &QAction::triggered, this, [this] { setBands(kPresetDefault); });
    connect(dance, &QAction::triggered, this, [this] { setBands(kPresetDance); });
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

// gains_ is recomputed even while the mixer is off, so checking the box again sends the current
// slider gains.
void TEqualizerDialog::ApplyGains() {
    if (apply_->isChecked()) {
        player_.SetEqualizer(gains_);
    } else {
        player_.ResetEqualizer();
    }
}

// Example: a slider at position 4 gives a gain of -4 dB for that band.
void TEqualizerDialog::DSTrackBar_Change() {
    for (std::size_t i = 0; i < bands_.size(); ++i)
        gains_[i] = -bands_[i]->value();
    ApplyGains();
}

// Rebuilding gains_ is needed here because ApplyGains reads the box state only at this point.
void TEqualizerDialog::DSCheckRadioBox_ApplyClick() {
    // Checked sends the slider gains, unchecked makes the sound flat.
    DSTrackBar_Change();
}

// Nothing is sent when every clamped position already matches; pressing "0 db" with all sliders at
// 0 leaves the engine untouched.
void TEqualizerDialog::setBands(const std::array<int, kBandCount>& positions) {
    settingBands_ = true;
    bool changed = false;
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        const int v = std::clamp(positions[i], -kBandRange, kBandRange);
        if (bands_[i]->value() != v) {
            bands_[i]->setValue(v);
            changed = true;
        }
    }
    settingBands_ = false;
    if (changed) DSTrackBar_Change();
}

// Volume signals are blocked so the restore does not reach the engine before the bands are set;
// the volume is sent explicitly at the end instead.
void TEqualizerDialog::setSettings(const EqualizerSettings& settings) {
    volume_->blockSignals(true);
    volume_->setValue(std::clamp(settings.Volume, 0, 100));
    volume_->blockSignals(false);
    apply_->setChecked(settings.Apply);
    settingBands_ = true;
    for (std::size_t i = 0; i < bands_.size(); ++i)
        bands_[i]->setValue(std::clamp(settings.Eq[i], -kBandRange, kBandRange));
    settingBands_ = false;
    // Called unconditionally, unlike in setBands, so the stored mixer state reaches the engine
    // even when no slider moved.
    DSTrackBar_Change();
    player_.SetGlobalVolumes(volume_->value());
}

// Eq holds slider positions, not dB gains; BandGains gives the negated values.
EqualizerSettings TEqualizerDialog::settings() const {
    EqualizerSettings s;
    s.Apply = apply_->isChecked();
    s.Volume = volume_->value();
    for (std::size_t i = 0; i < bands_.size(); ++i)
        s.Eq[i] = bands_[i]->value();
    return s;
}

// Signals are blocked so copying the engine's volume onto the slider does not send the same value
// back to the engine.
void TEqualizerDialog::showEvent(QShowEvent* event) {
    volume_->blockSignals(true);
    volume_->setValue(player_.GetGlobalVolume());
    volume_->blockSignals(false);
    QDialog::showEvent(event);
}

// Accept and reject both pass through here, so the current positions are reported however the
// dialog is closed.
void TEqualizerDialog::done(int result) {
    emit closed(settings());
    QDialog::done(result);
}

} // namespace velmora::play
