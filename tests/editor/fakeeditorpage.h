// A recording stand-in for the editor's web page: calls and loads are recorded, completions answer
// at once (or are held until the test releases them), and the test posts the page's messages.
#pragma once

#include <editor/editorwebpage.h>
#include <editor/webengine/editorpagesource.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTemporaryDir>

#include <optional>

namespace tolvu::editor::test {

class FakeEditorPage final : public EditorWebPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FakeEditorPage)

public:
    explicit FakeEditorPage(QObject *parent = nullptr) : EditorWebPage(parent) {}

    void runJavaScript(const QString &script, Completion completion = {}) override
    {
        calls.append(script);
        // As the page hands over a change it does not hold: its answer follows on the channel.
        const QString handOverCall = QStringLiteral("editorBridge.handOver(");
        if (handsOver && script.startsWith(handOverCall)) {
            const qint64 token = script.mid(handOverCall.size()).section(QLatin1Char(','), 0, 0).toLongLong();
            QJsonObject answer{{QStringLiteral("type"), QStringLiteral("handedOver")}, {QStringLiteral("token"), token}};
            if (keysSeen)
                answer.insert(QStringLiteral("keys"), *keysSeen);
            post(answer);
        }
        if (!completion)
            return;
        if (holdCompletions) {
            held.append({script, std::move(completion)});
            return;
        }
        completion(answer ? answer(script) : PageCallResult{true, std::nullopt});
    }
    void load(const QUrl &url) override { loads.append(url); }
    void setHtml(const QString &html, const QUrl &baseUrl) override
    {
        htmls.append(html);
        loads.append(baseUrl);
    }

    // The page posts a message (as JSON text, or any value) on a channel.
    void post(const QJsonValue &body, const QString &name = channelName) { deliverScriptMessage(name, body); }
    void post(const char *json, const QString &name = channelName)
    {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
        post(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()), name);
    }

    // Answers the oldest held completion.
    void release(const PageCallResult &result = {true, std::nullopt})
    {
        if (held.isEmpty())
            return;
        auto [script, completion] = held.takeFirst();
        Q_UNUSED(script)
        completion(result);
    }

    void fireLoadStarted() { notifyLoadStarted(); }
    void fireLoadFinished() { notifyLoadFinished(); }
    void fireLoadFailed(const QString &text) { notifyLoadFailed(text); }

    QStringList calls;
    QList<QUrl> loads;
    QStringList htmls;
    bool holdCompletions = false;
    // Whether the page answers a hand-over (false: a page that hangs).
    bool handsOver = true;
    // The keys the page says it saw when it hands over; none: an answer without a count.
    std::optional<qint64> keysSeen;
    // A key press the page's widget passed on to the page.
    void keySent() { noteKeySent(); }
    QList<QPair<QString, Completion>> held;
    std::function<PageCallResult(const QString &)> answer;
};

// Page files in a temporary folder (the resource root) and a factory of fake pages.
class FakePageSource final
{
public:
    enum Files { CollabInFolder = 1, CollabAtRoot = 2, Regular = 4 };

    explicit FakePageSource(int files = CollabInFolder | Regular)
    {
        if (files & CollabInFolder)
            write(QStringLiteral("Editor/index-collab.html"));
        if (files & CollabAtRoot)
            write(QStringLiteral("index-collab.html"));
        if (files & Regular)
            write(QStringLiteral("Editor/index.html"));
    }

    webengine::EditorPageSource source()
    {
        return webengine::EditorPageSource(m_dir.path(), [this] {
            auto page = std::make_unique<FakeEditorPage>();
            made.append(page.get());
            return page;
        });
    }

    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.path() + u'/' + relative; }
    FakeEditorPage *last() const { return made.isEmpty() ? nullptr : made.last().data(); }

    QList<QPointer<FakeEditorPage>> made;

private:
    void write(const QString &relative)
    {
        const QString file = path(relative);
        QDir().mkpath(file.left(file.lastIndexOf(u'/')));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write("<!doctype html><title>Editor</title>");
    }

    QTemporaryDir m_dir;
};

} // namespace tolvu::editor::test
