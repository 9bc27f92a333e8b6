// TextJobs: the engine's page text and find on a page.
#include "text/TextJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "pdfium/PdfiumHandle.h"
#include "program/AppData.h"
#include "text/PageTextWire.h"
#include "text/TextSearch.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Limits that keep any one job bounded, whatever the document holds.
constexpr int textMaxChars = PageTextWire::maxChars;
constexpr int textMaxMatches = 10000;
// How long the engine waits at a time for the page a child works on.
constexpr int textChildWaitMs = 50;
// A range's pages queue after the pages in sight, as a search's do.
constexpr int textRangePriority = 900000;
// How long a reader of a range waits at a time before it looks at its stop.
constexpr int textRangeStopCheckMs = 50;
const char* const textRangeKind = "page text";

// Whether the job searches the document's pages, one after another, so that
// the page-text children may make the pages it will ask for.
bool textIsFindOf(const EngineJob& job, int docId)
{
    return job.docId == docId && job.kind &&
           (std::strcmp(job.kind, "find") == 0 || std::strcmp(job.kind, textRangeKind) == 0);
}

// The answers of one readPageTexts call, filled by its jobs on the engine
// thread and taken in page order by the caller.
struct TextRangeAnswers
{
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<PageTextPtr> texts;
    std::vector<char> answered;
    // Set once the caller is gone: pages still queued are not made.
    std::atomic<bool> withdrawn{false};
};

// One page's job of a range: answers the page when its job runs, and with no
// text when the job is dropped unrun (the document closed, the range was
// withdrawn, the engine stopped), so the caller never waits for it.
class TextRangePage
{
public:
    TextRangePage(std::shared_ptr<TextRangeAnswers> answers, int index)
        : m_answers(std::move(answers)), m_index(index)
    {
    }
    TextRangePage(const TextRangePage&) = delete;
    TextRangePage& operator=(const TextRangePage&) = delete;
    ~TextRangePage() { answer(nullptr); }

    void answer(PageTextPtr text)
    {
        if (m_done) {
            return;
        }
        m_done = true;
        {
            std::scoped_lock lock(m_answers->lock);
            m_answers->texts[size_t(m_index)] = std::move(text);
            m_answers->answered[size_t(m_index)] = 1;
        }
        m_answers->arrived.notify_one();
    }

private:
    std::shared_ptr<TextRangeAnswers> m_answers;
    int m_index = 0;
    bool m_done = false;
};

} // namespace

PdfEngine& TextJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

std::shared_ptr<PageText> TextJobs::makePageText(int docId, int page)
{
    return textOfPage(engine().documentHandle(docId), page);
}

std::shared_ptr<PageText> TextJobs::textOfPage(FPDF_DOCUMENT doc, int page)
{
    PdfiumPage loaded = loadPdfiumPage(doc, page);
    if (!loaded) {
        return nullptr;
    }
    PdfiumTextPage textPage(FPDFText_LoadPage(loaded.get()));
    return buildPageText(loaded.get(), textPage.get());
}

std::shared_ptr<PageText> TextJobs::buildPageText(FPDF_PAGE page, FPDF_TEXTPAGE textPage, bool glyphBoxes)
{
    auto text = std::make_shared<PageText>();
    if (!textPage) {
        return text;
    }
    const int count = std::clamp(FPDFText_CountChars(textPage), 0, textMaxChars);
    const PdfEngine::ViewMapping toView(page);
    text->codes.resize(count);
    text->boxes.resize(count);
    text->glyphBoxes.reserve(glyphBoxes ? count : 0);
    uint* codes = text->codes.data();
    QRectF* boxes = text->boxes.data();
    for (int i = 0; i < count; ++i) {
        codes[i] = FPDFText_GetUnicode(textPage, i);
        FS_RECTF box{};
        if (FPDFText_IsGenerated(textPage, i) != 1 && FPDFText_GetLooseCharBox(textPage, i, &box)) {
            const QPointF a = toView.map(box.left, box.top);
            const QPointF b = toView.map(box.right, box.bottom);
            boxes[i] = QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                              QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
        }
        if (glyphBoxes) {
            text->glyphBoxes.append(glyphBox(textPage, i));
        }
    }
    return text;
}

QRectF TextJobs::glyphBox(FPDF_TEXTPAGE textPage, int index)
{
    double left = 0;
    double right = 0;
    double bottom = 0;
    double top = 0;
    if (!FPDFText_GetCharBox(textPage, index, &left, &right, &bottom, &top)) {
        return {};
    }
    return QRectF(QPointF(std::min(left, right), std::min(bottom, top)),
                  QPointF(std::max(left, right), std::max(bottom, top)));
}

PageTextPtr TextJobs::keptPageText(int docId, int page)
{
    if (PageTextPtr kept = pageTexts.find(docId, page)) {
        return kept;
    }
    PageTextPtr text = makePageText(docId, page);
    pageTexts.insert(docId, page, text);
    return text;
}

PageTextPtr TextJobs::pageText(int docId, int page)
{
    return engine().call(
        [](PdfEngine& engine, int docId, int page) { return engine.keptPageText(docId, page); }, docId, page);
}

