#pragma once

#include <QIcon>
#include <QPushButton>

class QColor;

namespace ToolkitUI {

// A title-bar window button whose glyph is drawn in the design tokens' text colour of the current
// mode, so it reads on the bar in light and dark. The close button's glyph turns white on its red
// hover background.
class WindowButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Glyph { Minimize, Maximize, Restore, Close };

    WindowButton(Glyph glyph, QWidget *parent);

    Glyph glyph() const { return m_glyph; }
    void setGlyph(Glyph glyph);
    // Redraws the glyph in the colours of the given mode.
    void setDarkMode(bool dark);

    // The glyph as a 12 x 12 icon (with a pixmap for twice the density) in one colour.
    static QIcon glyphIcon(Glyph glyph, const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshIcons();

    Glyph m_glyph;
    bool m_dark = false;
    QIcon m_hoverIcon;
};

} // namespace ToolkitUI
