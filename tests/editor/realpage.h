// Helpers for tests on the real editor page: run a script and wait for its answer, wait until a
// screen's page is ready (its short delay after "ready" runs on the test's timers), read the text shown,
// type at the end.
#pragma once

#include <core/scheduler.h>
#include <editor/editorwebpage.h>
#include <editor/ui/documentdetailview.h>
#include <editor/ui/editorhostview.h>
#include <editor/webengine/editorpagecoordinator.h>
#include <editor/webengine/tiptapcollabwebview.h>

#include <QTest>
#include <QVariant>

namespace realpage {

inline QVariant evaluate(tolvu::editor::EditorWebPage *page, const QString &script)
{
    QVariant value;
    bool done = false;
    page->runJavaScript(script, [&](const tolvu::editor::PageCallResult &result) {
        value = result.value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        qWarning("script timed out: %s", qPrintable(script));
    return value;
}

inline bool waitReady(tolvu::core::ManualScheduler &scheduler, tolvu::editor::ui::DocumentDetailView *detail)
{
    return QTest::qWaitFor(
        [&] {
            if (detail->host()->bridge()->coordinator()->isEditorReady())
                scheduler.advance(tolvu::editor::ui::EditorHostView::readyDelayMs);
            return detail->isEditorReady();
        },
        30000);
}

// The text of the editor the page shows (a hidden one left out), without collaborators' cursors.
inline QString visibleText(tolvu::editor::EditorWebPage *page)
{
    return evaluate(page,
                    QStringLiteral("[...document.querySelectorAll('.tiptap')]"
                                   ".filter(e => e.offsetParent !== null)"
                                   ".map(e => { const c = e.cloneNode(true);"
                                   " c.querySelectorAll('.ProseMirror-yjs-cursor').forEach(n => n.remove());"
                                   " return c.innerText }).join('\\n')"))
        .toString();
}

// Types at the end of the page's editor, as the keyboard's text input does.
inline void typeAtEnd(tolvu::editor::EditorWebPage *page, const QString &text)
{
    evaluate(page,
             QStringLiteral("(() => { const e = document.querySelector('.tiptap'); e.focus();"
                            " const s = window.getSelection(); s.selectAllChildren(e); s.collapseToEnd();"
                            " return document.execCommand('insertText', false, '%1'); })()")
                 .arg(text));
}

} // namespace realpage
