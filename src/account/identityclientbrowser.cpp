// The browser sign-in operations of a client that does not offer them.
#include "identityclient.h"

#include <QMetaObject>
#include <QPointer>

namespace tolvu::account {

namespace {

// Posts the error to the receiver's event loop, so the callback never runs inside the call. The
// post is dropped if the receiver is destroyed first, and the guard is tested when the post runs,
// because the context may go in the meantime.
template <typename T>
void answerNotSupported(QObject *receiver, QObject *context, IdentityCallback<T> done)
{
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        receiver,
        [guard, done = std::move(done)] {
            if (guard)
                done(IdentityError{QStringLiteral("not_supported"),
                                   QStringLiteral("This client offers no browser sign-in."), {}, 0});
        },
        Qt::QueuedConnection);
}

} // namespace

// Reached when a subclass does not override it; the provider makes no difference to the answer.
void IdentityClient::signInWithOAuth(const QString &, QObject *context, IdentityCallback<TransferResult> done)
{
    answerNotSupported(this, context, std::move(done));
}

void IdentityClient::requestAppleIdCredential(QObject *context, IdentityCallback<AppleIdCredential> done)
{
    answerNotSupported(this, context, std::move(done));
}

} // namespace tolvu::account
