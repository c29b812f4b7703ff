// "关于Velmora": the program icon, its version, the maker and a contact link.
#pragma once

#include <QDialog>

namespace velmora::app {

class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

} // namespace velmora::app
