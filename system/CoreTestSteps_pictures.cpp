// CoreTestSteps: pictures of the window and its dialogs, and reports of the document.
#include "CoreTestSteps.h"

#include "AboutDialog.h"
#include "DocPropertiesDialog.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "LegalDialog.h"
#include "LoupeWindow.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "PreferencesDialog.h"
#include "ReadAloud.h"
#include "StepSentences.h"
#include "Theme.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// "pagetext" prints at most this many pages, each cut to this many characters.
constexpr int corePicturesPageTextPages = 60;
constexpr int corePicturesPageTextLength = 34;

// One "annot:" line per comment of every page of the tab's document (the
// engine lists no links, pop-ups or widgets), then "annots: <count>".
void corePicturesPrintAnnots(const DocumentTab* tab)
{
    int count = 0;
    const int pages = int(tab->doc.pageSizes.size());
    // Pages count from 0 for the engine and from 1 in the printed line, so page 0 appears as "p1".
    for (int page = 0; page < pages; ++page) {
        const QList<AnnotInfo> annots = tab->engine->annotations(tab->doc.docId, page);
        for (const AnnotInfo& annot : annots) {
            // The cut comes first, so at most 40 characters are printed. Each line break then
            // becomes one '|', which keeps the comment's text on a single output line.
            const QString text = annot.contents.left(40).replace(QLatin1Char('\n'), QLatin1Char('|'));
            const QRectF& r = annot.rect;
            char rect[160];
            // The rectangle goes out as x, y, width and height, not as two corners, each rounded
            // to a whole number.
            std::snprintf(rect, sizeof rect, "%.0f,%.0f,%.0f,%.0f", r.x(), r.y(), r.width(), r.height());
            MainWindow::printTestLine(
                QByteArray("annot: p") + QByteArray::number(page + 1) +
                " type=" + QByteArray::number(annot.subtype) + " subj=\"" + annot.subject.toLocal8Bit() +
                "\" ap=" + (annot.hasAppearance ? "1" : "0") + " author=\"" + annot.author.toLocal8Bit() +
                "\" text=\"" + text.toLocal8Bit() + "\" rect=" + rect);
            ++count;
        }
    }
    MainWindow::printTestLine("annots: " + QByteArray::number(count));
}

} // namespace

// Has the theme make every icon it lists and counts those that come back null. The line is printed
// before the outcome is decided, so a failing run shows its counts too; an empty list passes with
// 0 icons.
bool CoreTestSteps::coreIcons(const QString&)
{
    const QStringList names = Theme::iconNames();
    const auto failed =
        std::count_if(names.begin(), names.end(), [](const QString& name) { return Theme::icon(name).isNull(); });
    MainWindow::printTestLine(QStringLiteral("ICONS<<%1 icons, %2 failed>>").arg(names.size()).arg(failed).toUtf8());
    return failed == 0 ||
           window().failStep(QStringLiteral("%1 of the %2 icons couldn't be drawn.").arg(failed).arg(names.size()));
}

bool CoreTestSteps::coreShotNow(const QString& path)
{
    // Events still queued from earlier steps are handled first, so that the picture shows their
    // effect.
    QCoreApplication::processEvents();
    return window().grab().save(path) || window().failStep(StepSentences::picture(path));
}

bool CoreTestSteps::coreShotLoupe(const QString& path)
{
    MainWindow& w = window();
    // The pointer is tested before isVisible(), as there may be no loupe at all; a hidden one is
    // refused as well.
    if (!w.m_loupe || !w.m_loupe->isVisible()) {
        return w.failStep(QStringLiteral("The loupe isn't open."));
    }
    QCoreApplication::processEvents();
    return w.m_loupe->grab().save(path) || w.failStep(StepSentences::picture(path));
}