PageTextCache::Stats TextJobs::pageTextStats()
{
    return engine().call([](PdfEngine& engine) { return engine.pageTexts.stats(); });
}

PageTextChildren::Stats TextJobs::textChildStats()
{
    return engine().call([](PdfEngine& engine) { return engine.textChildren.stats(); });
}

bool TextJobs::textChildrenAllowed(const OpenDocument& doc)
{
    return doc.doc && doc.doc == doc.textSourceOf && !doc.heldInMemory && doc.reader && doc.reader->file.isOpen() &&
           !PageTextChildren::program().isEmpty();
}

QList<int> TextJobs::queuedFindPages(int docId)
{
    QList<QPair<int, int>> found; // priority, page
    {
        std::scoped_lock lock(engine().queueLock);
        for (const EngineJob& job : engine().queue) {
            if (textIsFindOf(job, docId)) {
                found.append({job.priority, job.page});
            }
        }
    }
    // The worker takes the lowest priority first, the earliest of equals.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<int> pages;
    pages.reserve(found.size());
    for (const auto& entry : found) {
        pages.append(entry.second);
    }
    return pages;
}

void TextJobs::startTextChildren(OpenDocument& doc, int page)
{
    // Most searches are too short for children, and this runs for each of
    // their pages: a count of the queued pages settles that without the lists.
    int queuedFinds = 0;
    {
        const PdfEngine& owner = engine();
        std::scoped_lock lock(owner.queueLock);
        queuedFinds = int(std::count_if(owner.queue.begin(), owner.queue.end(),
                                        [&doc](const EngineJob& job) { return textIsFindOf(job, doc.docId); }));
    }
    if (queuedFinds + 1 < PageTextChildren::minPages() || PageTextChildren::childrenFor(queuedFinds + 1) < 1) {
        return;
    }
    QList<int> needed{page};
    QSet<int> seen{page};
    for (int queued : queuedFindPages(doc.docId)) {
        if (!seen.contains(queued) && !pageTexts.contains(doc.docId, queued)) {
            seen.insert(queued);
            needed.append(queued);
        }
    }
    const int count = int(needed.size());
    const int children = count >= PageTextChildren::minPages() ? PageTextChildren::childrenFor(count) : 0;
    if (children < 1) {
        return;
    }
    // The engine thread starts on its share at once, from the page it was
    // asked for; the children first load the program and the document.
    const int own =
        std::clamp((count + children * PageTextChildren::headStart()) / (children + 1), 1, count - children);
    QList<QList<int>> ranges;
    const int rest = count - own;
    for (int i = 0, from = own; i < children; ++i) {
        const int size = rest / children + (i < rest % children ? 1 : 0);
        ranges.append(needed.mid(from, size));
        from += size;
    }
    PageTextWire::Job job;
    job.length = doc.reader->access.m_FileLen;
    job.password = doc.password;
    textChildren.start(doc.docId, doc.reader->file.handle(), job, ranges);
    job.password.fill('\0');
}

void TextJobs::textFromChildren(int docId, int page)
{
    if (pageTexts.contains(docId, page)) {
        return;
    }
    OpenDocument* doc = engine().findDocument(docId);
    if (!doc || !textChildrenAllowed(*doc)) {
        return;
    }
    if (!textChildren.running(docId)) {
        startTextChildren(*doc, page);
    }
    const auto take = [this, docId](PageTextWire::Record made) {
        if (!pageTexts.contains(docId, made.page)) {
            pageTexts.insert(docId, made.page, std::move(made.text));
        }
    };
    while (textChildren.running(docId)) {
        textChildren.pump(take, 0);
        if (pageTexts.contains(docId, page) || !textChildren.owes(page)) {
            return;
        }
        // Rather than wait, the engine makes pages off the back of what the
        // children still owe; it waits only for the page a child works on.
        if (!textChildren.working(page)) {
            const int stolen = textChildren.steal();
            if (stolen >= 0) {
                take({stolen, makePageText(docId, stolen), -1, nullptr, nullptr});
                continue;
            }
        }
        if (!textChildWaitPays(docId)) {
            return;
        }
        textChildren.pump(take, textChildWaitMs);
    }
}

bool TextJobs::textChildWaitPays(int docId)
{
    const PdfEngine& owner = engine();
    std::scoped_lock lock(owner.queueLock);
    bool searching = false;
    for (const EngineJob& job : owner.queue) {
        if (job.priority == INT_MIN) {
            return false;
        }
        searching = searching || textIsFindOf(job, docId);
    }
    return searching;
}

void TextJobs::textChildrenAfterJob()
{
    const int docId = textChildren.docId();
    if (docId == 0) {
        return;
    }
    const std::vector<OpenDocument>& documents = engine().documents;
    const auto record = std::find_if(documents.begin(), documents.end(),
                                     [docId](const OpenDocument& doc) { return doc.docId == docId; });
    if (record == documents.end() || !textChildrenAllowed(*record)) {
        textChildren.stop();
        return;
    }
    // Runs after every job: whether any find is left needs no list.
    bool searching = false;
    {
        const PdfEngine& owner = engine();
        std::scoped_lock lock(owner.queueLock);
        searching = std::any_of(owner.queue.begin(), owner.queue.end(),
                                [docId](const EngineJob& job) { return textIsFindOf(job, docId); });
    }
    if (!searching) {
        textChildren.stop();
    }
}

