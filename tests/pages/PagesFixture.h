#pragma once

#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"

#include <QStringList>
#include <QTabWidget>

// What the page command tests read back: the window's tabs and engine, and
// a document's pages by their text.
namespace PagesFixture {

inline QTabWidget* tabs(const MainWindow& window)
{
    return window.findChild<QTabWidget*>(QStringLiteral("tabs"));
}

inline PdfEngine* engine(const MainWindow& window)
{
    return window.findChild<PdfEngine*>();
}

// The text of every page, white space folded ("Page 1", "Page 2", ...).
inline QStringList pageTexts(PdfEngine* engine, int docId)
{
    QStringList texts;
    const qsizetype count = engine->info(docId).pageSizes.size();
    for (int page = 0; page < count; ++page) {
        const PageTextPtr text = engine->pageText(docId, page);
        QString line;
        for (uint code : text ? text->codes : QList<uint>()) {
            line += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        }
        texts.append(line.simplified());
    }
    return texts;
}

inline QStringList pageTexts(const DocumentTab* tab)
{
    return pageTexts(tab->engine, tab->doc.docId);
}

// The texts of the pages of the file at path, read through a document opened
// in the engine for the purpose and closed again.
inline QStringList fileTexts(PdfEngine* engine, const QString& path)
{
    const int docId = engine->open(path, {}).docId;
    if (docId == 0) {
        return {QStringLiteral("(does not open)")};
    }
    const QStringList texts = pageTexts(engine, docId);
    engine->close(docId);
    return texts;
}

// Captured standard output without the test library's warning lines (the
// off-screen platform warns when a dialog is shown).
inline QByteArray withoutWarnings(const QByteArray& output)
{
    QByteArray kept;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("QWARN")) {
            kept += line + '\n';
        }
    }
    return kept;
}

} // namespace PagesFixture
