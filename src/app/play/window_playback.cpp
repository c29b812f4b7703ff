/*
 * Wires playback into the main window: it builds the audio object, lyric lookups, a queue over the
 * song list and the play control, then places the play bar, lyric panel, equalizer dialog, tray
 * actions and media service around them and connects their signals. Choices made on the bar and in
 * the equalizer are written into the window's options and saved. applyOptions pushes the options
 * out to the player, bar, lyric lookups and panel, at construction, on optionsApplied and on a
 * sink override. The instance is a named child of the window, so installPlayback finds an existing
 * one instead of making a second.
 */
#include "window_playback.h"

#include "equalizer_dialog.h"
#include "lyric_lookups.h"
#include "lyric_panel.h"
#include "mpris.h"
#include "now_playing.h"
#include "play_actions.h"
#include "play_bar.h"
#include "play_control.h"

#include "app/main_window.h"
#include "player/sink_option.h"
#include "shared/utils.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolBar>

#include <algorithm>

namespace velmora::play {

// The song list as the play control sees it: rows in list order, the selection.
class TSongListQueue : public TPlayQueue {
  public:
    explicit TSongListQueue(app::SongList& list) : list_(list) {}

    int rowCount() const override { return list_.songModel()->rowCount(); }
    // Takes the lowest selected row whatever order selectedRows lists them in; -1 when nothing is
    // selected.
    int selectedRow() const override {
        const QModelIndexList rows = list_.selectionModel()->selectedRows();
        int first = -1;
        for (const QModelIndex& index : rows) {
            if (first < 0 || index.row() < first) first = index.row();
        }
        return first;
    }
    // ClearAndSelect with Rows leaves this whole row as the only selection and makes it current;
    // scrollTo brings it into view.
    void selectOnly(int row) override {
        const QModelIndex index = list_.songModel()->index(row, 0);
        list_.selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
        list_.scrollTo(index);
    }
    PlayEntry entry(int row) const override { return entryOf(list_.songModel()->fileInfo(row)); }
    // Holds the snapshot the model hands out instead of copying each entry as the base fixOrder
    // does.
    std::shared_ptr<const TPlayOrder> fixOrder() const override {
        return std::make_shared<SnapshotOrder>(list_.songModel()->snapshot());
    }

  private:
    // The list as it was shown when the song started.
    class SnapshotOrder : public TPlayOrder {
      public:
        explicit SnapshotOrder(std::shared_ptr<const app::SongListModel::Snapshot> rows)
            : rows_(std::move(rows)) {}
        int count() const override { return rows_->size(); }
        // The time length comes from the snapshot, since entryOf leaves it at 0.
        PlayEntry entry(int row) const override {
            PlayEntry e = entryOf(rows_->fileInfo(row));
            e.TimeLength = rows_->timeLength(row);
            return e;
        }

      private:
        std::shared_ptr<const app::SongListModel::Snapshot> rows_;
    };

    // Copies the text fields and paths; TimeLength stays 0, so rows read through the live list
    // have an unknown length.
    static PlayEntry entryOf(const app::TFileInfo& info) {
        PlayEntry e;
        e.FullName = QByteArray::fromStdString(info.FullName);
        e.LyricFile = QByteArray::fromStdString(info.LyricFile);
        e.FileID = QString::fromStdString(info.FileID);
        e.Title = QString::fromStdString(info.Title);
        e.Artist = QString::fromStdString(info.Artist);
        e.Album = QString::fromStdString(info.Album);
        e.Comment = QString::fromStdString(info.Comment);
        e.Track = QString::fromStdString(info.Track);
        e.Year = QString::fromStdString(info.Year);
        return e;
    }

