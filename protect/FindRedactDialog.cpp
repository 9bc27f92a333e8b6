/*
 * Collects search options from the window, runs the search in a BackgroundJob and shows what it
 * found as a tree of pages and hits. search() empties the old results and starts the job, whose
 * finished handler passes the outcome to showHits(). From then on m_hits stays fixed and each row
 * carries its place in it, while m_unticked holds the places whose ticks were removed. Both ways
 * of ticking, by row and by button, must keep m_unticked in step with the rows, since the Mark
 * button is judged by it alone, whereas checkedHits() and terms() read the rows.
 */
#include "FindRedactDialog.h"

#include "FindRedactHitRow.h"
#include "PdfEngine.h"
#include "TextBoxTabs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <any>

namespace {

// What a search beside the window hands back.
struct FindRedactOutcome
{
    // The job hands this over inside a std::any, so the type must stay copyable.
    QList<Redactor::Hit> hits;
    // Fewer than the dialog's page count means that the search was stopped; showHits() words its
    // status by that.
    int pagesDone = 0;
};

void findRedactAppendNew(QStringList& list, const QString& text)
{
    // The comparison is exact, so "Smith" and "SMITH" are both kept. Order of first appearance is
    // kept as well.
    if (!text.isEmpty() && !list.contains(text)) {
        list.append(text);
    }
}

} // namespace

FindRedactDialog::FindRedactDialog(PdfEngine* engine, int docId, int pageCount, QWidget* parent)
    : QDialog(parent), m_engine(engine), m_docId(docId), m_pageCount(pageCount)
{
    setWindowTitle(QStringLiteral("Find Text & Redact"));
    resize(640, 560);
    auto* layout = new QVBoxLayout(this);

    auto* form = new QFormLayout;
    m_mode = new QComboBox;
    m_mode->setObjectName(QStringLiteral("mode"));
    m_mode->addItems({QStringLiteral("Single word or phrase"), QStringLiteral("Multiple words or phrases"),
                      QStringLiteral("Patterns")});
    form->addRow(QStringLiteral("Find:"), m_mode);
    m_phrase = new QLineEdit;
    m_phrase->setObjectName(QStringLiteral("phrase"));
    form->addRow(QStringLiteral("Word or phrase:"), m_phrase);
    m_phrases = new QPlainTextEdit;
    m_phrases->setObjectName(QStringLiteral("phrases"));
    m_phrases->setPlaceholderText(QStringLiteral("One word or phrase per line"));
    m_phrases->setMaximumHeight(90);
    TextBoxTabs::install(m_phrases);
    form->addRow(QStringLiteral("Words and phrases:"), m_phrases);
    auto* patternColumn = new QVBoxLayout;
    patternColumn->setContentsMargins(0, 0, 0, 0);
    // A box's place in m_patterns is its category number: search() passes that place on as the
    // pattern to look for, so the boxes must be appended in the order of Redactor's categories.
    for (int category = 0; category < 5; ++category) {
        auto* box = new QCheckBox(Redactor::patternName(category));
        box->setObjectName(QStringLiteral("pattern%1").arg(category));
        patternColumn->addWidget(box);
        m_patterns.append(box);
    }
    form->addRow(QStringLiteral("Patterns:"), patternColumn);
    m_matchCase = new QCheckBox(QStringLiteral("Match case"));
    m_matchCase->setObjectName(QStringLiteral("matchCase"));
    m_wholeWords = new QCheckBox(QStringLiteral("Whole words only"));
    m_wholeWords->setObjectName(QStringLiteral("wholeWords"));
    auto* optionRow = new QHBoxLayout;
    optionRow->addWidget(m_matchCase);
    optionRow->addWidget(m_wholeWords);
    optionRow->addStretch();
    form->addRow(QString(), optionRow);
    layout->addLayout(form);

    m_searchButton = new QPushButton(QStringLiteral("Search"));
    m_searchButton->setObjectName(QStringLiteral("search"));
    layout->addWidget(m_searchButton, 0, Qt::AlignLeft);

    m_results = new QTreeWidget;
    m_results->setObjectName(QStringLiteral("results"));
    m_results->setHeaderLabels({QStringLiteral("Found"), QStringLiteral("In context")});
    m_results->setUniformRowHeights(true);
    layout->addWidget(m_results, 1);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);

    auto* buttonRow = new QHBoxLayout;
    auto* checkAll = new QPushButton(QStringLiteral("Check all"));
    checkAll->setObjectName(QStringLiteral("checkAll"));
    auto* uncheckAll = new QPushButton(QStringLiteral("Uncheck all"));
    uncheckAll->setObjectName(QStringLiteral("uncheckAll"));
    m_mark = new QPushButton(QStringLiteral("Mark checked results for redaction"));
    m_mark->setObjectName(QStringLiteral("mark"));
    // Stays off until showHits() has listed at least one hit.
    m_mark->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    buttonRow->addWidget(checkAll);
    buttonRow->addWidget(uncheckAll);
    buttonRow->addStretch();
    buttonRow->addWidget(m_mark);
    buttonRow->addWidget(cancel);
    // Adding the row to the dialog's layout makes its buttons children of the dialog. The loop
    // below finds them through findChildren(), so it has to come after this.
    layout->addLayout(buttonRow);

    // Enter in the phrase starts a search (below); no button of the dialog
    // is pressed by Enter as well, or the search button, which reads Stop
    // once a search runs, would stop the search Enter has just started.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // The phrase is what the user types first.
    m_phrase->setFocus();
    connect(m_mode, &QComboBox::currentIndexChanged, this, &FindRedactDialog::updateMode);
    connect(m_searchButton, &QPushButton::clicked, this, &FindRedactDialog::search);
    // Enter starts a search; only the button stops one.
    connect(m_phrase, &QLineEdit::returnPressed, this, [this] {
        if (!m_job) {
            search();
        }
    });
    connect(checkAll, &QPushButton::clicked, this, [this] { setAllChecked(true); });
    connect(uncheckAll, &QPushButton::clicked, this, [this] { setAllChecked(false); });
    connect(m_results, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row) { hitTicked(row); });
    // Accepting only closes the dialog; the rows and m_hits stay as they are, so checkedHits() and
    // terms() can still be read afterwards.
    connect(m_mark, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The combo box took its first entry before the signal was connected, so the controls are
    // matched to that mode by hand once.
    updateMode();
}

