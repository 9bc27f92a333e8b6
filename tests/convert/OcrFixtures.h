#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

// Scans made in the tests: words printed on white pictures, and documents of
// pages that are such pictures.
namespace OcrFixtures {

// Lines of plain English that Tesseract reads back word for word.
QStringList sampleLines(int count);

// A white 8-bit grey picture of pixels at dpi with the lines printed in black
// Liberation Sans of sizePt points, the first line's top left one inch from
// the picture's top left and the lines 1.6 sizes apart; the whole print turned
// by turn degrees, clockwise as seen, about the picture's centre.
QImage printed(QSize pixels, double dpi, const QStringList& lines, double sizePt = 14, double turn = 0);

// Where printed puts the left end of the first line's baseline, in pixels
// (unturned prints).
QPointF firstBaseline(double dpi, double sizePt = 14);

// A document with one page per picture, each page the picture's size at dpi
// (in points) and the picture filling it.
QByteArray scanDocument(const QList<QImage>& pictures, double dpi);

// Tesseract's data folder (TESSDATA_PREFIX) for the life of the object; an
// empty folder name leaves the variable unset. The earlier state comes back.
class DataFolder
{
public:
    explicit DataFolder(const QString& folder);
    ~DataFolder();
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace OcrFixtures
