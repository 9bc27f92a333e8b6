// Barcode: encoding through the barcode module and drawing symbols as
// content streams.
#include "Barcode.h"
#include "modules/BarcodeModule.h"
#include "program/AppData.h"
#include "syntax/PdfNumber.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace {

enum class BarcodeKind { QrCode, Pdf417, DataMatrix };

// The comparison is exact and case-sensitive, and any other type, an empty one included, counts as
// a QR code. displayName, matrix and appearance all decide through here, so they agree on the
// fallback.
BarcodeKind barcodeKind(const QString& type)
{
    if (type == QLatin1String("PDF417")) {
        return BarcodeKind::Pdf417;
    }
    if (type == QLatin1String("DataMatrix")) {
        return BarcodeKind::DataMatrix;
    }
    return BarcodeKind::QrCode;
}

// ZXing draws every PDF417 symbol row as four equal matrix rows. A matrix
// made of such groups gets one row per group; anything else is kept.
Barcode::Matrix barcodeOneRowPerSymbolRow(const Barcode::Matrix& rows)
{
    constexpr int repeat = 4;
    if (rows.isEmpty() || rows.size() % repeat != 0) {
        return rows;
    }
    Barcode::Matrix collapsed;
    for (qsizetype i = 0; i < rows.size(); i += repeat) {
        for (int k = 1; k < repeat; ++k) {
            // One differing row means the matrix isn't made of groups of four, so the whole input
            // is returned and not a partly collapsed one. Twelve rows in three equal groups become
            // 3; ten rows are kept from the start.
            if (rows.at(i + k) != rows.at(i)) {
                return rows;
            }
        }
        collapsed.append(rows.at(i));
    }
    return collapsed;
}

} // namespace

QString Barcode::displayName(const QString& type)
{
    switch (barcodeKind(type)) {
    case BarcodeKind::Pdf417:
        return QStringLiteral("PDF417");
    case BarcodeKind::DataMatrix:
        return QStringLiteral("Data Matrix");
    case BarcodeKind::QrCode:
        break;
    }
    return QStringLiteral("QR Code");
}

// Returns at least one row with at least one module, or an empty matrix on failure. Callers can
// therefore read the first row once they know the result isn't empty.
Barcode::Matrix Barcode::matrix(const QString& type, const QString& value, QString* error)
{
    const BarcodeKind kind = barcodeKind(type);
    BarcodeModule::Module* encoder = BarcodeModule::module(error);
    if (!encoder) {
        return {};
    }
    const BarcodeModule::Format format = kind == BarcodeKind::Pdf417       ? BarcodeModule::Format::Pdf417
                                         : kind == BarcodeKind::DataMatrix ? BarcodeModule::Format::DataMatrix
                                                                           : BarcodeModule::Format::QrCode;
    // An empty value is encoded as a single blank, so that a field without data still gets a
    // symbol.
    const QByteArray text = value.isEmpty() ? QByteArray(" ") : value.toUtf8();
    QString problem;
    Matrix rows = encoder->encode(format, text, kind != BarcodeKind::DataMatrix, &problem);
    if (!problem.isEmpty()) {
        // The barcode library's words are for the log.
        AppData::appendLog(QStringLiteral("forms.log"),
                           QStringLiteral("%1 barcode refused: %2").arg(displayName(type), problem));
        if (error) {
            *error = QStringLiteral("This data doesn't fit a %1 barcode.").arg(displayName(type));
        }
        return {};
    }
    if (kind == BarcodeKind::Pdf417) {
        // Collapsing the repeated rows lets appearance choose the height of a symbol row itself.
        rows = barcodeOneRowPerSymbolRow(rows);
    }
    if (rows.isEmpty() || rows.constFirst().isEmpty()) {
        if (error) {
            *error = QStringLiteral("The barcode is empty.");
        }
        return {};
    }
    return rows;
}

// Draws the white background first and returns it alone when there is no symbol or no area, so the
// result is always a complete stream.
QString Barcode::appearance(const QString& type, const QString& value, double width, double height,
                            QString* error)
{
    // A side that is no positive number counts as 0, and a box without area
    // gets no symbol: what a content stream cannot carry is never written.
    const double w = std::isfinite(width) && width > 0 ? width : 0.0;
    const double h = std::isfinite(height) && height > 0 ? height : 0.0;
    const bool drawable = w > 0 && h > 0;
    QString stream = QStringLiteral("q 1 1 1 rg 0 0 %1 %2 re f Q\n")
                         .arg(PdfNumber::string(w, 2, PdfNumber::Zeros::Kept),
                              PdfNumber::string(h, 2, PdfNumber::Zeros::Kept));

    // The value is encoded even for a box without area, so error still tells about data that
    // doesn't fit.
    const Matrix rows = matrix(type, value, error);
    if (rows.isEmpty() || !drawable) {
        return stream;
    }
    const qsizetype n = rows.size();
    const qsizetype m = rows.constFirst().size();
    // The 4 extra modules and rows leave a margin of at least two on each side. A symbol of 21 by
    // 21 in a 100 by 50 box has t = 4 and o = 2, so modules are 2 wide, left is 29 and bottom is
    // 4.
    const double t = w / double(m + 4);
    const double o = h / double(n + 4);
    const double module = barcodeKind(type) == BarcodeKind::Pdf417 ? t : std::min(t, o);
    // PDF417 modules take their width from the box alone, and rows are at most four modules high.
    // With 116 columns and 16 rows in 240 by 60, t is 2 and o is 3, so rows are 3 high and not 8.
    const double rowHeight = barcodeKind(type) == BarcodeKind::Pdf417 ? std::min(4 * t, o) : std::min(t, o);
    const double left = (w - double(m) * module) / 2;
    const double bottom = (h - double(n) * rowHeight) / 2;

    stream += QStringLiteral("q 0 0 0 rg\n");
    for (qsizetype j = 0; j < n; ++j) {
        const QByteArray& row = rows.at(j);
        // PDF's y axis points up while the matrix starts at the top, so row 0 gets the highest
        // position and the last row sits at bottom.
        const double y = double(n - j - 1) * rowHeight + bottom;
        qsizetype p = 0;
        while (p < m) {
            if (!row.at(p)) {
                ++p;
                continue;
            }
            // Adjacent dark modules become one rectangle, which leaves no seams between them: 1 1
            // 0 1 gives one rectangle two modules wide and one of a single module. Every row must
            // have as many entries as the first.
            qsizetype end = p;
            while (end < m && row.at(end)) {
                ++end;
            }
            stream += QStringLiteral("%1 %2 %3 %4 re\n")
                          .arg(PdfNumber::string(left + double(p) * module, 3, PdfNumber::Zeros::Kept),
                               PdfNumber::string(y, 3, PdfNumber::Zeros::Kept),
                               PdfNumber::string(double(end - p) * module, 3, PdfNumber::Zeros::Kept),
                               PdfNumber::string(rowHeight, 3, PdfNumber::Zeros::Kept));
            p = end;
        }
    }
    // One fill paints all the rectangles collected above, and Q restores the colour saved by the q
    // before them.
    stream += QStringLiteral("f Q\n");
    return stream;
}
