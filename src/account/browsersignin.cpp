/*
 * Carries one sign-in through the browser, with a small HTTP listener on the loopback address to
 * catch the answer. start() makes a fresh state and PKCE verifier and hands the completed URL to
 * the opener. onReadyRead() gathers each connection's request head, readCallbackHead() judges it
 * and answer() sends a page back. A refused request leaves the flow waiting, while a callback with
 * the right state, the time-out, a cancel or a failed start ends it through finish(). The first
 * ending wins; its result is delivered on a later turn, after which the object deletes itself.
 */
#include "browsersignin.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QHostAddress>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <array>

namespace tolvu::account {

namespace {

QString base64UrlText(const QByteArray &bytes)
{
    // The URL alphabet without padding can stand in a query unescaped; 16 bytes become 22
    // characters.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// base64url of that many bytes from the system's secure source.
QString randomToken(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; i += 4) {
        const quint32 word = QRandomGenerator::system()->generate();
        // Takes the word's bytes from the lowest up and stops at the requested length: for 6 bytes
        // the first word fills 0 to 3 and the second fills 4 and 5. Every byte of the
        // uninitialized array is written this way.
        for (int k = 0; k < 4 && i + k < bytes; ++k)
            data[i + k] = char((word >> (8 * k)) & 0xff);
    }
    return base64UrlText(data);
}

const QByteArray returnPage = QByteArrayLiteral(
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tolvu</title></head>"
    "<body style=\"font-family: sans-serif; text-align: center; margin-top: 4em\">"
    "<h1>Signed in</h1><p>You can close this tab and return to Tolvu.</p></body></html>");
const QByteArray refusedPage = QByteArrayLiteral(
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tolvu</title></head>"
    "<body><p>This is not a sign-in answer Tolvu is waiting for.</p></body></html>");

} // namespace

BrowserSignIn::BrowserSignIn(Opener opener, core::Scheduler *scheduler, QObject *parent)
    : QObject(parent), m_opener(std::move(opener)), m_timeout(this, scheduler)
{
    if (!m_opener)
        m_opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

BrowserSignIn::~BrowserSignIn() = default;

QString BrowserSignIn::codeChallenge(const QString &verifier)
{
    // Hashes the verifier's characters, not the random bytes behind them, because the service
    // receives that same text at the exchange and has to reach the same hash.
    return base64UrlText(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

void BrowserSignIn::start(const QUrl &authorizeUrl, QObject *context, Callback done)
{
    m_context = context;
    // A null QPointer can't tell a context that was never given from one that has been destroyed,
    // and finish() treats the two differently.
    m_hasContext = context != nullptr;
    m_done = std::move(done);
    // Set before anything can fail, since finish() ignores a flow that isn't running.
    m_running = true;

    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &BrowserSignIn::onConnection);
    // Port 0 lets the system choose a free port; the redirect address below can be built only once
    // it is known.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        const BrowserSignInError error{BrowserSignInError::Kind::failed, QStringLiteral("oauth_listen_failed"),
                                       QStringLiteral("Could not listen for the browser's answer.")};
        // The flow counts as running until this turn comes, so a cancel() made before it decides
        // the answer instead.
        QMetaObject::invokeMethod(this, [this, error] { finish(error); }, Qt::QueuedConnection);
        return;
    }

    m_state = randomToken(16);
    m_verifier = randomToken(32); // 43 characters
    QUrl redirect;
    redirect.setScheme(QStringLiteral("http"));
    redirect.setHost(QStringLiteral("127.0.0.1"));
    redirect.setPort(m_server->serverPort());
    redirect.setPath(callbackPath);
    m_redirectUri = redirect.toString();

    QUrl url = authorizeUrl;
    // Starts from the query the authorize URL already has, so its own parameters are kept.
    QUrlQuery query(url);
    // Encoded by hand because QUrlQuery expects values that are already encoded: ":" goes in as
    // %3A and "/" as %2F. The values below consist of URL-safe characters and need none of this.
    query.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(m_redirectUri)));
    query.addQueryItem(QStringLiteral("state"), m_state);
    query.addQueryItem(QStringLiteral("code_challenge"), codeChallenge(m_verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    url.setQuery(query);

    // Started before the opener is called, because the opener may end the flow and finish() must
    // then find the timer to stop. The limit is 300,000 ms, or five minutes.
    m_timeout.start(timeoutMs, [this] {
        finish(BrowserSignInError{BrowserSignInError::Kind::cancelled, QStringLiteral("oauth_timed_out"),
                                  QStringLiteral("The browser sign-in was not finished in time.")});
    });
    // The opener may answer the callback before it returns (a test's scripted browser); nothing below
    // depends on the flow still running.
    QPointer<BrowserSignIn> self(this);
    // self is tested before m_running, as the object may have been deleted during the call. A flow
    // that already ended keeps its result even if the opener returns false.
    if (!m_opener(url) && self && m_running) {
        finish(BrowserSignInError{BrowserSignInError::Kind::failed, QStringLiteral("oauth_browser_failed"),
                                  QStringLiteral("The browser could not be opened.")});
    }
}

void BrowserSignIn::cancel()
{
    if (m_running) {
        finish(BrowserSignInError{BrowserSignInError::Kind::cancelled, QStringLiteral("oauth_cancelled_in_app"),
                                  QStringLiteral("The browser sign-in was cancelled.")});
    }
}

void BrowserSignIn::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // An entry in m_heads marks a connection whose head is still being read; onReadyRead()
        // ignores sockets without one.
        m_heads.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_heads.remove(socket);
            socket->deleteLater();
        });
        // Bytes that came in before readyRead was connected may bring no further signal, so they
        // are read at once.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

