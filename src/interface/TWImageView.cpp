/*
 * Shows one optional Image framed inside the widget and lets the user pick or clear it, reporting
 * each change through named binding writers. set() reads the chosen file, checks that it decodes,
 * and only then stores the Image and writes it and the bytes out; clear() writes invalid values
 * instead. paintEvent decodes the Image at the device-pixel size of its frame and keeps that
 * decode in m_shown until the size or the image changes; setImage marks the change by emptying the
 * cache.
 */
#include "interface/TWImageView.h"

#include "platform/Alerts.h"
#include "support/BoundedFile.h"
#include "support/TWImageLoader.h"

#include <QFile>
#include <QPainter>

TWImageView::TWImageView(QWidget *parent) : QWidget(parent) {}

QStringList TWImageView::imageFileTypes()
{
    return TWImageLoader::plainImageFileTypes();
}

void TWImageView::setImage(const std::optional<Image> &image)
{
    m_image = image;
    // An invalid m_shownWithin differs from any size paint asks for, so the next paint decodes
    // afresh.
    m_shown = QImage();
    m_shownWithin = QSize();
    update();
}

void TWImageView::bind(const QString &binding, BindingWriter writer)
{
    m_bindings.insert(binding, std::move(writer));
}

void TWImageView::writeBinding(const QString &binding, const QVariant &value)
{
    if (const auto it = m_bindings.constFind(binding); it != m_bindings.cend())
        (*it)(value);
}

void TWImageView::set()
{
    Alerts::OpenPanelOptions options;
    options.fileTypes = imageFileTypes();
    const QStringList paths = Alerts::current().runOpenPanel(options);
    if (paths.isEmpty())
        return;
    // A read that fails or finds an empty file leaves data empty, and empty data is not decoded at
    // all.
    const QByteArray data =
        BoundedFile::read(paths.first(), BoundedFile::MaximumMediaFileSize).value_or(QByteArray());
    std::optional<Image> image = data.isEmpty() ? std::nullopt : Image::initWithData(data);
    // Storing the bytes of something that is no picture would put an
    // unreadable picture into the document.
    if (!image) {
        qWarning() << "TWImageView: not a readable picture:" << paths.first();
        Alerts::current().beep();
        return;
    }
    // The view is updated before the writers run, and "value" is written before "data".
    setImage(image);
    writeBinding("value", QVariant::fromValue(*image));
    writeBinding("data", data);
}

void TWImageView::clear()
{
    setImage(std::nullopt);
    writeBinding("value", QVariant());
    writeBinding("data", QVariant());
}

void TWImageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF bounds = rect().adjusted(1, 1, -1, -1);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(bounds);
    if (!m_image)
        return;
    // Decoded at the size it is shown, once for that size.
    const QSize within = (bounds.size() * devicePixelRatioF()).toSize();
    if (within != m_shownWithin) {
        m_shown = m_image->toQImage(within);
        m_shownWithin = within;
    }
    const QImage &pixels = m_shown;
    if (pixels.isNull())
        return;
    // Scaled down to fit, never up, and centred.
    QSizeF size = pixels.size();
    // Pixel size is compared with logical bounds, so on a ratio-2 screen an image 196 pixels wide
    // is drawn into 98 points.
    if (size.width() > bounds.width() || size.height() > bounds.height())
        size.scale(bounds.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(bounds.center());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, pixels);
}
