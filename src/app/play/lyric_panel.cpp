/*
 * Reads and writes the options file's colour texts and draws the lyric panel: setLook turns a
 * LyricPanelLook into the label's font and palette, setLine changes the text only when it differs,
 * and a left-button release inside the panel, or Space, Return or Enter while it has focus, emits
 * clicked.
 */
#include "lyric_panel.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace velmora::play {

QColor colorFromOptionText(const QString& text, const QColor& fallback) {
    bool ok = false;
    // The text is trimmed and read as hexadecimal, and anything above 0xFFFFFF gives the fallback
    // because it does not fit three bytes; "00FF00" splits into red 0x00, green 0xFF, blue 0x00,
    // and "FF0000" into red 0, green 0, blue 0xFF.
    const uint value = text.trimmed().toUInt(&ok, 16);
    if (!ok || value > 0xFFFFFF) return fallback;
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

QString colorToOptionText(const QColor& color) {
    // This is the reverse of colorFromOptionText, with red in the lowest byte and zero-padded to
    // six upper-case digits, so QColor(0, 0, 255) becomes "FF0000".
    const uint value = static_cast<uint>(color.red()) | (static_cast<uint>(color.green()) << 8) |
                       (static_cast<uint>(color.blue()) << 16);
    return QStringLiteral("%1").arg(value, 6, 16, QLatin1Char('0')).toUpper();
}

TLyricPanel::TLyricPanel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("Panel_Lyric"));
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setMinimumHeight(30);
    setAutoFillBackground(true);
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("单击设置歌词面板"));
    // The accessible name is the line itself (QLabel's default); this says what it is.
    setAccessibleDescription(QStringLiteral("歌词"));
    // look_ still holds the struct's defaults here, so a new panel shows 9-point Arial in green on
    // black until setLook is called with the options.
    setLook(look_);
}

void TLyricPanel::setLook(const LyricPanelLook& look) {
    look_ = look;
    QFont f(look.FontName);
    // A size of zero or less is raised to 1 point, since QFont rejects non-positive point sizes.
    f.setPointSize(std::max(look.FontSize, 1));
    f.setBold(look.FontBold);
    f.setItalic(look.FontItalic);
    f.setUnderline(look.FontUnderline);
    f.setStrikeOut(look.FontStrikeOut);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::Window, look.BgColor);
    p.setColor(QPalette::WindowText, look.FontColor);
    setPalette(p);
}

LyricPanelLook TLyricPanel::look() const {
    return look_;
}

void TLyricPanel::setLine(const QString& text) {
    // An equal text is not set again, so repeated calls with the same line leave the label
    // untouched.
    if (text != this->text()) setText(text);
}

void TLyricPanel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // The release has to fall inside the panel, so a press that is dragged off the panel and
    // released outside it is not a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TLyricPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

} // namespace velmora::play
