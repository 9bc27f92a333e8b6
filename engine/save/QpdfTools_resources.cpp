// QpdfTools: leaving out of pages copied into a document of their own what no page uses or leads to.
#include "save/QpdfToolsSave.h"

#include "qpdf/QpdfTools.h"
#include "qpdf/QpdfToolsDestinations.h"
#include "qpdf/QpdfToolsPages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <stdexcept>

// Pages copied out of a document keep the resource dictionary they had there.
// Documents often give every page one shared dictionary that names every
// picture and font of the file, so one extracted page of text would carry all
// of them. qpdf's page helper drops from each page (and from the forms it
// draws) the fonts and XObjects its content never names, copying a shared
// dictionary before it changes it; its writer then leaves out every object
// nothing refers to any more. The page copier leaves every link without its
// destination: those that lead to copied pages are led there again from the
// source, the rest go. Replies to comments left behind become comments of
// their own.

namespace {

// The links of the copied pages lead to the copies of their targets, and the
// named destinations that lead to copied pages come along. A source that
// doesn't read or doesn't match leaves the links as they were copied.
void resourcesCarryLinks(QPDF& copy, const QpdfTools::PagesSource& source)
{
    try {
        QPDF from;
        QpdfTools::openPdf(from, source.pdf, source.password);
        const std::vector<QPDFObjectHandle> all = from.getAllPages();
        const std::vector<QPDFObjectHandle> copies = copy.getAllPages();
        if (copies.size() != size_t(source.pages.size())) {
            throw std::runtime_error("the copy has " + std::to_string(copies.size()) + " pages, not " +
                                     std::to_string(source.pages.size()));
        }
        QpdfTools::PageCopies map;
        std::vector<QPDFObjectHandle> copied;
        for (size_t i = 0; i < copies.size(); ++i) {
            const int page = source.pages.at(qsizetype(i));
            if (page < 0 || size_t(page) >= all.size()) {
                throw std::runtime_error("no page " + std::to_string(page + 1) + " in the source");
            }
            // A page copied twice leads its links to its first copy.
            if (map.emplace(all.at(size_t(page)).getObjGen(), copies.at(i)).second) {
                copied.push_back(all.at(size_t(page)));
            }
        }
        QpdfTools::NamedDestinations names;
        QpdfTools::DestinationRenames renames;
        QpdfTools::takeNamedDestinations(from, map, 1, names, &renames);
        QpdfTools::carryLinks(copied, map, renames);
        QpdfTools::writeNamedDestinations(copy, names);
    } catch (const std::exception& e) {
        QpdfTools::writeLog(nullptr, QStringLiteral("links of copied pages"), e);
    }
}

} // namespace

QByteArray QpdfTools::withoutUnusedResources(const QByteArray& pdf, QString* error, const PagesSource* source)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, {});
        // A content stream that does not parse keeps its resources whole: qpdf
        // cannot tell what it uses.
        QPDFPageDocumentHelper(qpdf).removeUnreferencedResources();
        if (source) {
            resourcesCarryLinks(qpdf, *source);
        }
        // Links to pages that were not copied lost their target on the way;
        // replies to comments of those pages lead to a copy of the comment
        // alone, which nothing else shows.
        removeLinksLeadingNowhere(qpdf);
        removeRepliesLeadingNowhere(qpdf);
        QByteArray lean = writePdf(qpdf);
        if (lean.isEmpty()) {
            throw std::runtime_error("qpdf wrote nothing");
        }
        return lean;
    } catch (const std::exception& e) {
        writeLog(error, QStringLiteral("unused resources"), e);
    } catch (...) {
        writeLog(error, QStringLiteral("unused resources"), std::runtime_error("unknown exception"));
    }
    return {};
}
