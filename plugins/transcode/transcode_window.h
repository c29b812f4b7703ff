// The converter's window ("标签内码转换"): source and target code pages, the tag kinds, "确定"
// (convert on a worker thread with progress, stoppable), and "检测乱码", which lists fields that
// look garbled with their repaired text for the user to accept ("修复所选").
#pragma once

#include "plugins/frame/library_worker.h"
#include "transcode/convert_run.h"

#include <QDialog>

#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace velmora::transcode_window {

class TranscodeWindow : public QDialog {
    Q_OBJECT
  public:
    explicit TranscodeWindow(QWidget* parent = nullptr);
    ~TranscodeWindow() override;

    void openSongs(Database& library, const QStringList& ids, int legacyCodePage);

    bool running() const { return worker_.running(); }
    const transcode::RunCounts& counts() const { return counts_; }
    template <typename T> T* control(const QString& name) const { return findChild<T*>(name); }

  public slots:
    void convert();
    void detect();
    void repairSelected();
    void reject() override;

  private:
    void updateStates();
    unsigned kinds() const;
    // Runs `work` on the worker thread over a connection of its own to the library; `done`
    // back on this one.
    void startWork(std::function<void(Database&)> work, std::function<void()> done);
    void progress(int done, int total);
    void stopWork();

    Database* db_ = nullptr;
    int legacy_ = 936;
    std::vector<std::int64_t> ids_;

    QButtonGroup* source_;
    QButtonGroup* target_;
    std::vector<QCheckBox*> kindBoxes_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QPushButton* detect_;
    QPushButton* repair_;
    QTreeWidget* found_;
    QPlainTextEdit* report_;
    QProgressBar* gauge_;
    QLabel* status_;

    std::vector<transcode::GarbledField> findings_;
    transcode::RunCounts counts_;
    LibraryWorker worker_{this};
};

} // namespace velmora::transcode_window