// Called for each piece of a head that arrives. It returns to wait for more while the blank line
// is missing and no more than 8192 bytes are held.
void BrowserSignIn::onReadyRead(QTcpSocket *socket)
{
    auto it = m_heads.find(socket);
    if (it == m_heads.end() || !m_running)
        return;
    PendingHead &pending = it.value();
    pending.bytes.append(socket->readAll());
    const qsizetype end = pending.bytes.indexOf("\r\n\r\n");
    if (end < 0 && pending.bytes.size() <= maxHeadBytes)
        return;
    if (pending.dropped > 0 || end < 0 || end + 4 > maxHeadBytes) {
        // Too long: only the end of the head is looked for, so the answer reaches a client still sending.
        if (end >= 0) {
            answer(socket, 400, refusedPage);
            return;
        }
        // Keeps the last three bytes because the four-byte end mark may be split between reads:
        // "\r\n\r" now and "\n" next time is still found. From 10,000 bytes without a mark, 9,997
        // are counted as dropped.
        pending.dropped += pending.bytes.size() - 3;
        pending.bytes = pending.bytes.right(3);
        // Past 65,536 dropped bytes the connection is cut without a page. pending points into
        // m_heads and mustn't be used after the removal.
        if (pending.dropped > 8 * maxHeadBytes) {
            m_heads.remove(socket);
            socket->abort();
        }
        return;
    }
    const CallbackRequest request = readCallbackHead(pending.bytes, m_state);
    if (request.kind == CallbackRequest::Kind::refused) {
        answer(socket, 400, refusedPage);
        return;
    }
    // Has to come before finish(), which aborts every socket still in m_heads; answer() takes this
    // one out, so its page can still be sent.
    answer(socket, 200, returnPage);
    switch (request.kind) {
    case CallbackRequest::Kind::providerError:
        finish(BrowserSignInError{BrowserSignInError::Kind::provider, request.error, request.errorDescription});
        break;
    case CallbackRequest::Kind::noCode:
        finish(BrowserSignInError{BrowserSignInError::Kind::failed, QStringLiteral("oauth_callback_failed"),
                                  QStringLiteral("The sign-in page sent no code back.")});
        break;
    case CallbackRequest::Kind::code:
        // The verifier and redirect address go along with the code, since the exchange must
        // present the same ones this flow used.
        finish(BrowserCallback{request.code, m_verifier, m_redirectUri});
        break;
    case CallbackRequest::Kind::refused:
        break; // answered above
    }
}

