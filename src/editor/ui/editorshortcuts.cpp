/*
 * Turns Ctrl key presses into editor actions ahead of the menus' own shortcuts. A press is reduced
 * in steps: the modifiers give a group, the key gives a one-character text, and the two together
 * give an effect, which the monitor carries out on its target. The monitor filters the whole
 * application's events and meets a matching key twice, first as a shortcut override that it claims
 * and then as the key press that performs the effect. The target is a plain pointer used on such
 * events, so it has to outlive the monitor.
 */
#include "editorshortcuts.h"

#include <editor/pagefunctions.h>

#include <core/log.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

namespace tolvu::editor::ui {

namespace {

using Kind = ShortcutEffect::Kind;

ShortcutEffect script(const QString &text)
{
    return {Kind::Script, text};
}

// X keyboard codes (evdev + 8) of the digit row, "1" to "9" then "0": the same keys on every layout.
std::optional<QChar> digitOfKeyCode(quint32 keyCode)
{
    // Key code 16, for example, is u'1' + 6, the "7" key.
    if (keyCode >= 10 && keyCode <= 18)
        return QChar(u'1' + char16_t(keyCode - 10));
    // The "0" key stands after "9" on the row, so it falls outside the arithmetic above.
    if (keyCode == 19)
        return QChar(u'0');
    return std::nullopt;
}

// The native scan code has the numbering digitOfKeyCode expects on these platforms; elsewhere the
// caller passes 0, which matches no digit.
bool usesXkbKeyCodes()
{
    const QString platform = QGuiApplication::platformName();
    return platform == u"xcb" || platform.startsWith(u"wayland");
}

} // namespace

std::optional<ShortcutGroup> shortcutGroup(bool control, bool shift, bool alt)
{
    // Ctrl+Shift+Alt belongs to no group, so such a press passes on untouched.
    if (!control || (shift && alt))
        return std::nullopt;
    if (shift)
        return ShortcutGroup::CommandShift;
    if (alt)
        return ShortcutGroup::CommandOption;
    return ShortcutGroup::Command;
}

std::optional<ShortcutEffect> shortcutEffect(ShortcutGroup group, const QString &keyText)
{
    // The empty text that shortcutKeyText gives for a modifier key alone ends here.
    if (keyText.size() != 1)
        return std::nullopt;
    const char16_t key = keyText.at(0).unicode();
    switch (group) {
    case ShortcutGroup::Command:
        switch (key) {
        case u'1': return script(PageFunctions::toggleHeading(1));
        case u'2': return script(PageFunctions::toggleHeading(2));
        case u'0': return script(PageFunctions::toggleHeading(0));
        case u'b': return script(PageFunctions::toggleBold());
        case u'i': return script(PageFunctions::toggleItalic());
        case u'u': return script(PageFunctions::toggleUnderline());
        case u'e': return script(PageFunctions::toggleCode());
        case u'k': return ShortcutEffect{Kind::LogLine, QStringLiteral("Show link dialog")};
        case u';': return ShortcutEffect{Kind::ToggleSpellCheck, {}};
        default: return std::nullopt;
        }
    case ShortcutGroup::CommandShift:
        switch (key) {
        case u'x': return script(PageFunctions::toggleStrike());
        case u'h': return ShortcutEffect{Kind::ScriptThenToggleHighlightColors, PageFunctions::toggleHighlight()};
        case u'7': return script(PageFunctions::toggleOrderedList());
        case u'8': return script(PageFunctions::toggleBulletList());
        case u'9': return script(PageFunctions::toggleTaskList());
        case u't': return script(PageFunctions::insertTaskCard());
        case u'p': return script(PageFunctions::insertPromptSnippet());
        case u'b': return script(PageFunctions::toggleBlockquote());
        case u'l': return script(PageFunctions::setTextAlign(QStringLiteral("left")));
        case u'e': return script(PageFunctions::setTextAlign(QStringLiteral("center")));
        case u'r': return script(PageFunctions::setTextAlign(QStringLiteral("right")));
        case u'j': return script(PageFunctions::setTextAlign(QStringLiteral("justify")));
        case u'i': return ShortcutEffect{Kind::LogLine, QStringLiteral("Show image picker")};
        default: return std::nullopt;
        }
    case ShortcutGroup::CommandOption:
        if (key == u'c')
            return script(PageFunctions::toggleCodeBlock());
        return std::nullopt;
    }
    return std::nullopt;
}

QString shortcutKeyText(int qtKey, quint32 nativeScanCode, const QString &text)
{
    // Qt::Key_0 to Qt::Key_9 have the values of the characters "0" to "9", so the cast gives the
    // digit itself.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return QString(QChar(char16_t(qtKey)));
    // This has to come before the branch for other characters: where Shift+7 types "/", the key is
    // Key_Slash, and without the key code Ctrl+Shift+7 would be looked up as "/".
    if (const auto digit = digitOfKeyCode(nativeScanCode))
        return QString(*digit);
    // Letter keys carry the upper-case code (Key_B is 0x42), hence the lower-casing. Space is left
    // out, and the upper bound drops Escape, arrows and modifiers, whose values start far above
    // it.
    if (qtKey > 0x20 && qtKey < 0xD800)
        return QString(QChar(char16_t(qtKey))).toLower();
    // With no key value the typed text decides, unless it is a control character, which Ctrl with
    // a letter can produce.
    if (qtKey == 0 && text.size() == 1 && text.at(0).isPrint())
        return text.toLower();
    return {};
}

QString shortcutKeyText(const QKeyEvent &event)
{
    return shortcutKeyText(event.key(), usesXkbKeyCodes() ? event.nativeScanCode() : 0, event.text());
}

EditorKeyMonitor::EditorKeyMonitor(EditorShortcutTarget *target, const QUuid &documentId, QObject *parent)
    : QObject(parent), m_target(target), m_documentId(documentId)
{
    QCoreApplication::instance()->installEventFilter(this);
}

EditorKeyMonitor::~EditorKeyMonitor()
{
    // At shutdown the application object may already be gone.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool EditorKeyMonitor::handleKeyDown(const QKeyEvent &event, bool perform)
{
    // Once the screen shows another document, or none, this monitor lets keys through.
    if (m_target->shortcutDocumentId() != std::optional<QUuid>(m_documentId))
        return false;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // The modifiers first: the edit right may fetch from the store and plain typing needs none of it.
    const auto group = shortcutGroup(modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::ShiftModifier),
                                     modifiers.testFlag(Qt::AltModifier));
    if (!group)
        return false;
    const auto effect = shortcutEffect(*group, shortcutKeyText(event));
    if (!effect || !m_target->canEdit() || !m_target->hasEditorWebView())
        return false;
    // The override pass stops here. Performing the effect in both passes would run a toggle twice
    // and undo it.
    if (!perform)
        return true;
    switch (effect->kind) {
    case Kind::Script:
        m_target->runEditorScript(effect->text);
        break;
    case Kind::ScriptThenToggleHighlightColors:
        m_target->runEditorScript(effect->text);
        m_target->toggleHighlightColors();
        break;
    case Kind::ToggleSpellCheck:
        m_target->toggleSpellCheckPreference();
        break;
    case Kind::LogLine:
        core::Log::write(effect->text);
        break;
    }
    return true;
}

bool EditorKeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    // Every key of the application passes here: typing (no Control) is let through before anything
    // else is looked at.
    auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    if (!shortcutGroup(modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::ShiftModifier),
                       modifiers.testFlag(Qt::AltModifier)))
        return false;
    // The watched object is compared, never called into: an application-wide filter sees the events of
    // every object, among them objects being destroyed and the web engine's own, whose type cannot be
    // read. Its flag and its chain of parents are plain data of QObject.
    QWidget *scope = m_target->shortcutScope();
    // Key events also pass through window objects before they reach the focused widget. Skipping
    // what is not a widget keeps one press from being handled there as well.
    if (!scope || !watched->isWidgetType())
        return false;
    // The walk starts at the receiver itself, so a key sent straight to the scope widget counts
    // too.
    const QObject *ancestor = watched;
    while (ancestor && ancestor != scope)
        ancestor = ancestor->parent();
    if (!ancestor)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Accepting the override turns the key into a key press for the editor instead of a menu shortcut.
        if (!handleKeyDown(*key, false))
            return false;
        event->accept();
        return true;
    }
    // Returning true stops delivery, so the page does not also act on a key whose effect was just
    // carried out.
    return handleKeyDown(*key, true);
}

} // namespace tolvu::editor::ui
