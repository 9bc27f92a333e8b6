// Redactor: applying every mark of a document over its bytes, and what leaves the pages with them.
#include "security/Redactor.h"

#include "qpdf/QpdfFailure.h"
#include "qpdf/AnnotsWatch.h"
#include "qpdf/QpdfTools.h"
#include "security/RedactorApply.h"
#include "security/RedactorContent.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <chrono>
#include <memory>
#include <set>

namespace {

const QString applyNoMarks = QStringLiteral("There are no redaction marks to apply.");

// A chain of /Parent entries is followed this far up the field tree.
constexpr int applyMaxFieldDepth = 64;

// The /Redact annotations of the page in /Annots order.
std::vector<QPDFObjectHandle> applyPageMarks(QPDFObjectHandle page)
{
    std::vector<QPDFObjectHandle> marks;
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) {
        return marks;
    }
    for (QPDFObjectHandle annot : annots.aitems()) {
        if (annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Redact")) {
            marks.push_back(annot);
        }
    }
    return marks;
}

// Takes the marks and the annotations under them off the page: first the marks
// and everything but popups under a mark, then the popups of what went.
void applyRemoveAnnots(QPDF& qpdf, QPDFObjectHandle page, const QList<QRectF>& rects,
                       Redactor::Report& report)
{
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) {
        return;
    }
    std::set<QPDFObjGen> removed;
    for (int i = annots.getArrayNItems() - 1; i >= 0; --i) {
        QPDFObjectHandle annot = annots.getArrayItem(i);
        if (!annot.isDictionary()) {
            continue;
        }
        const std::string subtype = Redactor::nameOrEmpty(annot.getKey("/Subtype"));
        if (subtype == "/Popup") {
            continue;
        }
        if (subtype != "/Redact") {
            if (!Redactor::boxHitsMarks(Redactor::rectFromArray(annot.getKey("/Rect")), rects)) {
                continue;
            }
            if (subtype == "/Widget") {
                Redactor::removeFromFields(qpdf, annot);
                ++report.fields;
            } else {
                ++report.annots;
            }
        }
        if (annot.isIndirect()) {
            removed.insert(annot.getObjGen());
        }
        annots.eraseItem(i);
    }
    for (int i = annots.getArrayNItems() - 1; i >= 0; --i) {
        QPDFObjectHandle annot = annots.getArrayItem(i);
        if (!annot.isDictionary() || !annot.getKey("/Subtype").isNameAndEquals("/Popup")) {
            continue;
        }
        QPDFObjectHandle parent = annot.getKey("/Parent");
        if (parent.isIndirect() && removed.count(parent.getObjGen()) != 0) {
            annots.eraseItem(i);
        }
    }
}

