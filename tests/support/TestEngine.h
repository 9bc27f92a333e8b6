#pragma once

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "pdfium/PdfiumHandle.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <utility>

// The engine with its protected members opened to the tests: blocking calls of
// the test's own closures, the records behind document ids, the in-memory
// save, reload and transform steps that the engine's edits are built from, and
// the records the annotations engine keeps for undo.
class TestEngine : public PdfEngine
{
public:
    using PdfEngine::addedAnnots;
    using PdfEngine::annotDictionaries;
    using PdfEngine::buildPageText;
    using PdfEngine::call;
    using PdfEngine::callWithDocument;
    using PdfEngine::documentHandle;
    using PdfEngine::findDocument;
    using PdfEngine::reloadFromBytes;
    using PdfEngine::saveToMemory;
    using PdfEngine::TextEffect;
    using PdfEngine::transformForm;

    // Runs fn on the engine thread inside a blocking call. Unlike the
    // engine's own jobs it may reach into the test's frame, because the test
    // waits for it: only for tests that leave the call waits as they are.
    template <typename T, typename Fn>
    T onEngine(Fn fn)
    {
        return call([](PdfEngine&, const std::function<T()>& work) { return work(); },
                    std::function<T()>(std::move(fn)));
    }

    // Runs fn on the document's record inside a job; T{} when it is not open.
    template <typename T>
    T onRecord(int docId, std::function<T(OpenDocument&)> fn)
    {
        return callWithDocument([](PdfEngine&, OpenDocument& doc, const std::function<T(OpenDocument&)>& work) {
            return work(doc);
        }, docId, std::move(fn));
    }

    // The file the document's record names; empty when it is not open.
    QString path(int docId)
    {
        return onRecord<QString>(docId, [](OpenDocument& doc) { return doc.path; });
    }

    // The document's current bytes as a full rewrite; empty when not open.
    QByteArray bytes(int docId)
    {
        return onRecord<QByteArray>(docId, [this](OpenDocument& doc) { return saveToMemory(doc, nullptr); });
    }

    // The same with the second half of the trailer's /ID, which every save
    // makes anew, blanked: equal for two saves of one unchanged document.
    QByteArray content(int docId) { return withFreshIdBlanked(bytes(docId)); }

    // A written document with the second half of each /ID blanked (the part
    // PDFium and qpdf make anew for every write, in every update's trailer).
    static QByteArray withFreshIdBlanked(QByteArray saved) { return blankIds(std::move(saved), false); }

    // The same with both halves blanked, for writes of documents without an
    // /ID of their own, which get one from the time they are written.
    static QByteArray withIdBlanked(QByteArray saved) { return blankIds(std::move(saved), true); }

    // The first annotation of page 0 gets these flags: an edit PDFium saves.
    bool setFirstAnnotFlags(int docId, int flags)
    {
        return onRecord<bool>(docId, [flags](OpenDocument& doc) {
            PdfiumPage page = loadPdfiumPage(doc.doc, 0);
            PdfiumAnnotation annot(page ? FPDFPage_GetAnnot(page.get(), 0) : nullptr);
            return annot && FPDFAnnot_SetFlags(annot.get(), flags);
        });
    }

    // Its flags; -1 when there is none.
    int firstAnnotFlags(int docId)
    {
        return onEngine<int>([this, docId] {
            OpenDocument* doc = findDocument(docId);
            PdfiumPage page = loadPdfiumPage(doc ? doc->doc : nullptr, 0);
            PdfiumAnnotation annot(page ? FPDFPage_GetAnnot(page.get(), 0) : nullptr);
            return annot ? FPDFAnnot_GetFlags(annot.get()) : -1;
        });
    }

    // Writes pdf to a fresh file in dir and opens it; the document id, 0 when
    // it did not open.
    int openFixture(const QTemporaryDir& dir, const QByteArray& pdf, const QByteArray& password = {})
    {
        const QString path = dir.filePath(QStringLiteral("fixture-%1.pdf").arg(++m_fixtures));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
            return 0;
        }
        file.close();
        return open(path, password).docId;
    }

private:
    static QByteArray blankIds(QByteArray saved, bool firstToo)
    {
        static const QRegularExpression id(
            QStringLiteral("/ID\\s*\\[\\s*<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*\\]"));
        for (const QRegularExpressionMatch& match : id.globalMatch(QString::fromLatin1(saved))) {
            for (int half = firstToo ? 1 : 2; half <= 2; ++half) {
                saved.replace(match.capturedStart(half), match.capturedLength(half),
                              QByteArray(match.capturedLength(half), '0'));
            }
        }
        return saved;
    }

    int m_fixtures = 0;
};
