// The editor's keyboard shortcuts: Ctrl stands for Command and Alt for Option. They act only on the
// editor that has the keyboard focus, and there they come before the menus' shortcuts.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <optional>

class QKeyEvent;
class QWidget;

namespace tolvu::editor::ui {

enum class ShortcutGroup { Command, CommandShift, CommandOption };

struct ShortcutEffect
{
    enum class Kind {
        Script,                          // evaluate `text` in the page, no completion
        ScriptThenToggleHighlightColors, // the same, then toggle the highlight colours
        ToggleSpellCheck,                // flip "spellCheckEnabled"
        LogLine,                         // write `text` to the console only
    };
    Kind kind = Kind::Script;
    QString text;

    friend bool operator==(const ShortcutEffect &, const ShortcutEffect &) = default;
};

// The group chosen by Shift and Alt with Ctrl held; none when Ctrl is not held or both are.
std::optional<ShortcutGroup> shortcutGroup(bool control, bool shift, bool alt);
// The table's row for a group and a key text; none when the key has no shortcut there.
std::optional<ShortcutEffect> shortcutEffect(ShortcutGroup group, const QString &keyText);

// The key text of a key press: letters and punctuation lower-cased as the layout gives them, digits
// by the key itself, so Ctrl+Shift+7 is "7" on every layout. Empty for modifier keys alone.
QString shortcutKeyText(int qtKey, quint32 nativeScanCode, const QString &text);
QString shortcutKeyText(const QKeyEvent &event);

// What the shortcuts act on: the editor screen that installed the monitor.
class EditorShortcutTarget
{
public:
    virtual ~EditorShortcutTarget() = default;
    virtual std::optional<QUuid> shortcutDocumentId() const = 0;
    virtual bool canEdit() const = 0;
    virtual bool hasEditorWebView() const = 0;
    virtual void runEditorScript(const QString &script) = 0;
    virtual void toggleSpellCheckPreference() = 0;
    // Shows or hides the highlight palette of every editor toolbar.
    virtual void toggleHighlightColors() = 0;
    // The widget whose focus makes the shortcuts act.
    virtual QWidget *shortcutScope() const = 0;
};

// The key monitor of one screen, kept for one document id. It watches the application's key events
// and takes those sent to a widget inside the screen: a matching key is consumed (its shortcut
// override accepted, so no menu shortcut fires) and its effect carried out; others pass on.
class EditorKeyMonitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorKeyMonitor)

public:
    EditorKeyMonitor(EditorShortcutTarget *target, const QUuid &documentId, QObject *parent = nullptr);
    ~EditorKeyMonitor() override;

    const QUuid &documentId() const { return m_documentId; }

    // The handler for one key press: the effect carried out (true, consume) or nothing done (false, pass).
    bool handleKeyDown(const QKeyEvent &event, bool perform = true);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    EditorShortcutTarget *m_target;
    QUuid m_documentId;
};

} // namespace tolvu::editor::ui
