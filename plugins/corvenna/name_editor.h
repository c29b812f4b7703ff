// The name window ("设定名称"): one edit and the six placeholder buttons.
#pragma once

#include <QDialog>

#include <optional>

class QLineEdit;

namespace velmora::corvenna {

class NameEditor : public QDialog {
    Q_OBJECT
  public:
    explicit NameEditor(QWidget* parent = nullptr);
    // Opens with `text` fully selected; the edited text when "确定" closed it.
    std::optional<QString> edit(const QString& text);
    QLineEdit* nameEdit() const { return edit_; }

  private:
    QLineEdit* edit_;
};

} // namespace velmora::corvenna
