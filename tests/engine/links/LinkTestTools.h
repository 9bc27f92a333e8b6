#pragma once

#include "QpdfProgram.h"
#include "links/QpdfToolsLinks.h"
#include "program/AppData.h"
#include "qpdf/QpdfTools.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <memory>
#include <vector>

// What the link and outline tests share: documents read back with qpdf, fixtures
// edited with qpdf, the logs and qpdf's own check.
namespace LinkTest {

// A document read with qpdf; keeps its bytes alive as long as it is used.
class Parsed
{
public:
    explicit Parsed(const QByteArray& pdf) : m_pdf(pdf)
    {
        QpdfTools::openPdf(m_qpdf, m_pdf, {});
        m_pages = QpdfTools::allPages(m_qpdf);
    }
    QPDF& qpdf() { return m_qpdf; }
    QPDFObjectHandle page(int index) { return m_pages.at(size_t(index)); }
    QPDFObjectHandle annots(int page) { return this->page(page).getKey("/Annots"); }
    QPDFObjectHandle annot(int page, int index) { return annots(page).getArrayItem(index); }
    // An object in qpdf's syntax with references to pages written as "page<n>"
    // (0-based); "" for null, a missing key included.
    QString text(QPDFObjectHandle value)
    {
        if (value.isNull()) {
            return {};
        }
        QString out = QString::fromStdString(value.unparse());
        for (size_t i = 0; i < m_pages.size(); ++i) {
            const QString reference = QString::fromStdString(m_pages.at(i).unparse());
            out.replace(
                QRegularExpression(QStringLiteral("(?<![0-9])") + QRegularExpression::escape(reference)),
                QStringLiteral("page%1").arg(i));
        }
        return out;
    }
    // An entry of the annotation at index of page, as text gives it.
    QString key(int page, int index, const char* key) { return text(annot(page, index).getKey(key)); }
    QPDFObjectHandle outlines() { return m_qpdf.getRoot().getKey("/Outlines"); }

private:
    QByteArray m_pdf;
    QPDF m_qpdf;
    std::vector<QPDFObjectHandle> m_pages;
};

// pdf with edit applied through qpdf and written again.
inline QByteArray edited(const QByteArray& pdf,
                         const std::function<void(QPDF&, std::vector<QPDFObjectHandle>&)>& edit)
{
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    std::vector<QPDFObjectHandle> pages = QpdfTools::allPages(qpdf);
    edit(qpdf, pages);
    return QpdfTools::writePdf(qpdf);
}

// pdf with annotations appended to page's /Annots: first squares plain
// squares, then one annotation for each dictionary in qpdf's syntax, in which
// @p<n> stands for a reference to page n.
inline QByteArray withAnnots(const QByteArray& pdf, int page, const QStringList& dictionaries,
                             int squares = 0)
{
    return edited(pdf, [&](QPDF& qpdf, std::vector<QPDFObjectHandle>& pages) {
        QPDFObjectHandle annots = QpdfTools::annotsArray(pages.at(size_t(page)));
        for (int i = 0; i < squares; ++i) {
            annots.appendItem(qpdf.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Square /Rect [10 10 20 20] >>")));
        }
        for (QString text : dictionaries) {
            for (int n = int(pages.size()) - 1; n >= 0; --n) {
                text.replace(QStringLiteral("@p%1").arg(n),
                             QString::fromStdString(pages.at(size_t(n)).unparse()));
            }
            annots.appendItem(qpdf.makeIndirectObject(QPDFObjectHandle::parse(&qpdf, text.toStdString())));
        }
    });
}

inline QStringList logLines(const QString& name)
{
    QFile file(AppData::subfolder(QStringLiteral("logs")) + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The newest line of a log without its time stamp; empty when there is none.
inline QString lastLogText(const QString& name)
{
    const QStringList lines = logLines(name);
    return lines.isEmpty() ? QString() : lines.constLast().section(QLatin1Char(' '), 1);
}

// qpdf's structural check of the bytes: 0 means no errors and no warnings.
inline int qpdfCheck(const QByteArray& pdf)
{
    QTemporaryFile file;
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) {
        return -1;
    }
    const QString problems = QpdfProgram::check(file.fileName());
    if (!problems.isEmpty()) {
        qWarning().noquote() << problems;
    }
    return problems.isEmpty() ? 0 : 1;
}

} // namespace LinkTest
