// The Excel writer: worksheets of the cells found on the pages.
#include "XlsxWriter.h"

#include "OfficeGrid.h"
#include "OfficePackage.h"

#include <algorithm>

namespace OfficeExport {
namespace {

// Sheet i gets i + 1 as both sheetId and rId number, the numbering xlsxWorkbookRels and writeSheet
// use, so the third name leads through rId3 to sheet3.xml.
QString xlsxWorkbook(const QStringList& names)
{
    QString sheets;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The call to arg binds to the last literal only, so a "%1" inside a sheet name stays as
        // it is.
        sheets += QStringLiteral("<sheet name=\"") + xmlEscape(names.at(i)) +
                  QStringLiteral("\" sheetId=\"%1\" r:id=\"rId%1\"/>").arg(i + 1);
    }
    return xmlDeclaration() +
           QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>")
               .arg(QLatin1String(Ns::spreadsheetMain), QLatin1String(Ns::relationships)) +
           sheets + QStringLiteral("</sheets></workbook>");
}

QByteArray xlsxWorkbookRels(qsizetype sheets)
{
    QString relationships;
    for (qsizetype i = 1; i <= sheets; ++i) {
        relationships += relationshipXml(QStringLiteral("rId%1").arg(i), Ns::worksheetType,
                                         QStringLiteral("worksheets/sheet%1.xml").arg(i));
    }
    // The styles part has a word in its id, which can't collide with the rId<n> of a worksheet.
    return relationshipsPart(relationships + relationshipXml(QStringLiteral("rIdStyles"), Ns::stylesType,
                                                             QStringLiteral("styles.xml")));
}

QString xlsxContentTypes(qsizetype sheets)
{
    QString overrides = QStringLiteral(
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>");
    overrides += numberedOverrides(
        QStringLiteral("/xl/worksheets/sheet%1.xml"), sheets,
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"));
    return contentTypesXml(overrides);
}

// The cells written by addPage name no style, so they fall back to the first entry of cellXfs;
// that entry and the font, fill and border it points to must stay at index 0.
QString xlsxStyles()
{
    return xmlDeclaration() + QStringLiteral("<styleSheet xmlns=\"") + QLatin1String(Ns::spreadsheetMain) +
           QStringLiteral(
               "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
               "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
               "<patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border>"
               "<left/><right/><top/><bottom/><diagonal/></border></borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
               "</cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
               "borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\">"
               "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>");
}

// The general format with 15 significant digits; a negative zero is zero.
QString xlsxNumber(double value)
{
    return QString::number(value == 0 ? 0.0 : value, 'g', 15);
}

} // namespace
} // namespace OfficeExport

XlsxWriter::XlsxWriter(bool oneWorksheet) : oneWorksheet(oneWorksheet) {}

QString XlsxWriter::cellReference(int column, int row)
{
    QString letters;
    // Letters are digits from 1 to 26 without a zero, hence the minus one in each step. Column 27
    // starts with rest 28: 27 % 26 gives "B", rest becomes 1 and gives "A", so "AB". The 64-bit
    // rest keeps the plus one from overflowing at the largest int.
    for (qint64 rest = qint64(column) + 1; rest > 0; rest = (rest - 1) / 26) {
        letters.prepend(QChar(u'A' + char16_t((rest - 1) % 26)));
    }
    return letters + QString::number(row);
}

QString XlsxWriter::columnWidth(double points)
{
    // Narrow columns are raised to 6.0: 10 points would come to about 3.8.
    return QString::number(std::min(80.0, std::max(6.0, points / 5.6 + 2)), 'f', 1);
}

bool XlsxWriter::addPage(const OfficeExport::Page& page)
{
    using namespace OfficeExport;
    QList<double> widths;
    const QList<QMap<int, QString>> rows = detectGrid(page.words, &widths);
    // Only the row number and widths start afresh here; rowsXml was already emptied by the
    // writeSheet call that ended the page before.
    if (!oneWorksheet) {
        rowNumber = 0;
        columnWidths.clear();
    } else if (rowNumber > 0) {
        // The gap is a skipped number, with no row element: after three rows the next page begins
        // at row 5. Leading pages without rows leave rowNumber at 0 and so make no gap.
        ++rowNumber; // an empty row before every later page
    }
    // The list only grows, so a page with fewer columns keeps the widths earlier pages gave the
    // rest.
    if (columnWidths.size() < widths.size()) {
        columnWidths.resize(widths.size(), 0.0);
    }
    for (qsizetype i = 0; i < widths.size(); ++i) {
        // A worksheet has one width per column, so the widest page decides.
        columnWidths[i] = std::max(columnWidths.at(i), widths.at(i));
    }
    for (const QMap<int, QString>& row : rows) {
        ++rowNumber;
        rowsXml += QStringLiteral("<row r=\"%1\">").arg(rowNumber);
        // QMap runs through its keys in ascending order, which is the column order a row's cells
        // must have. Columns without a key get no cell.
        for (auto cell = row.cbegin(); cell != row.cend(); ++cell) {
            const QString reference = cellReference(cell.key(), rowNumber);
            double value = 0;
            if (parseCellNumber(cell.value(), &value)) {
                rowsXml += QStringLiteral("<c r=\"") + reference + QStringLiteral("\"><v>") +
                           xlsxNumber(value) + QStringLiteral("</v></c>");
                ++numbers;
            } else {
                // Inline text needs no shared strings part, and xml:space keeps spaces at either
                // end.
                rowsXml += QStringLiteral("<c r=\"") + reference +
                           QStringLiteral("\" t=\"inlineStr\"><is><t xml:space=\"preserve\">") +
                           xmlEscape(cell.value()) + QStringLiteral("</t></is></c>");
            }
            ++cells;
        }
        rowsXml += QStringLiteral("</row>");
    }
    ++pages;
    // With one worksheet nothing is written yet; the rows gather in rowsXml until finish.
    return oneWorksheet || writeSheet(QStringLiteral("Page %1").arg(page.number));
}

bool XlsxWriter::writeSheet(const QString& name)
{
    using namespace OfficeExport;
    QString cols;
    for (qsizetype i = 0; i < columnWidths.size(); ++i) {
        cols += QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"").arg(i + 1) +
                columnWidth(columnWidths.at(i)) + QStringLiteral("\" customWidth=\"1\"/>");
    }
    const QString sheet =
        xmlDeclaration() +
        QStringLiteral("<worksheet xmlns=\"%1\">").arg(QLatin1String(Ns::spreadsheetMain)) +
        (cols.isEmpty() ? QString() : QStringLiteral("<cols>") + cols + QStringLiteral("</cols>")) +
        QStringLiteral("<sheetData>") + rowsXml + QStringLiteral("</sheetData></worksheet>");
    // Excel accepts at most 31 characters. The name is appended before the part is added because
    // the list's new size is the part's number.
    sheetNames.append(name.left(31));
    rowsXml.clear();
    return zip.add(QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheetNames.size()), sheet.toUtf8(), true);
}

bool XlsxWriter::finish()
{
    using namespace OfficeExport;
    if (oneWorksheet && !writeSheet(QStringLiteral("Pages"))) {
        return false;
    }
    // Reached with an empty list only when each page has its own worksheet and no page was added.
    if (sheetNames.isEmpty() && !writeSheet(QStringLiteral("Page 1"))) {
        return false;
    }
    // These parts list the worksheets, so they are built once sheetNames is complete.
    const QList<PackagePart> parts = {
        {QStringLiteral("xl/workbook.xml"), xlsxWorkbook(sheetNames).toUtf8()},
        {QStringLiteral("xl/styles.xml"), xlsxStyles().toUtf8()},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), xlsxWorkbookRels(sheetNames.size())},
    };
    return finishPackage(xlsxContentTypes(sheetNames.size()), QStringLiteral("xl/workbook.xml"), parts);
}