int TextJobs::readPageTexts(int docId, int first, int count, const std::atomic<bool>& stop,
                            const std::function<bool(int, PageTextPtr)>& take)
{
    if (count <= 0) {
        return 0;
    }
    if (std::this_thread::get_id() == engine().worker.get_id()) {
        AppData::appendLog(QStringLiteral("qpdf.log"), QStringLiteral("page text: a range was asked for on the "
                                                                      "engine thread; nothing read"));
        return 0;
    }
    auto answers = std::make_shared<TextRangeAnswers>();
    answers->texts.resize(size_t(count));
    answers->answered.resize(size_t(count), 0);
    const quintptr owner = quintptr(answers.get());
    std::vector<std::shared_ptr<TextRangePage>> pageSlots;
    pageSlots.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        pageSlots.push_back(std::make_shared<TextRangePage>(answers, i));
    }
    // The pages are queued from one job on the engine thread, so that the
    // engine sees the whole range queued when it weighs starting children.
    EngineJob queueing = PdfEngine::requestJob(textRangePriority, owner, 1, docId, first);
    queueing.kind = textRangeKind;
    queueing.work = [this, docId, first, owner, answers, pageSlots = std::move(pageSlots)] {
        for (size_t i = 0; i < pageSlots.size(); ++i) {
            const int page = first + int(i);
            EngineJob job = PdfEngine::requestJob(textRangePriority + int(i), owner, 1, docId, page);
            job.kind = textRangeKind;
            job.work = [this, docId, page, answers, slot = pageSlots[i]] {
                if (answers->withdrawn.load()) {
                    return;
                }
                PageTextPtr text =
                    trapErrors<PageTextPtr>(QStringLiteral("qpdf.log"), QStringLiteral("page text"), [&] {
                        textFromChildren(docId, page);
                        return keptPageText(docId, page);
                    });
                slot->answer(std::move(text));
            };
            engine().enqueue(std::move(job));
        }
    };
    engine().enqueue(std::move(queueing));
    int handed = 0;
    std::unique_lock lock(answers->lock);
    while (handed < count) {
        if (stop.load()) {
            break;
        }
        if (!answers->answered[size_t(handed)]) {
            answers->arrived.wait_for(lock, std::chrono::milliseconds(textRangeStopCheckMs));
            continue;
        }
        PageTextPtr text = std::move(answers->texts[size_t(handed)]);
        lock.unlock();
        const bool more = take(first + handed, std::move(text));
        ++handed;
        lock.lock();
        if (!more) {
            break;
        }
    }
    lock.unlock();
    if (handed < count) {
        answers->withdrawn = true;
        engine().cancelRequests(owner, 2);
    }
    return handed;
}

void TextJobs::requestText(int docId, int page, int priority, quintptr owner, quint64 ticket)
{
    EngineJob job = PdfEngine::requestJob(priority, owner, ticket, docId, page);
    job.kind = "text";
    job.work = [this, docId, page, owner, ticket] {
        PageTextPtr text = trapErrors<PageTextPtr>(
            QStringLiteral("qpdf.log"), QStringLiteral("page text"), [&] { return keptPageText(docId, page); });
        if (!text) {
            text = std::make_shared<const PageText>();
        }
        emit engine().textReady(docId, page, owner, ticket, std::move(text));
    };
    engine().enqueue(std::move(job));
}

void TextJobs::requestFind(int docId, int page, const QString& text, bool matchCase, bool wholeWord,
                           int priority, quintptr owner, quint64 ticket)
{
    EngineJob job = PdfEngine::requestJob(priority, owner, ticket, docId, page);
    job.kind = "find";
    job.work = [this, docId, page, text, matchCase, wholeWord, owner, ticket] {
        // The search bar counts answers, so even a failed search answers.
        const QList<FindMatch> matches =
            trapErrors<QList<FindMatch>>(QStringLiteral("qpdf.log"), QStringLiteral("find"),
                                         [&] { return findOnPage(docId, page, text, matchCase, wholeWord); });
        emit engine().findDone(docId, page, owner, ticket, matches);
    };
    engine().enqueue(std::move(job));
}

QList<FindMatch> TextJobs::findOnPage(int docId, int page, const QString& text, bool matchCase, bool wholeWord)
{
    // Searches the kept page text, so that a second search, and find after
    // selecting or copying, costs no new pass over the page.
    if (text.isEmpty()) {
        return {};
    }
    textFromChildren(docId, page);
    const PageTextPtr pageText = keptPageText(docId, page);
    return pageText ? TextSearch::find(*pageText, text, matchCase, wholeWord, textMaxMatches) : QList<FindMatch>();
}
