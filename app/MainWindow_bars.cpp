// MainWindow: one feature bar at a time, following the current tab, and the All tools list showing it.

#include "MainWindow.h"

#include "AllToolsPanel.h"
#include "DocumentTab.h"

#include <QEvent>
#include <QScopedValueRollback>
#include <QToolBar>

#include <functional>
#include <utility>

namespace {

// A feature bar, the function that shows and hides it, and the All tools
// entries that open it (the first is the one highlighted for it; the list
// ends at the first null). The functions are plain ones that call the
// window's member: most are members of one of its bases, which a pointer to
// a member of the window would reach by moving the window's address, and
// GCC's undefined-behaviour checker takes that for a call on no window.
struct FeatureBarRow
{
    const char* bar;
    void (*show)(MainWindow& window, bool on);
    const char* tools[6];
};

const FeatureBarRow featureBarRows[] = {
    {"CommentBar", [](MainWindow& w, bool on) { w.showCommentBar(on); }, {"comment", "stamp"}},
    {"FillSignBar", [](MainWindow& w, bool on) { w.showFillSignBar(on); }, {"fillsign"}},
    {"PrepareBar", [](MainWindow& w, bool on) { w.showPrepareBar(on); }, {"prepareform"}},
    {"SignBar", [](MainWindow& w, bool on) { w.showSignBar(on); }, {"sign"}},
    {"EditBar", [](MainWindow& w, bool on) { w.showEditBar(on); },
     {"edit", "editobjects", "crop", "headerfooter", "watermark", "bates"}},
    {"ProtectBar", [](MainWindow& w, bool on) { w.showProtectBar(on); }, {"protect"}},
    {"RedactBar", [](MainWindow& w, bool on) { w.showRedactBar(on); }, {"redact"}},
    {"MeasureBar", [](MainWindow& w, bool on) { w.showMeasureBar(on); }, {"measure"}},
};

const FeatureBarRow* featureBarRow(const QByteArray& bar)
{
    for (const FeatureBarRow& row : featureBarRows) {
        if (bar == row.bar) {
            return &row;
        }
    }
    return nullptr;
}

// Tells of a bar shown or hidden by any way (its show function, its Close,
// the tool bars' context menu), also while the window itself is not shown.
class FeatureBarWatch : public QObject
{
public:
    FeatureBarWatch(std::function<void()> changed, QObject* parent)
        : QObject(parent), m_changed(std::move(changed))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
            m_changed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

} // namespace

const char* MainWindow::shownFeatureBar() const
{
    for (const FeatureBarRow& row : featureBarRows) {
        if (const QToolBar* bar = featureBar(row.bar); bar && !bar->isHidden()) {
            return row.bar;
        }
    }
    return nullptr;
}

void MainWindow::closeOtherFeatureBars(const char* keep)
{
    for (const FeatureBarRow& row : featureBarRows) {
        if (keep && qstrcmp(row.bar, keep) == 0) {
            continue;
        }
        if (const QToolBar* bar = featureBar(row.bar); bar && !bar->isHidden()) {
            row.show(*this, false);
        }
    }
    if (DocumentTab* tab = currentTab(); tab && tab->isOrganizing()) {
        setOrganizeMode(false);
    }
}

void MainWindow::syncFeatureBars()
{
    DocumentTab* tab = currentTab();
    if (tab == m_barsTab) {
        return;
    }
    const char* shown = shownFeatureBar();
    if (DocumentTab* left = m_barsTab) {
        left->featureBar = shown ? QByteArray(shown) : QByteArray();
        left->featureTool = currentTool;
    }
    m_barsTab = tab;
    const QScopedValueRollback restoring(m_restoringBar, true);
    if (const FeatureBarRow* row = shown ? featureBarRow(shown) : nullptr) {
        row->show(*this, false);
    }
    if (const FeatureBarRow* row = tab ? featureBarRow(tab->featureBar) : nullptr) {
        row->show(*this, true);
    }
    if (tab && tab->featureTool >= 0) {
        setTool(DocumentView::Tool(tab->featureTool));
    }
}

void MainWindow::showActiveToolInPanel()
{
    auto* panel = qobject_cast<AllToolsPanel*>(m_allTools);
    if (!panel) {
        return;
    }
    QStringList tools;
    if (DocumentTab* tab = currentTab(); tab && tab->isOrganizing()) {
        tools.append(QStringLiteral("organize"));
    } else if (const FeatureBarRow* row = featureBarRow(shownFeatureBar())) {
        for (const char* tool : row->tools) {
            if (!tool) {
                break;
            }
            tools.append(QLatin1String(tool));
        }
    }
    panel->showActiveTool(tools);
}

void MainWindow::watchFeatureBars()
{
    // A child of the list it updates: both go together with the window's
    // central area, before the bars.
    auto* watch = new FeatureBarWatch([this] { showActiveToolInPanel(); }, m_allTools);
    for (const FeatureBarRow& row : featureBarRows) {
        if (QToolBar* bar = featureBar(row.bar)) {
            bar->installEventFilter(watch);
        }
    }
}
