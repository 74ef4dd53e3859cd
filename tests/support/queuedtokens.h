// A token source for tests: answers on the next turn of the event loop.
#pragma once

#include <account/tokensource.h>

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

namespace tolvu::testsupport {

// Answers each request on the next turn of the event loop: the queued answers first, then `token`.
class QueuedTokens final : public account::TokenSource
{
public:
    void getToken(QObject *context, TokenCallback done) override
    {
        ++calls;
        const account::TokenResult result = answers.isEmpty() ? account::TokenResult(token) : answers.takeFirst();
        QMetaObject::invokeMethod(context, [done, result] { done(result); }, Qt::QueuedConnection);
    }

    QList<account::TokenResult> answers;
    QString token;
    int calls = 0;
};

} // namespace tolvu::testsupport
