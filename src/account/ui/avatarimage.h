// A round picture loaded from a person's photo address: only http and https, at most a few megabytes,
// else (and while it loads) the placeholder.
#pragma once

#include <QImage>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class QNetworkAccessManager;


namespace tolvu::account::ui {

class AvatarImage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarImage)

public:
    // Draws what stands in while nothing is loaded.
    using Placeholder = std::function<void(QPainter &painter, const QRectF &circle)>;

    static constexpr qint64 maximumBytes = 5 * 1024 * 1024;

    AvatarImage(int size, Placeholder placeholder, QWidget *parent = nullptr);
    ~AvatarImage() override;

    // Whether an address may be fetched at all.
    static bool isLoadableUrl(const QUrl &url);
    // The network access the pictures come through; without one a private one is made on first use.
    static void setNetworkAccess(QNetworkAccessManager *network);

    void setUrl(const QUrl &url);
    QUrl url() const { return m_url; }
    bool hasImage() const { return !m_image.isNull(); }
    bool isLoading() const { return m_reply; }

    QSize sizeHint() const override { return {m_size, m_size}; }

signals:
    // The fetch ended, with or without a picture.
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void cancel();
    void replyFinished();

    int m_size;
    Placeholder m_placeholder;
    QUrl m_url;
    QImage m_image;
    QPointer<QNetworkReply> m_reply;
};

} // namespace tolvu::account::ui
