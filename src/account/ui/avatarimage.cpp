/*
 * Fetches one picture over http or https and paints it cropped to a circle, with the caller's
 * placeholder drawn while there is no image. setUrl drops the running request and starts the next,
 * and replyFinished decodes the answer within a byte limit and a dimension limit before it emits
 * finished. m_reply marks the one request that still counts, so a dropped request can no longer
 * change the picture. The widgets share one network manager.
 */
#include "avatarimage.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>

namespace tolvu::account::ui {

namespace {

QPointer<QNetworkAccessManager> g_avatarNetwork;

QNetworkAccessManager *avatarNetwork()
{
    // The QPointer turns null when the manager is destroyed, so a later call makes a new one
    // instead of using a dangling pointer. The one made here belongs to qApp.
    if (!g_avatarNetwork)
        g_avatarNetwork = new QNetworkAccessManager(qApp);
    return g_avatarNetwork;
}

} // namespace

AvatarImage::AvatarImage(int size, Placeholder placeholder, QWidget *parent)
    : QWidget(parent), m_size(size), m_placeholder(std::move(placeholder))
{
    setFixedSize(size, size);
}

AvatarImage::~AvatarImage()
{
    cancel();
}

bool AvatarImage::isLoadableUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

void AvatarImage::setNetworkAccess(QNetworkAccessManager *network)
{
    g_avatarNetwork = network;
}

void AvatarImage::setUrl(const QUrl &url)
{
    if (url == m_url)
        return;
    cancel();
    m_url = url;
    m_image = QImage();
    update();
    // A refused address is still remembered and the old picture is already gone, so the
    // placeholder shows and finished is not emitted.
    if (!isLoadableUrl(url))
        return;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(30'000);
    m_reply = avatarNetwork()->get(request);
    // Anything bigger than a picture needs is given up as soon as it shows.
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (m_reply && (received > maximumBytes || total > maximumBytes))
            m_reply->abort();
    });
    connect(m_reply, &QNetworkReply::finished, this, &AvatarImage::replyFinished);
}

void AvatarImage::cancel()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    // abort() can emit finished at once. With m_reply cleared and the connections cut beforehand,
    // that does not reach replyFinished.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void AvatarImage::replyFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError) {
        // Reading one byte past the limit tells an oversized body from one that just fits:
        // 5,242,880 bytes pass, 5,242,881 do not.
        const QByteArray data = reply->read(maximumBytes + 1);
        if (data.size() <= maximumBytes) {
            QBuffer buffer;
            buffer.setData(data);
            QImageReader reader(&buffer);
            // A picture that claims huge dimensions is not decoded.
            const QSize size = reader.size();
            if (size.isValid() && size.width() <= 4096 && size.height() <= 4096)
                m_image = reader.read();
        }
    }
    update();
    emit finished();
}

void AvatarImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, m_size, m_size);
    if (m_image.isNull()) {
        if (m_placeholder)
            m_placeholder(painter, circle);
        return;
    }
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    // Fills the circle, keeping the aspect ratio and cropping the rest.
    const QSizeF scaled = QSizeF(m_image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
    // A 200 × 100 picture in a circle of 40 scales to 80 × 40 and starts at x = 20 - 40 = -20, so
    // 20 pixels are cut off on either side.
    const QRectF target(circle.center().x() - scaled.width() / 2, circle.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    painter.drawImage(target, m_image);
}

} // namespace tolvu::account::ui