    app::SongList& list_;
};

namespace {

// The options dialog's page "歌词面板".
constexpr int kLyricPanelOptionsPage = 2;

// Copies the stored apply flag, volume and one gain per band, kBandCount in all.
EqualizerSettings equalizerSettings(const app::TIniOptions& o) {
    EqualizerSettings s;
    s.Apply = o.APPLY;
    s.Volume = o.VOLUMN;
    for (int i = 0; i < kBandCount; ++i)
        s.Eq[static_cast<std::size_t>(i)] = o.eq(i);
    return s;
}

// The program's decoders, and the data folder's only when the user turned them on
// ([Option] UserDecoders=1): a library there runs with the user's rights once a file needs it.
// These are program folders, not song paths, and the decoder driver opens them through QDir and
// QLibrary, which encode names in Qt's own way: so they are handed over in Qt's own form.
QStringList decoderFolders(app::MainWindow& window) {
    QStringList folders{
        QFile::decodeName(QByteArray::fromStdString(window.paths().programDir + "/decode"))};
    // Only the exact text 1, after trimming, adds the user's folder; removeDuplicates drops it
    // when it is the program's own.
    if (window.options().UserDecoders.trimmed() == QLatin1String("1"))
        folders << QFile::decodeName(QByteArray::fromStdString(window.paths().decodeDir()));
    folders.removeDuplicates();
    return folders;
}

} // namespace

// Order matters: the control is given the player, lyrics and queue by reference, and the bar needs
// the control.
TWindowPlayback::TWindowPlayback(app::MainWindow& window) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("velmora_playback"));
    player_ = std::make_unique<player::TAudioObject>(decoderFolders(window));
    lyrics_ = std::make_unique<TLyricLookups>(window.options().CodePage);
    // The recorder captures the data folder by value, not the window.
    lyrics_->setRecorder(
        [dataDir = window.paths().dataDir](const QString& id, const QString& path) {
            return recordLyricFileInLibrary(dataDir, id, path);
        });
    queue_ = std::make_unique<TSongListQueue>(*window.songList());
    control_ = std::make_unique<TPlayControl>(*player_, *lyrics_);
    control_->setQueue(queue_.get());

    bar_ = new TPlayBar(*control_, window.previewToolBar());
    window.previewToolBar()->addWidget(bar_);
    panel_ = new TLyricPanel;
    window.setLyricPanel(panel_);
    connect(control_.get(), &TPlayControl::lyricTextChanged, panel_, &TLyricPanel::setLine);
    connect(panel_, &TLyricPanel::clicked, this,
            [this] { window_.openOptions(kLyricPanelOptionsPage); });

    equalizer_ = new TEqualizerDialog(*player_, &window);
    connect(bar_, &TPlayBar::equalizerRequested, equalizer_, &QDialog::exec);
    // On close, the dialog's settings go into the options and are saved, so the next start loads
    // them.
    connect(equalizer_, &TEqualizerDialog::closed, this, [this](const EqualizerSettings& s) {
        app::TIniOptions& o = window_.options();
        o.APPLY = s.Apply;
        o.VOLUMN = s.Volume;
        for (int i = 0; i < kBandCount; ++i)
            o.setEq(i, s.Eq[static_cast<std::size_t>(i)]);
        window_.saveOptions();
    });
    connect(bar_, &TPlayBar::continuousClicked, this, [this](bool on) {
        window_.options().Continus = on;
        window_.saveOptions();
    });
    connect(bar_, &TPlayBar::repeatClicked, this, [this](bool on) {
        window_.options().Loop = on;
        window_.saveOptions();
    });
    connect(control_.get(), &TPlayControl::outputFailed, this,
            [this](const QString& message) { window_.messages().error(&window_, message); });
    connect(&window, &app::MainWindow::playRequested, control_.get(), &TPlayControl::PlaySelected);
    connect(&window, &app::MainWindow::pauseResumeRequested, control_.get(),
            &TPlayControl::PlayPause);
    connect(&window, &app::MainWindow::optionsApplied, this, &TWindowPlayback::applyOptions);
    connect(lyrics_.get(), &TLyricLookups::downloadWanted, this, &TWindowPlayback::askToDownload);
    connect(&window, &app::MainWindow::shuttingDown, this, &TWindowPlayback::shutDown);

    installNowPlaying(window, *control_);
    actions_ = new TPlayActions(*control_, this);
    // The play actions go ahead of the tray menu's first action, followed by a separator; with no
    // tray or no menu this is skipped.
    if (QSystemTrayIcon* tray = window.trayIcon()) {
        if (QMenu* menu = tray->contextMenu()) {
            QAction* first = menu->actions().value(0);
            menu->insertAction(first, actions_->playPause());
            menu->insertAction(first, actions_->next());
            menu->insertAction(first, actions_->previous());
            menu->insertSeparator(first);
        }
        // The tray tooltip shows the playing info, or the program name when it is empty.
        connect(control_.get(), &TPlayControl::infoChanged, tray, [tray](const QString& info) {
            tray->setToolTip(info.isEmpty() ? QStringLiteral("Velmora") : info);
        });
    }

    mpris_ = std::make_unique<TMprisService>(*control_);
    // A raise request from the media service restores, raises and activates the window.
    mpris_->onRaise = [this] {
        window_.showNormal();
        window_.raise();
        window_.activateWindow();
    };
    mpris_->registerOn();

    // Options reach the sink, modes, lyric lookups and panel before the equalizer settings below.
    applyOptions();
    // Stored gains and volume reach the player now, before any song plays.
    equalizer_->setSettings(equalizerSettings(window.options()));
}

