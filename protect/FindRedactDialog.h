#pragma once

#include "BackgroundJob.h"
#include "security/RedactorFind.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QStringList>

class PdfEngine;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Find Text & Redact": searches every page of one document for a word or
// phrase, a list of them, or the personal-data patterns, lists the hits page
// by page with a check box each, and hands the checked ones back. The search
// runs beside the window, page after page, with its progress in the status
// line; the Search button stops it meanwhile.
class FindRedactDialog : public QDialog
{
    Q_OBJECT

public:
    FindRedactDialog(PdfEngine* engine, int docId, int pageCount, QWidget* parent = nullptr);

    // Enables the controls of the chosen mode: the phrase field, the list of
    // phrases or the pattern boxes; the case and whole-word options belong to
    // the first two.
    void updateMode();
    // Starts a search of every page with the current mode and options;
    // searchEnded follows once the hits are listed ("%1 found" tells how
    // many). A phrase refused is said at once, and searchEnded follows too.
    // While a search runs, this stops it instead.
    void search();
    // Whether a search is running.
    bool isSearching() const { return m_job != nullptr; }
    // The hits of options in pages 0 to pageCount - 1 of docId, in page
    // order; it ends early once stop is set (*pagesDone tells how far it
    // came). Any thread but the engine's.
    static QList<Redactor::Hit> findInPages(PdfEngine* engine, int docId, int pageCount,
                                            const Redactor::FindOptions& options, const std::atomic<bool>& stop,
                                            const BackgroundJob::Progress& progress, int* pagesDone);
    // Checks or unchecks every hit row.
    void setAllChecked(bool checked);
    // The hits whose rows are checked, in the order of the list.
    QList<Redactor::Hit> checkedHits() const;
    // The words the words and phrases searched for, and the distinct texts
    // that the hits left checked matched: what applying the marks must also
    // take out of the metadata and bookmarks. A hit left unchecked is not
    // redacted, so its text is not taken out elsewhere either, unless it is
    // one of the phrases itself.
    QStringList terms() const;

signals:
    // A search ended, by its last page, a stop or a refusal.
    void searchEnded();

private:
    // Lists hits (in page order) and says how many, or how far a stopped
    // search came.
    void showHits(const QList<Redactor::Hit>& hits, int pagesDone);
    // A hit row's tick changed (by the user or the buttons): the hits left
    // unticked follow it, and marking is offered while any hit is ticked.
    void hitTicked(const QTreeWidgetItem* row);
    void updateMarkButton();

    PdfEngine* m_engine;
    int m_docId;
    int m_pageCount;
    QComboBox* m_mode = nullptr;
    QLineEdit* m_phrase = nullptr;
    QPlainTextEdit* m_phrases = nullptr;
    QList<QCheckBox*> m_patterns;
    QCheckBox* m_matchCase = nullptr;
    QCheckBox* m_wholeWords = nullptr;
    QTreeWidget* m_results = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_mark = nullptr;
    QPushButton* m_searchButton = nullptr;
    // The running search, or null.
    BackgroundJob* m_job = nullptr;
    // The hits of the last search, in the order found.
    QList<Redactor::Hit> m_hits;
    // The phrases of the last search.
    QStringList m_searched;
    // The places in m_hits of the hits whose rows are unticked: whether
    // anything is ticked is known without a walk over every row.
    QSet<int> m_unticked;
};
