#pragma once

#include "links/LinkTestTools.h"
#include "TestQpdf.h"

#include "marks/PageMarks.h"

#include <QImage>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryFile>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

// What the page-mark tests share: every field of an options record as text,
// and the content streams of pages read back with qpdf.
namespace PageMarkTest {

// Every field by name, as text; colours with their alpha and validity.
inline QMap<QString, QString> fields(const PageMarks::Options& o)
{
    auto colour = [](const QColor& c) {
        return c.isValid() ? c.name(QColor::HexArgb) : QStringLiteral("invalid");
    };
    auto number = [](double v) { return QString::number(v, 'g', 17); };
    return {
        {"kind", QString::number(int(o.kind))},
        {"pages", o.pages},
        {"subset", QString::number(o.subset)},
        {"font", o.font},
        {"size", number(o.size)},
        {"color", colour(o.color)},
        {"h0", o.headers[0]},
        {"h1", o.headers[1]},
        {"h2", o.headers[2]},
        {"f0", o.footers[0]},
        {"f1", o.footers[1]},
        {"f2", o.footers[2]},
        {"firstNumber", QString::number(o.firstNumber)},
        {"dateFormat", o.dateFormat},
        {"mt", number(o.marginTop)},
        {"mb", number(o.marginBottom)},
        {"ml", number(o.marginLeft)},
        {"mr", number(o.marginRight)},
        {"batesPrefix", o.batesPrefix},
        {"batesSuffix", o.batesSuffix},
        {"batesDigits", QString::number(o.batesDigits)},
        {"batesStart", QString::number(o.batesStart)},
        {"batesBox", QString::number(o.batesBox)},
        {"useImage", o.useImage ? "true" : "false"},
        {"text", o.text},
        {"imagePath", o.imagePath},
        {"scale", number(o.scale)},
        {"rotation", number(o.rotation)},
        {"opacity", number(o.opacity)},
        {"behind", o.behind ? "true" : "false"},
        {"vAlign", QString::number(o.vAlign)},
        {"hAlign", QString::number(o.hAlign)},
        {"offsetX", number(o.offsetX)},
        {"offsetY", number(o.offsetY)},
        {"fill", colour(o.fill)},
    };
}

// A record in which every field differs from its default.
inline PageMarks::Options changedOptions()
{
    PageMarks::Options o;
    o.kind = PageMarks::Bates;
    o.pages = QStringLiteral("2-4, 7");
    o.subset = 2;
    o.font = QStringLiteral("Times-Bold");
    o.size = 12.5;
    o.color = QColor(0x12, 0x34, 0xab);
    o.headers = {QStringLiteral("left"), QStringLiteral("centre\nsecond"), QStringLiteral("right")};
    o.footers = {QStringLiteral("<<page>>"), QStringLiteral("<<pages>>"),
                 QStringLiteral("\u00e9t\u00e9 \u03b1")};
    o.firstNumber = -3;
    o.dateFormat = QStringLiteral("yyyy-MM-dd");
    o.marginTop = 10.25;
    o.marginBottom = 11.5;
    o.marginLeft = 12.75;
    o.marginRight = 13;
    o.batesPrefix = QStringLiteral("ABC");
    o.batesSuffix = QStringLiteral("-X");
    o.batesDigits = 9;
    o.batesStart = 123456789012LL;
    o.batesBox = 2;
    o.useImage = true;
    o.text = QStringLiteral("DRAFT\n(copy)");
    o.imagePath = QStringLiteral("picture.png");
    o.scale = 75;
    o.rotation = -30;
    o.opacity = 0.35;
    o.behind = true;
    o.vAlign = 2;
    o.hAlign = 0;
    o.offsetX = -4.5;
    o.offsetY = 8;
    o.fill = QColor(0xfe, 0xdc, 0xba);
    return o;
}

// A document read back with qpdf, with the content list of its pages.
class Marked : public LinkTest::Parsed
{
public:
    using LinkTest::Parsed::Parsed;

    // The items of the page's /Contents in order.
    std::vector<QPDFObjectHandle> items(int page)
    {
        QPDFObjectHandle contents = this->page(page).getKey("/Contents");
        if (contents.isStream()) {
            return {contents};
        }
        return contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>();
    }

    // The page's content list by role: "wrap", the mark's kind ("Header") or
    // "content", joined by blanks.
    QString layout(int page)
    {
        QStringList roles;
        for (QPDFObjectHandle item : items(page)) {
            const QString name = item.isStream()
                                     ? QpdfTools::nameValue(item.getDict().getKey("/QuorvalePageMark"))
                                     : QString();
            roles.append(name.isEmpty() ? QStringLiteral("content") : name.mid(1).toLower());
        }
        return roles.join(QLatin1Char(' '));
    }

    // The decoded data of the page's mark of the kind ("/Header"); empty when
    // it has none.
    QByteArray mark(int page, const char* kind)
    {
        QPDFObjectHandle stream = markStream(page, kind);
        if (!stream.isInitialized()) {
            return {};
        }
        return TestQpdf::streamData(stream);
    }

    QPDFObjectHandle markStream(int page, const char* kind)
    {
        for (QPDFObjectHandle item : items(page)) {
            if (item.isStream() &&
                QpdfTools::nameValue(item.getDict().getKey("/QuorvalePageMark")) == QLatin1String(kind)) {
                return item;
            }
        }
        return {};
    }

    QPDFObjectHandle resource(int page, const char* category, const char* name)
    {
        QPDFObjectHandle resources = this->page(page).getKey("/Resources");
        return resources.isDictionary() ? resources.getKey(category).getKey(name)
                                        : QPDFObjectHandle::newNull();
    }
};

// The text pdftotext reads from one page (1-based); empty when it fails.
inline QString pdfText(const QByteArray& pdf, int page)
{
    QTemporaryFile file;
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) {
        return {};
    }
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                   file.fileName(), QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Writes a picture into dir in the format its suffix names; its path.
inline QString writePicture(const QString& path, const QImage& image)
{
    if (!image.save(path)) {
        qFatal("picture fixture not written");
    }
    return path;
}

} // namespace PageMarkTest
