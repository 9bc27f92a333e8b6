// CommentSummary: the options dialog.

#include "CommentSummaryDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Fills a modal dialog from the caller's options, runs it, and copies the choices back only once
// it is accepted. The dialog lives on the stack and owns its widgets, so every choice has to be
// read before the function returns.
bool CommentSummary::askOptions(QWidget* parent, Options* options)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("summaryOptions"));
    dialog.setWindowTitle(QStringLiteral("Summarize comments"));
    auto* layout = new QVBoxLayout(&dialog);

    // Children of one dialog, so exactly one of them is checked.
    auto* connector = new QRadioButton(
        QStringLiteral("Document and comments with connector lines on single pages"), &dialog);
    auto* separate =
        new QRadioButton(QStringLiteral("Document and comments on separate pages, with numbers"), &dialog);
    auto* only = new QRadioButton(QStringLiteral("Comments only"), &dialog);
    connector->setObjectName(QStringLiteral("summaryConnector"));
    separate->setObjectName(QStringLiteral("summarySeparate"));
    only->setObjectName(QStringLiteral("summaryCommentsOnly"));
    connector->setChecked(options->layout == ConnectorLines);
    separate->setChecked(options->layout == SeparatePages);
    only->setChecked(options->layout == CommentsOnly);
    layout->addWidget(connector);
    layout->addWidget(separate);
    layout->addWidget(only);

    // Has no parent until addLayout() below hands it to the dialog's layout.
    auto* form = new QFormLayout;
    auto* sort = new QComboBox(&dialog);
    sort->setObjectName(QStringLiteral("summarySort"));
    // The entries must stay in the order of SortBy, since the index is used as its value both
    // ways: "Date" is index 2, which is ByDate.
    sort->addItems(
        {QStringLiteral("Page"), QStringLiteral("Author"), QStringLiteral("Date"), QStringLiteral("Type")});
    sort->setCurrentIndex(options->sort);
    auto* include = new QComboBox(&dialog);
    include->setObjectName(QStringLiteral("summaryInclude"));
    include->addItems({QStringLiteral("Only pages with comments"), QStringLiteral("All pages")});
    include->setCurrentIndex(options->allPages ? 1 : 0);
    form->addRow(QStringLiteral("Sort comments by:"), sort);
    form->addRow(QStringLiteral("Include:"), include);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // Only the text changes; the button keeps its accept role, so accepted() still fires.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Create summary"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Blocks here in its own event loop until the dialog closes.
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    options->layout = connector->isChecked()  ? ConnectorLines
                      : separate->isChecked() ? SeparatePages
                                              : CommentsOnly;
    options->sort = sort->currentIndex();
    // Stored for every layout, though the writer ignores it for CommentsOnly, which lists just the
    // pages that have threads.
    options->allPages = include->currentIndex() == 1;
    return true;
}
