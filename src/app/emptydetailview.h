// The detail column's placeholder when no document can be shown.
#pragma once

#include <QPointer>
#include <QWidget>

namespace tolvu::theme {
class ThemeManager;
}

namespace tolvu::app {

class EmptyDetailView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmptyDetailView)

public:
    // Without a theme manager the background keeps the palette's window colour.
    explicit EmptyDetailView(theme::ThemeManager *themeManager = nullptr, QWidget *parent = nullptr);

    static QString titleText() { return QStringLiteral("Select a Document"); }
    static QString messageText() { return QStringLiteral("Choose a document from the list to view or edit it."); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QPointer<theme::ThemeManager> m_themeManager;
    bool m_applying = false;
};

} // namespace tolvu::app