// mpris_ is still set only while shutDown has not run, since shutDown resets it; this keeps the
// stop and wait from running twice.
TWindowPlayback::~TWindowPlayback() {
    if (mpris_) shutDown();
}

// The override is trimmed and applied at once; an empty one falls back to the AudioSink option.
void TWindowPlayback::setSinkOverride(const QString& description) {
    sinkOverride_ = description.trimmed();
    applyOptions();
}

// A refused sink option is logged, and the description checkSinkOption returns is used either way.
void TWindowPlayback::applyOptions() {
    const app::TIniOptions& o = window_.options();
    // The command line's --sink may be any description; the option only one audio sink element.
    QString sink = sinkOverride_;
    if (sink.isEmpty()) {
        const player::SinkOption checked = player::checkSinkOption(o.AudioSink.toStdString());
        if (!checked.refusal.empty())
            writeLog(3, "AudioSink " + o.AudioSink.toStdString() + ":" + checked.refusal +
                            "; the default output is used");
        sink = QString::fromStdString(checked.description);
    }
    player_->SetOutputSink(sink);
    bar_->setContinuous(o.Continus);
    bar_->setRepeat(o.Loop);
    const LyricSettings lyric = o.lyricSettings();
    LyricLookupOptions lookup;
    lookup.LyricFolder = lyric.LyricFolder;
    lookup.Source = lyric.AutoDownloadSite;
    lookup.SaveToFolder = lyric.SaveToFolder;
    lookup.Sources = lyric.Sources;
    lookup.CodePage = o.CodePage;
    // Download is allowed only when AllowDownload is 1; askToDownload treats -1 as not yet asked.
    lookup.DownloadAllowed = o.AllowDownload == 1;
    lookup.Sources.CodePage = o.CodePage;
    lyrics_->setOptions(lookup);
    LyricPanelLook look;
    look.FontName = o.FontName;
    look.FontSize = o.FontSize;
    look.FontBold = o.FontBold;
    look.FontItalic = o.FontItalic;
    look.FontUnderline = o.FontUnderline;
    look.FontStrikeOut = o.FontStrikeOut;
    look.FontColor = colorFromOptionText(o.FontColor, look.FontColor);
    look.BgColor = colorFromOptionText(o.BgColor, look.BgColor);
    panel_->setLook(look);
}

// asking_ keeps a second request from opening another question while one is shown. Answer 0
// allows, 1 refuses, and any other answer leaves AllowDownload at -1 so the question comes again.
void TWindowPlayback::askToDownload(const PlayEntry& entry, std::int32_t lengthMs) {
    app::TIniOptions& o = window_.options();
    if (o.AllowDownload != -1 || asking_) return; // asked once; the answer is kept
    asking_ = true;
    const int source = o.AutoDownloadSite;
    const int answer = window_.messages().confirm(
        &window_, QStringLiteral("是否允许从网上下载歌词？\n歌词来源：%1")
                      .arg(lyricSourceCaption(source, o.lyricSettings().Sources)));
    asking_ = false;
    if (answer != 0 && answer != 1) return; // closed: asked again another time
    o.AllowDownload = answer == 0 ? 1 : 0;
    window_.saveOptions();
    applyOptions();
    // The song that wanted lyrics still plays: look again, now with the download.
    if (o.AllowDownload == 1 && control_->HasPlayingFile() && control_->PlayingFile() == entry)
        lyrics_->start(entry, lengthMs);
}

// The media service is released before playback stops and before the wait for running lookups.
void TWindowPlayback::shutDown() {
    mpris_.reset();
    control_->Stop();
    // Waits for lookups still running (an abandoned download ends at once).
    lyrics_->waitAll();
}

// Returns the existing instance if the window already has one, so a second call builds nothing.
TWindowPlayback* installPlayback(app::MainWindow& window) {
    if (TWindowPlayback* existing = playbackOf(window)) return existing;
    return new TWindowPlayback(window);
}

// Found by object name among direct children only, the name the constructor sets.
TWindowPlayback* playbackOf(app::MainWindow& window) {
    return window.findChild<TWindowPlayback*>(QStringLiteral("velmora_playback"),
                                              Qt::FindDirectChildrenOnly);
}

} // namespace velmora::play
