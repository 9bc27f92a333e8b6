// ProtectCommands: the window accessor and the area's scripted steps.
#include "ProtectCommands.h"

#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"

#include <cstdio>

namespace {

// The page's annotations as ANNOT lines.
void protectListAnnots(DocumentTab* tab, int page)
{
    const QList<AnnotInfo> annots = tab->engine->annotations(tab->doc.docId, page);
    // printf's rounding, as the readers of these lines expect (0.25 gives 0.2).
    const auto n = [](double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", value);
        return QString::fromLatin1(text);
    };
    for (const AnnotInfo& annot : annots) {
        // One arg call: texts from the document may hold "%1" themselves.
        MainWindow::printTestLine(QStringLiteral("ANNOT<<%1|%2|%3,%4,%5,%6|%7>>")
                                      .arg(annot.name, QString::number(annot.subtype), n(annot.rect.left()),
                                           n(annot.rect.top()), n(annot.rect.width()), n(annot.rect.height()),
                                           annot.contents.left(60))
                                      .toUtf8());
    }
}

} // namespace

MainWindow& ProtectCommands::window()
{
    return static_cast<MainWindow&>(*this);
}

PdfEngine& ProtectCommands::engine()
{
    return *window().m_engine;
}

bool ProtectCommands::runMeasureTestStep(const QString& step, bool* handled)
{
    *handled = true;
    DocumentTab* tab = window().currentTab();
    const QLatin1String compare("compare:");
    if (step.startsWith(compare)) {
        const QStringList fields = step.mid(compare.size()).split(QLatin1Char('|'), Qt::KeepEmptyParts);
        const auto side = [&fields, tab](int index, int* docId, QString* path) {
            const QString field = fields.value(index);
            if (field == QLatin1String("@tab")) {
                *docId = tab ? tab->doc.docId : 0;
            } else {
                *path = field;
            }
        };
        int oldId = 0;
        int newId = 0;
        QString oldPath;
        QString newPath;
        side(0, &oldId, &oldPath);
        side(1, &newId, &newPath);
        const bool graphics = fields.size() < 3 || fields.at(2) == QLatin1String("1");
        runComparison(oldId, oldPath, newId, newPath, graphics);
        return true;
    }
    const QLatin1String annotList("annotlist:");
    if (tab && step.startsWith(annotList)) {
        protectListAnnots(tab, step.mid(annotList.size()).trimmed().toInt());
        return true;
    }
    *handled = false;
    return false;
}
