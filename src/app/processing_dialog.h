// The progress dialog "正在处理中" shown over every long run of the main window (adding music,
// updating the library, the file operations). It closes only from the program: Esc and the
// window's close button do nothing; "取消" asks the run to stop, "后台处理" hides the program.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace velmora::app {

class ProcessingDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ProcessingDialog(QWidget* parent = nullptr);

    // Shows the dialog modally without blocking the caller (the run reports through signals).
    void begin(const QString& text = {});
    void setText(const QString& text);
    QString text() const;
    // Closes the dialog (the run is over).
    void finish();

    QPushButton* backgroundButton() const { return background_; }
    QPushButton* cancelButton() const { return cancel_; }

  signals:
    void backgroundRequested();
    void cancelRequested();

  public slots:
    void reject() override {} // only the program closes the dialog

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* label_;
    QPushButton* background_;
    QPushButton* cancel_;
    bool finishing_ = false;
};

} // namespace velmora::app
