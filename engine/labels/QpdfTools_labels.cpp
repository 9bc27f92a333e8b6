// QpdfTools: reading and writing the catalog's /PageLabels number tree.
#include "labels/QpdfToolsLabels.h"

#include "qpdf/QpdfTools.h"
#include "qpdf/QpdfToolsSource.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// Ranges read from one file at most; a number tree can be made as large as the
// file, and no real document has more labelled stretches than this.
constexpr int labelsReaderMaxRanges = 100000;

char labelsStyleFromName(const QString& name)
{
    if (name.size() != 2) {
        return 0;
    }
    const char letter = char(name.at(1).toLatin1());
    return QByteArrayView("DRrAa").contains(letter) ? letter : 'D';
}

LabelRange labelsRangeFromEntry(long long key, QPDFObjectHandle dict)
{
    LabelRange range;
    // Keys outside the 32-bit range stay outside every document instead of
    // wrapping onto a real page; normalising drops them.
    range.firstPage = qint32(
        std::clamp<long long>(key, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    range.style = labelsStyleFromName(QpdfTools::nameValue(dict.getKey("/S")));
    range.prefix = QpdfTools::textValue(dict.getKey("/P"));
    QPDFObjectHandle start = dict.getKey("/St");
    range.start =
        start.isInteger()
            ? qint32(std::clamp<long long>(start.getIntValue(), 1, std::numeric_limits<qint32>::max()))
            : 1;
    return range;
}

QPDFObjectHandle labelsEntry(const LabelRange& range)
{
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    if (range.style != 0) {
        dict.replaceKey("/S", QPDFObjectHandle::newName(std::string("/") + range.style));
    }
    if (!range.prefix.isEmpty()) {
        dict.replaceKey("/P", QPDFObjectHandle::newString(QpdfTools::encodeText(range.prefix).toStdString()));
    }
    if (range.start != 1) {
        dict.replaceKey("/St", QPDFObjectHandle::newInteger(range.start));
    }
    return dict;
}

// Opens a document with open and reads its /PageLabels into *ranges; a qpdf
// failure is reported under label.
template <typename Open>
bool labelsRead(const QString& label, QList<LabelRange>* ranges, QString* error, Open&& open)
{
    QList<LabelRange> local;
    QList<LabelRange>& out = ranges ? *ranges : local;
    out.clear();
    try {
        QPDF qpdf;
        open(qpdf);
        QPDFObjectHandle labels = qpdf.getRoot().getKey("/PageLabels");
        if (!labels.isDictionary()) {
            return true;
        }
        QPDFNumberTreeObjectHelper tree(labels, qpdf, true);
        for (auto it = tree.begin(); it != tree.end() && out.size() < labelsReaderMaxRanges; ++it) {
            if (it->second.isDictionary()) {
                out.append(labelsRangeFromEntry(it->first, it->second));
            }
        }
        return true;
    } catch (const std::exception& e) {
        return QpdfTools::writeLog(error, label, e);
    } catch (...) {
        return QpdfTools::writeLog(error, label, std::runtime_error("unknown exception"));
    }
}

} // namespace

bool QpdfTools::readPageLabels(const QString& path, const QByteArray& password, QList<LabelRange>* ranges,
                               QString* error)
{
    return labelsRead(QStringLiteral("page labels of %1").arg(path), ranges, error,
                      [&](QPDF& qpdf) { openPdfFile(qpdf, path, password); });
}

bool QpdfTools::readPageLabelsFromBytes(const QByteArray& pdf, const QByteArray& password,
                                        QList<LabelRange>* ranges, QString* error)
{
    return labelsRead(QStringLiteral("page labels"), ranges, error,
                      [&](QPDF& qpdf) { openPdf(qpdf, pdf, password); });
}

bool QpdfTools::readPageLabelsFromSource(const std::shared_ptr<InputSource>& source, const QString& name,
                                         const QByteArray& password, QList<LabelRange>* ranges, QString* error)
{
    return labelsRead(QStringLiteral("page labels of %1").arg(name), ranges, error,
                      [&](QPDF& qpdf) { openPdfSource(qpdf, source, password); });
}

void QpdfTools::writePageLabels(QPDF& qpdf, const QList<LabelRange>& ranges, int pageCount)
{
    const QList<LabelRange> normal = PageLabels::normalize(ranges, pageCount);
    QPDFObjectHandle root = qpdf.getRoot();
    if (normal.isEmpty()) {
        root.removeKey("/PageLabels");
        return;
    }
    QPDFNumberTreeObjectHelper tree = QPDFNumberTreeObjectHelper::newEmpty(qpdf, true);
    if (normal.first().firstPage != 0) {
        // Pages before the first range show as decimal page numbers; say so in
        // the file, which would otherwise leave them unlabelled.
        tree.insert(0, QPDFObjectHandle::parse("<< /S /D >>"));
    }
    for (const LabelRange& range : normal) {
        tree.insert(range.firstPage, labelsEntry(range));
    }
    QPDFObjectHandle treeRoot = tree.getObjectHandle();
    root.replaceKey("/PageLabels", treeRoot.isIndirect() ? treeRoot : qpdf.makeIndirectObject(treeRoot));
}