void FindRedactDialog::updateMode()
{
    const int mode = m_mode->currentIndex();
    m_phrase->setEnabled(mode == 0);
    m_phrases->setEnabled(mode == 1);
    for (QCheckBox* box : std::as_const(m_patterns)) {
        box->setEnabled(mode == 2);
    }
    m_matchCase->setEnabled(mode != 2);
    m_wholeWords->setEnabled(mode != 2);
}

void FindRedactDialog::search()
{
    // The job is only asked to stop here. m_job stays set until its finished handler runs, which
    // lists the hits found so far and turns the button back into Search.
    if (m_job) {
        m_job->stop();
        return;
    }
    Redactor::FindOptions options;
    const int mode = m_mode->currentIndex();
    if (mode == 0) {
        // A field with nothing but blanks adds no phrase at all.
        findRedactAppendNew(options.phrases, m_phrase->text().trimmed());
    } else if (mode == 1) {
        // SkipEmptyParts drops empty lines, but a line of blanks passes through; it is left out of
        // m_searched further down.
        options.phrases = m_phrases->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    } else {
        for (int category = 0; category < m_patterns.size(); ++category) {
            if (m_patterns.at(category)->isChecked()) {
                options.patterns.append(category);
            }
        }
    }
    options.matchCase = m_matchCase->isChecked();
    options.wholeWords = m_wholeWords->isChecked();
    m_hits.clear();
    // The places in m_unticked refer to the old m_hits, so the two are emptied together; a
    // leftover place would count against the next search's hits.
    m_unticked.clear();
    m_results->clear();
    m_mark->setEnabled(false);
    // Checked before a job exists, so a refused search leaves the button at Search and
    // isSearching() false.
    if (const QString refusal = Redactor::phrasesRefusal(options); !refusal.isEmpty()) {
        m_status->setText(refusal);
        emit searchEnded();
        return;
    }

    // The words kept for applying are the phrases as the search reads them:
    // trimmed, blank ones left out (a blank word would match every blank).
    m_searched.clear();
    // In pattern mode there are no phrases, so m_searched ends up empty and terms() consists of
    // the checked hits' texts alone.
    for (const QString& phrase : std::as_const(options.phrases)) {
        findRedactAppendNew(m_searched, phrase.trimmed());
    }
    m_status->setText(QStringLiteral("Searching…"));
    m_searchButton->setText(QStringLiteral("Stop"));
    // The job works on copies of these and of options, so its function never reads the dialog's
    // members or widgets while the user goes on using the window.
    PdfEngine* engine = m_engine;
    const int docId = m_docId;
    const int pageCount = m_pageCount;
    m_job = new BackgroundJob(
        [engine, docId, pageCount, options](const std::atomic<bool>& stop, const BackgroundJob::Progress& progress) {
            FindRedactOutcome outcome;
            outcome.hits = findInPages(engine, docId, pageCount, options, stop, progress, &outcome.pagesDone);
            return std::any(outcome);
        },
        this);
    connect(m_job, &BackgroundJob::progress, this, [this](int done, int total) {
        m_status->setText(QStringLiteral("Searching: page %1 of %2…").arg(done).arg(total));
    });
    connect(m_job, &BackgroundJob::finished, this, [this] {
        // m_job is cleared first, so that a listener of searchEnded sees isSearching() false and
        // can start the next search at once.
        BackgroundJob* job = m_job;
        m_job = nullptr;
        m_searchButton->setText(QStringLiteral("Search"));
        // The pointer form of any_cast gives null instead of throwing when the job left no
        // FindRedactOutcome behind.
        if (const auto* outcome = std::any_cast<FindRedactOutcome>(&job->outcome())) {
            showHits(outcome->hits, outcome->pagesDone);
        } else {
            // The work failed (and logged why).
            m_status->setText(QStringLiteral("The pages' text couldn't be read."));
        }
        // The job is still emitting finished here, so it is deleted later, from the event loop.
        // The outcome pointer refers into the job and is used up before that.
        job->deleteLater();
        emit searchEnded();
    });
    m_job->start();
}