BrowserSignIn::CallbackRequest BrowserSignIn::readCallbackHead(const QByteArray &head, const QString &state)
{
    // "GET /callback?code=…&state=… HTTP/1.1"
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // value() gives an empty array when the part is missing, so a malformed request line gets as
    // far as the size check and is refused there.
    const QByteArray target = requestLine.value(1);
    const qsizetype mark = target.indexOf('?');
    const QByteArray path = mark < 0 ? target : target.left(mark);
    const QUrlQuery query(QString::fromLatin1(mark < 0 ? QByteArray() : target.mid(mark + 1)));
    // Reads every state value, so that a missing or repeated one is refused too: the list must
    // hold exactly one item, equal to the flow's state.
    const QStringList states = query.allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
    CallbackRequest request;
    if (requestLine.size() != 3 || requestLine.value(0) != "GET" || path != callbackPath.toLatin1()
        || states != QStringList{state})
        return request;
    request.error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    request.code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // An error outranks a code when the query carries both.
    if (!request.error.isEmpty()) {
        request.kind = CallbackRequest::Kind::providerError;
        request.errorDescription = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
    } else {
        request.kind = request.code.isEmpty() ? CallbackRequest::Kind::noCode : CallbackRequest::Kind::code;
    }
    return request;
}

void BrowserSignIn::answer(QTcpSocket *socket, int status, const QByteArray &html)
{
    // The answered connection lives on by itself until its last byte is sent.
    m_heads.remove(socket);
    // Cuts the handlers set in onConnection(), so later bytes from this client are no longer read
    // as a head.
    disconnect(socket, nullptr, this, nullptr);
    // Without a parent the socket outlives this object, which may be deleted while the page is
    // still being sent.
    socket->setParent(nullptr);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    const QByteArray reason = status == 200 ? QByteArrayLiteral("OK") : QByteArrayLiteral("Bad Request");
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                  + "\r\nContent-Type: text/html; charset=utf-8"
                    "\r\nCache-Control: no-store"
                    "\r\nReferrer-Policy: no-referrer"
                    "\r\nConnection: close"
                    "\r\nContent-Length: "
                  + QByteArray::number(html.size()) + "\r\n\r\n" + html);
    // Closes only after the pending bytes have been written.
    socket->disconnectFromHost();
    // A client that had already gone brings no further disconnected signal, so its socket is
    // deleted here.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

void BrowserSignIn::finish(const BrowserSignInResult &result)
{
    if (!m_running)
        return;
    // Cleared before the sockets are aborted, so nothing they set off can end the flow a second
    // time.
    m_running = false;
    m_timeout.stop();
    if (m_server)
        m_server->close();
    // Connections still reading a head are dropped; answered ones finish sending first.
    const QList<QTcpSocket *> open = m_heads.keys();
    // The table is emptied and the loop runs over a copy of its keys, because abort() emits
    // disconnected and that handler removes from m_heads.
    m_heads.clear();
    for (QTcpSocket *socket : open)
        socket->abort();

    QPointer<QObject> context = m_context;
    Callback done = std::move(m_done);
    // Queued, so start(), cancel() or the socket handler returns before the callback runs and
    // before the object is deleted.
    QMetaObject::invokeMethod(
        this,
        [this, context, hasContext = m_hasContext, done = std::move(done), result] {
            // Without a context the callback runs regardless; with one, only while it still
            // exists. The object is deleted in either case.
            if (done && (!hasContext || context))
                done(result);
            deleteLater();
        },
        Qt::QueuedConnection);
}

} // namespace tolvu::account
