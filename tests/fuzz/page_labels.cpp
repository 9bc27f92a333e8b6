// Page labels as a document brings them: the catalog's /PageLabels number
// tree read from the bytes of a PDF, then the label of every page made from
// the ranges read, for a page count taken from the ranges themselves.
// Covers: engine/labels/QpdfTools_labels.cpp engine/labels/PageLabels.cpp
#include "FuzzSupport.h"

#include "labels/PageLabels.h"
#include "labels/QpdfToolsLabels.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    QList<LabelRange> ranges;
    QString error;
    QpdfTools::readPageLabelsFromBytes(bytes, QByteArray(), &ranges, &error);
    int pageCount = 1;
    for (const LabelRange& range : ranges) {
        pageCount = int(std::clamp<qint64>(qint64(range.firstPage) + 2, pageCount, 2000));
    }
    PageLabels::labelsForPages(ranges, pageCount);
    const QList<LabelRange> normal = PageLabels::normalize(ranges, pageCount);
    PageLabels::rangesFromPages(PageLabels::expandToPages(normal, pageCount));
    return 0;
}
