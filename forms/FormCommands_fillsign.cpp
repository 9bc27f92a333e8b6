// FormCommands: the Fill & Sign actions and bar, its text size box and the field highlighting.
#include "FormCommands.h"

#include "DocumentView.h"
#include "FillSign.h"
#include "FormOverlay.h"
#include "MainWindow.h"
#include "Prefs.h"
#include "Theme.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QToolBar>

// Sets up the commands and the tool bar for filling in a form, and keeps the bar, its toggle
// action and the current tool in step. The actions have to be made before the bar, which looks
// them up by id and leaves out those it does not find. The toggle action and the bar's Close
// button both go through showFillSignBar, which picks a fitting tool on opening and drops a Fill &
// Sign tool on closing. The highlighting and the text size are kept in the preferences; the size
// box is set from there again whenever the bar opens.
void FormCommands::registerFormActions()
{
    MainWindow* w = &window();
    // The bar's own hidden state decides what a click does, not the action's check mark, and a bar
    // not built yet counts as hidden. The doubled ampersand shows as a single one, since one alone
    // would mark a shortcut letter.
    QAction* bar = w->addToolAction(QStringLiteral("fillsign.toolbar"), QStringLiteral("Fill && Sign"),
                                    [this] { showFillSignBar(!fillSignBar || fillSignBar->isHidden()); });
    bar->setCheckable(true);

    const bool highlight = Prefs::value(Prefs::forms::highlightFields).toBool();
    FormOverlay::setHighlightFields(highlight);
    QAction* fields =
        w->makeAction(QStringLiteral("forms.highlight"), QStringLiteral("Highlight fields"), {});
    fields->setToolTip(QStringLiteral("Show where the form's fields are"));
    fields->setCheckable(true);
    // The stored state is set before toggled is connected, so starting up does not write the
    // preference back.
    fields->setChecked(highlight);
    QObject::connect(fields, &QAction::toggled, w, [w](bool on) {
        Prefs::setValue(Prefs::forms::highlightFields, on);
        FormOverlay::setHighlightFields(on);
        // The highlight setting is shared by the views, so all of them are repainted, not just the
        // current one.
        for (DocumentView* view : w->allViews()) {
            view->viewport()->update();
        }
    });

    QAction* clear = w->addToolAction(QStringLiteral("forms.clear"), QStringLiteral("Clear form"),
                                      [this] { clearForm(); });
    clear->setToolTip(QStringLiteral("Put every field back to its starting value"));
    QAction* flatten = w->addToolAction(QStringLiteral("forms.flatten"), QStringLiteral("Flatten form\u2026"),
                                        [this] { flattenForm(); });
    flatten->setToolTip(QStringLiteral("Make the filled-in fields part of the pages"));
}

void FormCommands::buildFillSignBar()
{
    MainWindow& w = window();
    fillSignBar = new QToolBar(QStringLiteral("Fill & Sign"), &w);
    fillSignBar->setObjectName(QStringLiteral("FillSignBar"));
    fillSignBar->setMovable(false);
    fillSignBar->setIconSize(QSize(20, 20));

    auto* title = new QLabel(QStringLiteral("<b>Fill &amp; Sign</b>"));
    title->setContentsMargins(8, 0, 10, 0);
    fillSignBar->addWidget(title);

    const auto addIds = [&w, this](std::initializer_list<const char*> ids) {
        for (const char* id : ids) {
            if (QAction* a = w.action(QLatin1String(id))) {
                fillSignBar->addAction(a);
            }
        }
    };
    addIds({"tool.select", "tool.hand"});
    fillSignBar->addSeparator();
    addIds({"fill.text", "fill.check", "fill.cross", "fill.dot", "fill.circle", "fill.line", "fill.date",
            "fill.signature", "fill.initials"});
    fillSignBar->addSeparator();

    fillTextSizeBox = new QComboBox;
    fillTextSizeBox->setObjectName(QStringLiteral("FillTextSize"));
    fillTextSizeBox->setToolTip(QStringLiteral("Size of Fill & Sign text and marks"));
    for (int size : FillSign::textSizes()) {
        // The bare number goes along as item data, so the handler below stores 12 without having
        // to parse "12 pt".
        fillTextSizeBox->addItem(QStringLiteral("%1 pt").arg(size), size);
    }
    syncFillTextSize();
    // Only the user's choice is stored: showing the stored size writes nothing.
    QObject::connect(fillTextSizeBox, &QComboBox::activated, &w, [this](int index) {
        Prefs::setValue(Prefs::forms::fillTextSize, fillTextSizeBox->itemData(index).toInt());
    });
    fillSignBar->addWidget(fillTextSizeBox);
    fillSignBar->addSeparator();
    addIds({"forms.highlight", "forms.clear", "forms.flatten"});

    auto* spacer = new QWidget;
    // The empty expanding widget takes up the free width and so pushes Close to the far end of the
    // bar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    fillSignBar->addWidget(spacer);

    QAction* close = fillSignBar->addAction(Theme::icon(QStringLiteral("close")), QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("FillSignClose"));
    close->setToolTip(QStringLiteral("Close Fill & Sign"));
    QObject::connect(close, &QAction::triggered, &w, [this] { showFillSignBar(false); });

    // On the row of the Comment bar: only one of the two shows at a time.
    w.addToolBar(Qt::TopToolBarArea, fillSignBar);
    fillSignBar->hide();
}

// Does nothing until the bar is built. A stored size that is not offered shows as the first entry,
// while the preference keeps its value.
void FormCommands::syncFillTextSize()
{
    if (fillTextSizeBox) {
        fillTextSizeBox->setCurrentIndex(
            FillSign::textSizeIndex(Prefs::value(Prefs::forms::fillTextSize).toDouble()));
    }
}

// A range test: it holds as long as the Fill & Sign tools are numbered without a gap from fillText
// to fillDate.
bool FormCommands::isFillSignTool(int tool)
{
    return tool >= DocumentView::fillText && tool <= DocumentView::fillDate;
}

void FormCommands::showFillSignBar(bool on)
{
    MainWindow& w = window();
    if (on) {
        w.closeOtherFeatureBars("FillSignBar");
        // The stored size can change while the bar is hidden, so the box is brought up to date
        // before it is seen.
        syncFillTextSize();
    }
    if (fillSignBar) {
        fillSignBar->setVisible(on);
    }
    if (QAction* toggle = w.action(QStringLiteral("fillsign.toolbar"))) {
        // Set here so that the check mark also follows the bar when it is closed with its Close
        // button.
        toggle->setChecked(on);
    }
    // A Fill & Sign tool that is already current stays when the bar opens. Otherwise a view with a
    // form gets select, to click into its fields, and one without gets the text tool. On closing,
    // a tool from elsewhere, such as the hand, is left alone.
    if (on && w.currentTab() && !isFillSignTool(w.currentTool)) {
        DocumentView* view = w.currentView();
        w.setTool(view && view->hasForm() ? DocumentView::select : DocumentView::fillText);
    } else if (!on && isFillSignTool(w.currentTool)) {
        w.setTool(DocumentView::select);
    }
}