QList<Redactor::Hit> FindRedactDialog::findInPages(PdfEngine* engine, int docId, int pageCount,
                                                   const Redactor::FindOptions& options,
                                                   const std::atomic<bool>& stop,
                                                   const BackgroundJob::Progress& progress, int* pagesDone)
{
    // The engine hands the pages' text over as it comes (made beside it on a
    // long document); the patterns run here meanwhile.
    QList<Redactor::Hit> hits;
    *pagesDone = engine->readPageTexts(docId, 0, pageCount, stop, [&](int page, PageTextPtr text) {
        // A page whose text is null yields no hits but still counts in the progress.
        if (text) {
            hits.append(Redactor::findMatches(*text, page, options));
        }
        if (progress) {
            // Pages are numbered from 0, while the progress counts those done: page 0 of 12
            // reports 1 of 12.
            progress(page + 1, pageCount);
        }
        return true;
    });
    return hits;
}

// Relies on the hits being in page order, because a new page row begins whenever the page number
// changes. Hits on pages 0, 0 and 3 give "Page 1 (2)" and "Page 4 (1)"; pages without hits get no
// row.
void FindRedactDialog::showHits(const QList<Redactor::Hit>& hits, int pagesDone)
{
    // Made outside the tree and added in one go: the tree then takes them in
    // once instead of announcing each hit and each page's count.
    QList<QTreeWidgetItem*> pageRows;
    QTreeWidgetItem* pageRow = nullptr;
    int rowPage = -1;
    // The count is known only when the page's last hit has been added, so the title is written
    // when the next page begins, and once more after the loop for the last page. Before the first
    // hit there is no row and nothing happens.
    const auto closePage = [&pageRow, &rowPage] {
        if (pageRow) {
            pageRow->setText(0, QStringLiteral("Page %1 (%2)").arg(rowPage + 1).arg(pageRow->childCount()));
        }
    };
    // A new search emptied the list; each row holds its hit's place in it.
    m_hits = hits;
    for (qsizetype at = 0; at < hits.size(); ++at) {
        const Redactor::Hit& hit = hits.at(at);
        if (!pageRow || hit.page != rowPage) {
            closePage();
            pageRow = new QTreeWidgetItem;
            pageRows.append(pageRow);
            rowPage = hit.page;
        }
        // The row adds itself to pageRow, which then owns it.
        new FindRedactHitRow(pageRow, {hit.text, hit.context, hit.label, int(at)});
    }
    closePage();
    m_results->addTopLevelItems(pageRows);
    // Every page row is open, each opened while the tree's layout waits: it
    // lays them out once. Its hits have nothing to open.
    const QAbstractItemModel* model = m_results->model();
    for (int p = 0; p < pageRows.size(); ++p) {
        m_results->expand(model->index(p, 0));
    }
    m_results->resizeColumnToContents(0);
    if (pagesDone < m_pageCount) {
        m_status->setText(QStringLiteral("Stopped after page %1 of %2: %3 found")
                              .arg(pagesDone)
                              .arg(m_pageCount)
                              .arg(m_hits.size()));
    } else {
        m_status->setText(QStringLiteral("%1 found").arg(m_hits.size()));
    }
    // The rows start ticked and search() has emptied m_unticked, so this enables marking exactly
    // when there are hits.
    updateMarkButton();
}

