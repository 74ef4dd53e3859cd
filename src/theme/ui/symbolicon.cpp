#include "symbolicon.h"

#include <theme/color.h>
#include <theme/symbols.h>

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace tolvu::theme::ui {

using namespace Qt::StringLiterals;

namespace {

QByteArray colorText(const QColor &color)
{
    return Color::hexString(color).value_or(u"#000000"_s).toLatin1();
}

class SymbolIconEngine final : public QIconEngine
{
public:
    SymbolIconEngine(QString symbol, QColor tint) : m_symbol(std::move(symbol)), m_tint(std::move(tint)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, SymbolIcon::pixmap(m_symbol, rect.size(), colorFor(mode), dpr));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        return SymbolIcon::pixmap(m_symbol, size, colorFor(mode));
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        return SymbolIcon::pixmap(m_symbol, size, colorFor(mode), scale);
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(m_symbol, m_tint); }
    QString key() const override { return u"tolvu-symbol"_s; }
    QString iconName() override { return m_symbol; }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        const QPalette palette = QApplication::palette();
        if (mode == QIcon::Disabled)
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        if (m_tint.isValid())
            return m_tint;
        if (mode == QIcon::Selected)
            return palette.color(QPalette::HighlightedText);
        return palette.color(QPalette::WindowText);
    }

    QString m_symbol;
    QColor m_tint;
};

} // namespace

QByteArray SymbolIcon::svg(const QString &symbol, const QColor &tint)
{
    const SymbolEntry entry = Symbols::resolve(symbol);
    QFile file(Symbols::resourcePath(entry.file));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    const QByteArray color = colorText(tint);
    data.replace("currentColor", color);
    if (entry.filled)
        data.replace("fill=\"none\"", QByteArray("fill=\"" + color + '"'));
    if (tint.alphaF() < 1.0)
        data.replace("<svg", QByteArray("<svg opacity=\"" + QByteArray::number(tint.alphaF(), 'f', 3) + '"'));
    return data;
}

QPixmap SymbolIcon::pixmap(const QString &symbol, const QSize &size, const QColor &tint,
                           qreal devicePixelRatio)
{
    if (size.isEmpty())
        return {};
    const QSize pixels = size * devicePixelRatio;
    const QString cacheKey = u"tolvu-symbol:%1:%2x%3:%4"_s.arg(symbol)
                                 .arg(pixels.width())
                                 .arg(pixels.height())
                                 .arg(tint.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap result;
    if (QPixmapCache::find(cacheKey, &result))
        return result;
    result = QPixmap(pixels);
    result.fill(Qt::transparent);
    QSvgRenderer renderer(svg(symbol, tint));
    if (renderer.isValid()) {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        // Square icons stay square inside any rectangle.
        const int side = qMin(pixels.width(), pixels.height());
        renderer.render(&painter,
                        QRectF((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side));
    }
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(cacheKey, result);
    return result;
}

QIcon SymbolIcon::icon(const QString &symbol, const QColor &tint)
{
    return QIcon(new SymbolIconEngine(symbol, tint));
}

} // namespace tolvu::theme::ui
