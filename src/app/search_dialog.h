// The search toolbar above the body of the main window and the dialog "搜索音乐" (Ctrl+F): both
// build a search condition from their texts; the window hangs it on the node "搜索结果".
#pragma once

#include "core/search_condition.h"

#include <QDialog>
#include <QToolBar>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace velmora::app {

class SearchToolBar : public QToolBar {
    Q_OBJECT
  public:
    explicit SearchToolBar(QWidget* parent = nullptr);
    // Each non-empty trimmed text matches as a contained part.
    TSearchConditon condition() const;

    QLineEdit* titleEdit() const { return title_; }
    QLineEdit* artistEdit() const { return artist_; }
    QLineEdit* albumEdit() const { return album_; }
    QPushButton* searchButton() const { return button_; }

  signals:
    void searchRequested(const velmora::TSearchConditon& condition);

  private:
    QLineEdit* title_;
    QLineEdit* artist_;
    QLineEdit* album_;
    QPushButton* button_;
};

class SearchDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SearchDialog(QWidget* parent = nullptr);
    // Title, artist, album and file name, each whole when its "完全匹配" box is ticked.
    TSearchConditon condition() const;

    QLineEdit* songNameEdit() const { return songName_; }
    QLineEdit* artistEdit() const { return artist_; }
    QLineEdit* albumEdit() const { return album_; }
    QLineEdit* fileNameEdit() const { return fileName_; }
    QCheckBox* exactBox(int row) const { return exact_[row]; }

  private:
    QLineEdit* songName_;
    QLineEdit* artist_;
    QLineEdit* album_;
    QLineEdit* fileName_;
    QCheckBox* exact_[4];
};

} // namespace velmora::app
