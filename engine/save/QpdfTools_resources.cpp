// QpdfTools: leaving out of pages copied into a document of their own what no page uses or leads to.
#include "save/QpdfToolsSave.h"

#include "qpdf/QpdfTools.h"
#include "qpdf/QpdfToolsDestinations.h"
#include "qpdf/QpdfToolsPages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

// The source of copied pages as qpdf read it, with its pages and named
// destinations; failure is why it didn't read (then nothing else is set).
struct QpdfTools::PagesSourceRead
{
    QByteArray bytes; // what qpdf reads, kept while it does
    QPDF qpdf;
    std::vector<QPDFObjectHandle> pages;
    QpdfTools::NamedDestinationsByPage names;
    bool done = false;
    std::exception_ptr failure; // why the bytes didn't read, thrown again for every later copy
};

namespace {

// Reads source's bytes into read, unless it holds them already; throws when
// they don't read (again for every copy after the first).
void resourcesReadSource(QpdfTools::PagesSourceRead& read, const QpdfTools::PagesSource& source)
{
    if (!read.done) {
        read.done = true;
        try {
            read.bytes = source.pdf;
            QpdfTools::openPdf(read.qpdf, read.bytes, source.password);
            read.pages = read.qpdf.getAllPages();
            read.names = QpdfTools::namedDestinationsByPage(QpdfTools::readNamedDestinations(read.qpdf, 1));
        } catch (const std::exception&) {
            read.pages.clear();
            read.names = {};
            read.failure = std::current_exception();
        }
    }
    if (read.failure) {
        std::rethrow_exception(read.failure);
    }
}

// The links of the copied pages lead to the copies of their targets, and the
// named destinations that lead to copied pages come along. A source that
// doesn't read or doesn't match leaves the links as they were copied. Only
// reads the source, so that its reading serves the next copy too.
void resourcesCarryLinks(QPDF& copy, const QpdfTools::PagesSource& source)
{
    try {
        std::optional<QpdfTools::PagesSourceRead> own;
        QpdfTools::PagesSourceRead& read = source.read ? *source.read : own.emplace();
        resourcesReadSource(read, source);
        const std::vector<QPDFObjectHandle>& all = read.pages;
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
        QpdfTools::takeNamedDestinations(read.names, map, 1, names, &renames);
        QpdfTools::carryLinks(copied, map, renames);
        QpdfTools::writeNamedDestinations(copy, names);
    } catch (const std::exception& e) {
        QpdfTools::writeLog(nullptr, QStringLiteral("links of copied pages"), e);
    }
}

} // namespace

std::shared_ptr<QpdfTools::PagesSourceRead> QpdfTools::sourceRead()
{
    return std::make_shared<PagesSourceRead>();
}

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