// Gives the page resources and a font dictionary of its own and puts the
// overlay font into it under the first free /QvRdF name, which it returns.
std::string applyOverlayFont(QPDFObjectHandle page)
{
    QPDFObjectHandle resources = page.getKey("/Resources");
    resources = resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
    page.replaceKey("/Resources", resources);
    QPDFObjectHandle fonts = resources.getKey("/Font");
    fonts = fonts.isDictionary() ? fonts.shallowCopy() : QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    int suffix = 1;
    const std::string name = resources.getUniqueResourceName("/QvRdF", suffix);
    fonts.replaceKey(
        name, QPDFObjectHandle::parse(
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    return name;
}

// The text-showing instructions of overlay content: every placement ends in
// " Tj" and a line feed, which its literal can't hold.
int applyOverlayTexts(const std::string& overlays)
{
    int count = 0;
    for (std::size_t at = overlays.find(" Tj\n"); at != std::string::npos;
         at = overlays.find(" Tj\n", at + 1)) {
        ++count;
    }
    return count;
}

// Erases from list, from the last entry to the first, every indirect entry
// that is the object id.
void applyEraseEntries(QPDFObjectHandle list, const QPDFObjGen& id)
{
    if (!list.isArray()) {
        return;
    }
    for (int i = list.getArrayNItems() - 1; i >= 0; --i) {
        QPDFObjectHandle entry = list.getArrayItem(i);
        if (entry.isIndirect() && entry.getObjGen() == id) {
            list.eraseItem(i);
        }
    }
}

// One page's /Redact annotations in /Annots order, and the boxes of each.
struct ApplyPageMarks
{
    std::vector<QPDFObjectHandle> annots;
    QList<QList<QRectF>> rects;
};

// Applies the marks of one page (none: nothing happens). overlayTexts gets
// the number of text-showing instructions its overlays drew.
void applyPage(QPDF& qpdf, QPDFPageObjectHelper page, const ApplyPageMarks& marks,
               const std::shared_future<QStringList>& words, Redactor::RewriteCounts& counts,
               Redactor::Report& report, int* overlayTexts)
{
    using namespace Redactor;
    if (marks.annots.empty()) {
        return;
    }
    QPDFObjectHandle dict = page.getObjectHandle();
    report.marks += int(marks.annots.size());
    ++report.pages;
    RewriteOptions options;
    for (const QList<QRectF>& rects : marks.rects) {
        options.marks += rects;
    }
    options.useMarks = true;
    options.wordsLater = words;
    // The new content goes straight into the page's wrapped stream.
    std::string content;
    if (!rewritePageContent(qpdf, page, options, &counts, &content)) {
        content = pageContent(page);
    }
    applyRemoveAnnots(qpdf, dict, options.marks, report);
    const std::string font = applyOverlayFont(dict);
    std::string overlays;
    for (std::size_t i = 0; i < marks.annots.size(); ++i) {
        overlays += overlayContent(marks.annots[i], marks.rects.at(qsizetype(i)), font);
    }
    *overlayTexts = applyOverlayTexts(overlays);
    dict.replaceKey("/Contents", QPDFObjectHandle::newStream(&qpdf, "q\n" + content + "\nQ\n" + overlays));
    dict.removeKey("/Thumb");
    dict.removeKey("/PieceInfo");
}

// Hands the marks over once: a failure after that is the rewrite's alone.
class ApplyMarksHandOver
{
public:
    explicit ApplyMarksHandOver(std::promise<Redactor::MarksRead>* promise) : m_promise(promise) {}
    // Whoever waits for the marks is never left waiting.
    ~ApplyMarksHandOver() { give({{}, QStringLiteral("its redaction marks couldn't be read")}); }
    ApplyMarksHandOver(const ApplyMarksHandOver&) = delete;
    ApplyMarksHandOver& operator=(const ApplyMarksHandOver&) = delete;
    bool pending() const { return m_promise && !m_given; }
    void give(Redactor::MarksRead read)
    {
        if (pending()) {
            m_given = true;
            m_promise->set_value(std::move(read));
        }
    }

private:
    std::promise<Redactor::MarksRead>* m_promise = nullptr;
    bool m_given = false;
};

} // namespace

namespace Redactor {

QByteArray applyMarks(const QByteArray& pdf, const QByteArray& password, const QStringList& words,
                      Report* report, QString* error, QMap<int, int>* overlayTexts,
                      QList<QPair<int, int>>* taken)
{
    std::promise<QStringList> known;
    known.set_value(words);
    return applyMarksWordsLater(pdf, password, known.get_future().share(), report, error, overlayTexts, taken);
}

QByteArray applyMarksWordsLater(const QByteArray& pdf, const QByteArray& password,
                                const std::shared_future<QStringList>& words, Report* report, QString* error,
                                QMap<int, int>* overlayTexts, QList<QPair<int, int>>* taken,
                                std::shared_ptr<QPDF>* kept, std::promise<MarksRead>* marksRead)
{
    ApplyMarksHandOver handOver(marksRead);
    try {
        const auto document = std::make_shared<QPDF>();
        QPDF& qpdf = *document;
        QpdfTools::openPdf(qpdf, pdf, password);
        const AnnotsWatch watch(qpdf);
        QPDFPageDocumentHelper pageDocument(qpdf);
        pageDocument.pushInheritedAttributesToPage();
        std::vector<QPDFPageObjectHelper> pages = pageDocument.getAllPages();
        // Every page's marks are read before any page changes: they are what
        // the words are read under meanwhile.
        std::vector<ApplyPageMarks> marks(pages.size());
        MarksRead read;
        for (std::size_t index = 0; index < pages.size(); ++index) {
            ApplyPageMarks& own = marks[index];
            own.annots = applyPageMarks(pages[index].getObjectHandle());
            for (const QPDFObjectHandle& annot : own.annots) {
                own.rects.append(annotRects(annot));
                read.pages[int(index)] += own.rects.constLast();
            }
        }
        handOver.give(std::move(read));
        RewriteCounts counts;
        Report result;
        QMap<int, int> texts;
        for (std::size_t index = 0; index < pages.size(); ++index) {
            if (marks[index].annots.empty()) {
                continue;
            }
            int drawn = 0;
            applyPage(qpdf, pages[index], marks[index], words, counts, result, &drawn);
            texts.insert(int(index), drawn);
        }
        if (result.marks == 0) {
            if (error) {
                *error = applyNoMarks;
            }
            return {};
        }
        result.glyphs = counts.glyphs;
        result.images = counts.images;
        result.imagesRemoved = counts.imagesRemoved;
        result.inlineImages = counts.inlineImages;
        result.shapes = counts.shapes;
        result.groups = counts.groups;
        result.notes = counts.notes;
        // The words are mostly still being read here: the document is written
        // in the time otherwise spent waiting for them.
        QByteArray written;
        if (words.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            written = QpdfTools::writePdf(qpdf);
        }
        Scrubber scrubber;
        scrubber.words = words.get();
        scrubDocument(qpdf, scrubber, &result);
        result.scrubbed = scrubber.count + counts.altTexts;
        // Scrubbing counts every place it changes.
        if (written.isEmpty() || scrubber.count != 0) {
            written = QpdfTools::writePdf(qpdf);
        }
        if (report) {
            *report = result;
        }
        if (overlayTexts) {
            *overlayTexts = texts;
        }
        if (taken) {
            *taken = watch.taken();
        }
        if (kept) {
            *kept = document;
        }
        return written;
    } catch (const std::bad_alloc&) {
        if (error) {
            *error = QStringLiteral("out of memory");
        }
        handOver.give({{}, QStringLiteral("out of memory")});
    } catch (const std::exception& e) {
        // Before the marks were handed over the failure is reading them.
        const QString sentence =
            handOver.pending()
                ? QpdfFailure::logged(QStringLiteral("protect.log"), QStringLiteral("redaction marks"), e,
                                      QStringLiteral("its redaction marks couldn't be read"))
                : QpdfFailure::logged(QStringLiteral("protect.log"), QStringLiteral("apply redactions"), e,
                                      QStringLiteral("nothing was redacted"));
        if (error) {
            *error = sentence;
        }
        handOver.give({{}, sentence});
    }
    return {};
}

void removeFromFields(QPDF& qpdf, QPDFObjectHandle widget)
{
    QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
    if (!form.isDictionary() || !widget.isIndirect()) {
        return;
    }
    QPDFObjectHandle node = widget;
    for (int depth = 0; depth < applyMaxFieldDepth; ++depth) {
        QPDFObjectHandle parent = node.getKey("/Parent");
        QPDFObjectHandle list = parent.isDictionary() ? parent.getKey("/Kids") : form.getKey("/Fields");
        applyEraseEntries(list, node.getObjGen());
        // The calculation order would otherwise keep the field, and its value,
        // in the written file.
        applyEraseEntries(form.getKey("/CO"), node.getObjGen());
        if (!parent.isDictionary() || !parent.isIndirect() || !list.isArray() || list.getArrayNItems() != 0) {
            return;
        }
        node = parent;
    }
}

} // namespace Redactor
