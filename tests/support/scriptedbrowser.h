// The browser step of a calendar connection for tests: it opens the consent page over HTTP, takes the
// redirect to the application's scheme and hands that URL back the way a second start would. A test
// can cancel, fail, rewrite the callback, or hold it to hand over later (or never).
#pragma once

#include <calendar/webauthentication.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <optional>

namespace tolvu::testsupport {

class ScriptedBrowser final : public calendar::CallbackWebAuthentication
{
public:
    enum class Mode {
        Follow, // open the page, hand its redirect back
        Hold,   // open the page, keep its redirect in `held`
        Cancel, // the person closes the browser step
        Fail,   // the browser step fails with `failure`
    };

    using CallbackWebAuthentication::CallbackWebAuthentication;

    Mode mode = Mode::Follow;
    calendar::WebAuthenticationError failure{3, QStringLiteral("The browser could not load the page.")};
    // Applied to the redirect before it is handed back (Follow) or kept (Hold).
    std::function<QUrl(const QUrl &)> rewrite;
    // Every consent page opened, and the callback kept in Hold mode.
    QList<QUrl> opened;
    std::optional<QUrl> held;
    // What each handed-over callback did: true when it was a callback at all.
    QList<bool> handedOver;

    // Hands a URL to the process as a second start would.
    bool handOver(const QUrl &url)
    {
        const bool taken = takeCallback(url.toString(QUrl::FullyEncoded));
        handedOver.append(taken);
        return taken;
    }

protected:
    void open(const QUrl &url) override
    {
        opened.append(url);
        if (mode == Mode::Cancel) {
            finish(calendar::WebAuthenticationError::cancelled());
            return;
        }
        if (mode == Mode::Fail) {
            finish(failure);
            return;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = m_network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
            if (location.isEmpty() || location.scheme() != QLatin1String("tolvu")) {
                // The page led nowhere: the browser step ends without a callback.
                finish(QUrl());
                return;
            }
            if (rewrite)
                location = rewrite(location);
            if (mode == Mode::Hold)
                held = location;
            else
                handOver(location);
        });
    }

private:
    QNetworkAccessManager m_network;
};

} // namespace tolvu::testsupport
