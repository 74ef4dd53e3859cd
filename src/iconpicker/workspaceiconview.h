// Draws a workspace icon: an emoji as text, anything else as a symbol tinted by the colour name.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

namespace tolvu::iconpicker {

class WorkspaceIconView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceIconView)

public:
    explicit WorkspaceIconView(const QString &icon, const QString &color, const QFont &fontSize,
                               QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    void setIcon(const QString &icon);
    QString color() const { return m_color; }
    void setColor(const QString &color);
    QFont fontSize() const { return m_font; }
    void setFontSize(const QFont &font);

    // Whether the icon text is drawn as an emoji rather than a symbol.
    bool showsEmoji() const;

    // The font to draw an emoji text in: the colour emoji font alone when it holds every scalar
    // (font merging would split joined sequences such as flags), else ahead of the given font.
    static QFont emojiFont(const QFont &font, const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QString m_color;
    QFont m_font;
};

} // namespace tolvu::iconpicker