void FindRedactDialog::hitTicked(const QTreeWidgetItem* row)
{
    // Page rows change their text only before they join the tree.
    if (!row->parent()) {
        return;
    }
    const int hit = row->data(0, FindRedactHitRow::HitRole).toInt();
    if (row->checkState(0) == Qt::Checked) {
        // Adding or removing a place twice changes nothing, so it does no harm to hear again of a
        // row that setAllChecked() has already recorded.
        m_unticked.remove(hit);
    } else {
        m_unticked.insert(hit);
    }
    updateMarkButton();
}

// Compares two counts instead of walking the rows: with three hits and two unticked, 2 < 3 enables
// the button; with the third unticked too, or with no hits at all, it is off. This holds because
// m_unticked contains only places in m_hits.
void FindRedactDialog::updateMarkButton()
{
    // Marking nothing would only close the dialog, and the list with it.
    m_mark->setEnabled(m_unticked.size() < m_hits.size());
}

void FindRedactDialog::setAllChecked(bool checked)
{
    // The hits are ticked quietly and the tree told once a page: told of
    // each, it would work out where each row stands, a hundred thousand
    // times on a long document.
    const Qt::CheckState check = checked ? Qt::Checked : Qt::Unchecked;
    QAbstractItemModel* model = m_results->model();
    for (int p = 0; p < m_results->topLevelItemCount(); ++p) {
        QTreeWidgetItem* pageRow = m_results->topLevelItem(p);
        bool changed = false;
        for (int h = 0; h < pageRow->childCount(); ++h) {
            // The cast holds because showHits() puts nothing but FindRedactHitRow under a page
            // row.
            auto* row = static_cast<FindRedactHitRow*>(pageRow->child(h));
            if (row->tickQuietly(check)) {
                changed = true;
                // m_unticked is updated here, row by row, since the single signal per page doesn't
                // make hitTicked() run for each hit.
                const int hit = row->data(0, FindRedactHitRow::HitRole).toInt();
                if (checked) {
                    m_unticked.remove(hit);
                } else {
                    m_unticked.insert(hit);
                }
            }
        }
        if (changed) {
            const QModelIndex page = model->index(p, 0);
            // The range runs from the page's first hit to its last in the tick column, including
            // rows that already had the wanted state. At least one row changed, so the page has
            // children and both indexes are valid.
            emit model->dataChanged(model->index(0, 0, page), model->index(pageRow->childCount() - 1, 0, page),
                                    {Qt::CheckStateRole});
        }
    }
    updateMarkButton();
}

QList<Redactor::Hit> FindRedactDialog::checkedHits() const
{
    QList<Redactor::Hit> hits;
    for (int p = 0; p < m_results->topLevelItemCount(); ++p) {
        const QTreeWidgetItem* pageRow = m_results->topLevelItem(p);
        for (int h = 0; h < pageRow->childCount(); ++h) {
            const QTreeWidgetItem* row = pageRow->child(h);
            // Read through the row's own data(), so quiet ticks count too.
            if (row->checkState(0) == Qt::Checked) {
                hits.append(m_hits.value(row->data(0, FindRedactHitRow::HitRole).toInt()));
            }
        }
    }
    return hits;
}

QStringList FindRedactDialog::terms() const
{
    // With case ignored, a search for "smith" that hit "Smith" gives both spellings: the phrase
    // first, then the text as it stands on the page.
    QStringList terms = m_searched;
    for (const Redactor::Hit& hit : checkedHits()) {
        findRedactAppendNew(terms, hit.text);
    }
    return terms;
}