// Takes "path" or "path|tab". The split yields at least one part even for empty text, so
// parts.at(0) is valid, and value(1) is empty when no tab is named.
bool CoreTestSteps::coreProperties(const QString& fields)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    DocumentView* view = w.currentView();
    if (!view) {
        return w.failStep(StepSentences::noDocument());
    }
    const QStringList parts = fields.split(QLatin1Char('|'));
    // The unique_ptr deletes the dialog if the tab is refused below; later, release() hands it
    // over to grabAndClose().
    auto dialog = std::make_unique<DocPropertiesDialog>(w.m_engine, tab->doc, view->currentPage, &w);
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    // The first tab unless the step names another.
    const QString tabText = parts.value(1).trimmed();
    // Empty text leaves ok true and picks tab 0. "2" asks for showTab(2), while "abc" makes
    // toInt() clear ok, so the dialog isn't asked.
    bool ok = tabText.isEmpty();
    const int shownTab = ok ? 0 : tabText.toInt(&ok);
    if (!ok || !dialog->showTab(shownTab)) {
        return w.failStep(QStringLiteral("The document properties have no tab %1.").arg(tabText));
    }
    // With WA_DontShowOnScreen set, show() lays the dialog out without putting a window on the
    // screen.
    dialog->show();
    // The fonts come from the engine meanwhile.
    waitEvents(1500);
    return w.grabAndClose(dialog.release(), parts.at(0)) || w.failStep(StepSentences::picture(parts.at(0)));
}

// Takes "path" or "path|category" and blocks in a local event loop until the voices have been
// handed to the dialog.
bool CoreTestSteps::corePreferences(const QString& fields)
{
    MainWindow& w = window();
    const QStringList parts = fields.split(QLatin1Char('|'));
    auto* dialog = new PreferencesDialog(&w);
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    // The picture shows the voices: it waits for them (the question has its
    // limit).
    QEventLoop voicesCame;
    // The callback holds a reference to the local loop, which stays alive because exec() returns
    // only after quit(). The answer has to arrive once exec() is running: quit() does nothing on a
    // loop that hasn't started.
    w.m_readAloud->askVoiceNames(dialog, [dialog, &voicesCame](const QStringList& voices) {
        dialog->setVoices(voices);
        voicesCame.quit();
    });
    voicesCame.exec();
    // Without a category the dialog is pictured as it opened.
    if (!parts.value(1).isEmpty()) {
        dialog->showCategory(parts.at(1));
    }
    return w.grabAndClose(dialog, parts.at(0)) || w.failStep(StepSentences::picture(parts.at(0)));
}

// The whole text is the path here; unlike the steps with fields, it isn't split at '|'.
bool CoreTestSteps::coreAbout(const QString& path)
{
    MainWindow& w = window();
    auto* dialog = new AboutDialog(&w);
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    return w.grabAndClose(dialog, path) || w.failStep(StepSentences::picture(path));
}

bool CoreTestSteps::coreLegal(const QString& fields)
{
    MainWindow& w = window();
    const QStringList parts = fields.split(QLatin1Char('|'));
    // Only the exact text "first" after the '|' passes true; a missing field, other text or added
    // blanks pass false.
    auto* dialog = new LegalDialog(parts.value(1) == QLatin1String("first"), 0, &w);
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    return w.grabAndClose(dialog, parts.at(0)) || w.failStep(StepSentences::picture(parts.at(0)));
}

// A document without comments still passes and prints "annots: 0"; only a missing document fails
// the step.
bool CoreTestSteps::coreAnnots(const QString&)
{
    const DocumentTab* tab = window().currentTab();
    if (!tab) {
        return window().failStep(StepSentences::noDocument());
    }
    corePicturesPrintAnnots(tab);
    return true;
}

bool CoreTestSteps::corePageText(const QString&)
{
    DocumentView* view = window().currentView();
    if (!view) {
        return window().failStep(StepSentences::noDocument());
    }
    QStringList texts;
    // Only the excerpts are limited; the printed count is the document's own. With 75 pages the
    // line says 75 and holds 60 excerpts.
    const int shown = std::min(view->pageCount(), corePicturesPageTextPages);
    for (int page = 0; page < shown; ++page) {
        // Cut before trimming, so leading blanks use up part of the 34 characters and an excerpt
        // can come out shorter.
        texts.append(view->pageText(page).left(corePicturesPageTextLength).trimmed());
    }
    MainWindow::printTestLine(
        QStringLiteral("PAGES<<%1: %2>>").arg(view->pageCount()).arg(texts.join(QLatin1String(" | "))).toUtf8());
    return true;
}
