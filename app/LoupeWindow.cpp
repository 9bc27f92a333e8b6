#include "LoupeWindow.h"

#include "PdfEngine.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The area's origin on one axis, in view points: a page not larger than the
// area is centred in it (a negative origin); otherwise the area is centred on
// the point but kept on the page.
double loupeOrigin(double pageExtent, double areaExtent, double center)
{
    if (pageExtent <= areaExtent) {
        return (pageExtent - areaExtent) * 0.5;
    }
    return std::clamp(center - areaExtent * 0.5, 0.0, pageExtent - areaExtent);
}

} // namespace

LoupeWindow::LoupeWindow(PdfEngine* engine, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_engine(engine), m_picture(new QLabel),
      m_slider(new QSlider(Qt::Horizontal)), m_percent(new QLabel)
{
    setObjectName(QStringLiteral("Loupe"));
    setWindowTitle(QStringLiteral("Loupe"));
    resize(480, 360);

    m_picture->setObjectName(QStringLiteral("loupePicture"));
    m_picture->setMinimumSize(360, 240);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The surround seen where the page does not reach.
    m_picture->setStyleSheet(QStringLiteral("background: #3A3E41;"));

    m_slider->setObjectName(QStringLiteral("loupeZoom"));
    m_slider->setRange(minPercent, maxPercent);
    m_slider->setSingleStep(25);
    m_slider->setPageStep(100);
    m_slider->setValue(400);
    m_slider->setToolTip(QStringLiteral("Magnification (+ and - keys)"));
    m_percent->setObjectName(QStringLiteral("loupePercent"));
    m_percent->setMinimumWidth(56);

    auto* row = new QHBoxLayout;
    row->addWidget(m_slider, 1);
    row->addWidget(m_percent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_picture, 1);
    layout->addLayout(row);

    connect(m_slider, &QSlider::valueChanged, this, &LoupeWindow::refresh);
    connect(m_engine, &PdfEngine::regionRendered, this, &LoupeWindow::onRegion);
    refresh();
}

void LoupeWindow::setTarget(int docId, int page, const QSizeF& pageSize, int rotation, const QPointF& center)
{
    m_rotation = rotation;
    m_pageSize = pageSize;
    m_docId = docId;
    m_page = page;
    m_center = center;
    refresh();
}

void LoupeWindow::refresh()
{
    m_percent->setText(QStringLiteral("%1%").arg(m_slider->value()));
    if (m_page < 0 || !isVisible()) {
        return;
    }
    // Device-independent pixels per view point.
    const double scale = m_slider->value() / 100.0 * 96.0 / 72.0;
    const QSize shown = m_picture->size();
    const double width = shown.width() / scale;
    const double height = shown.height() / scale;
    const QRectF area(loupeOrigin(m_pageSize.width(), width, m_center.x()),
                      loupeOrigin(m_pageSize.height(), height, m_center.y()), width, height);
    // A centre that had to be moved to keep the area on the page moves with
    // it, so that zooming later stays where the loupe now is.
    m_center = area.center();
    emit areaChanged(m_page, area);

    const double ratio = devicePixelRatioF();
    const double pixels = ratio * scale;
    const QRect region(int(std::floor(area.x() * pixels)), int(std::floor(area.y() * pixels)),
                       int(shown.width() * ratio), int(shown.height() * ratio));
    ++m_ticket;
    m_engine->requestRegion(m_docId, m_page, pixels, m_rotation, region, quintptr(this), m_ticket);
}

void LoupeWindow::onRegion(int docId, int page, quintptr owner, qulonglong ticket, QImage image)
{
    if (owner != quintptr(this) || ticket != m_ticket || docId != m_docId || page != m_page) {
        return;
    }
    QPixmap picture = QPixmap::fromImage(image);
    picture.setDevicePixelRatio(devicePixelRatioF());
    m_picture->setPixmap(picture);
}

void LoupeWindow::keyPressEvent(QKeyEvent* event)
{
    // The slider keeps the value within its range, and refreshes only when
    // the value really changes.
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        m_slider->setValue(int(m_slider->value() * 1.25));
        break;
    case Qt::Key_Minus:
        m_slider->setValue(int(m_slider->value() / 1.25));
        break;
    case Qt::Key_Escape:
        close();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void LoupeWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void LoupeWindow::closeEvent(QCloseEvent* event)
{
    m_engine->cancelRequests(quintptr(this), std::numeric_limits<quint64>::max());
    m_page = -1;
    emit closed();
    QWidget::closeEvent(event);
}
