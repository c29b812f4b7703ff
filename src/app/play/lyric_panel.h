// The lyric panel: one centred line across the window in the options' font and colours. Its
// text is the current lyric line or a lookup status; a click asks for the lyric panel settings.
#pragma once

#include <QColor>
#include <QLabel>

namespace velmora::play {

// How the panel looks; the values of the options' section "Lyric".
struct LyricPanelLook {
    QString FontName = QStringLiteral("Arial");
    int FontSize = 9; // points
    bool FontBold = false;
    bool FontItalic = false;
    bool FontUnderline = false;
    bool FontStrikeOut = false;
    QColor FontColor = QColor(0, 255, 0);
    QColor BgColor = QColor(0, 0, 0);
};

class TLyricPanel : public QLabel {
    Q_OBJECT
  public:
    explicit TLyricPanel(QWidget* parent = nullptr);

    void setLook(const LyricPanelLook& look);
    // What the panel shows now (the font with its style flags, the colours).
    LyricPanelLook look() const;
    void setLine(const QString& text);

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    LyricPanelLook look_;
};

// Colour texts of the options file: six hexadecimal digits, lowest byte red ("00FF00" green,
// "FF0000" blue). A text that is not a number gives `fallback`.
QColor colorFromOptionText(const QString& text, const QColor& fallback);
QString colorToOptionText(const QColor& color);

} // namespace velmora::play
