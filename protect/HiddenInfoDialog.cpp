/*
 * Lets the user pick which kinds of hidden information to remove, and reports which kinds a survey
 * still names. One table drives all of it: a row holds a kind's label, the opening words that tie
 * survey lines to it, and the switch it sets. The constructor sorts the survey into one check box
 * per row, and options() walks boxes and rows together by index to fill the switches. Row order
 * therefore links the two, and the opening words must match the survey's wording exactly.
 */
#include "HiddenInfoDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

// One box: its label, the starts of the survey lines of its kind, and its
// switch.
struct HiddenInfoItem
{
    const char* label;
    // Compared with a case-sensitive startsWith, so rewording the survey's line without changing
    // this makes its box say "none found".
    const char* prefix;
    const char* otherPrefix; // null for none
    // A pointer to member lets a single loop in options() set a different switch for each row.
    bool Redactor::SanitizeOptions::*option;
};

// No opening words here begin another row's, so a survey line lands in at most one box: "Hidden or
// cropped-away text" matches neither "Hidden layers" nor "Cropped-away". Keep that true when
// adding a row.
constexpr HiddenInfoItem hiddenInfoItems[] = {
    {"Metadata", "Metadata", nullptr, &Redactor::SanitizeOptions::metadata},
    {"Attached files", "Attached files", nullptr, &Redactor::SanitizeOptions::attachments},
    {"Bookmarks", "Bookmarks", nullptr, &Redactor::SanitizeOptions::bookmarks},
    {"Comments and markup", "Comments", nullptr, &Redactor::SanitizeOptions::comments},
    {"Form fields (flattened)", "Form fields", nullptr, &Redactor::SanitizeOptions::fields},
    {"Hidden text (also text added by text recognition)", "Hidden or cropped-away text", nullptr,
     &Redactor::SanitizeOptions::hiddenText},
    {"Hidden layers", "Hidden layers", "Content on hidden layers", &Redactor::SanitizeOptions::layers},
    {"Links, actions and JavaScript", "Links, actions", nullptr, &Redactor::SanitizeOptions::links},
    {"Deleted or cropped content, earlier versions", "Cropped-away", "Earlier versions",
     &Redactor::SanitizeOptions::deleted},
    {"Page thumbnails and private application data", "Page thumbnails", "Private application data",
     &Redactor::SanitizeOptions::thumbs},
};

// The survey's lines for the item: its own first, each without the words
// its box already says ("Metadata: document information..." shows as
// "document information..." after "Metadata: "; a line of only those words
// shows nothing more), then the other kind's. *found tells whether any was.
QStringList hiddenInfoLinesOf(const HiddenInfoItem& item, const QStringList& survey, bool* found)
{
    const QLatin1String prefix(item.prefix);
    // True for rows such as "Metadata", false for "Comments and markup", whose prefix is just
    // "Comments"; those rows show their lines whole.
    const bool said = QLatin1String(item.label) == prefix;
    QStringList own;
    QStringList other;
    *found = false;
    for (const QString& line : survey) {
        if (line.startsWith(prefix)) {
            *found = true;
            QString detail = line;
            if (said && (line.size() == prefix.size() || line.mid(prefix.size()).startsWith(QLatin1String(": ")))) {
                // The 2 skips ": ", so "Metadata: author" gives "author". For a bare "Metadata"
                // the position 10 lies past its 8 characters and mid() returns an empty string,
                // which is then dropped while *found stays true.
                detail = line.mid(prefix.size() + 2);
            }
            if (!detail.isEmpty()) {
                own.append(detail);
            }
        } else if (item.otherPrefix && line.startsWith(QLatin1String(item.otherPrefix))) {
            *found = true;
            other.append(line);
        }
    }
    return own + other;
}

} // namespace

HiddenInfoDialog::HiddenInfoDialog(const QStringList& survey, bool sanitize, bool isSigned, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(sanitize ? QStringLiteral("Sanitize Document") : QStringLiteral("Remove Hidden Information"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        sanitize ? QStringLiteral("Sanitizing removes hidden information that may be private: metadata, attached "
                                  "files, comments, form fields (flattened), hidden text and layers, links and "
                                  "scripts, cropped-away content and earlier versions. The document stays as it "
                                  "looks.")
                 : QStringLiteral("Choose what to remove. Found in this document:"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    for (const HiddenInfoItem& item : hiddenInfoItems) {
        bool any = false;
        const QStringList lines = hiddenInfoLinesOf(item, survey, &any);
        // No details can mean two things, so any is asked first: nothing matched, or a line
        // matched but said no more than the label.
        const QString found = !any             ? QStringLiteral(" (none found)")
                              : lines.isEmpty() ? QStringLiteral(" (found)")
                                                : QStringLiteral(": ") + lines.join(QLatin1String("; "));
        // Survey lines may hold document text (layer names): never markup.
        auto* box = new QCheckBox(QLatin1String(item.label) + found);
        // Numbered before the append below, so the names run from hidden0 in table order.
        box->setObjectName(QStringLiteral("hidden%1").arg(m_boxes.size()));
        box->setChecked(sanitize || any);
        // A disabled box still reports its checked state, so options() returns every switch on in
        // the sanitize mode.
        box->setEnabled(!sanitize);
        layout->addWidget(box);
        m_boxes.append(box);
    }

    layout->addWidget(new QLabel(QStringLiteral("You can undo this until you close the document. Save it to keep "
                                                "the result.")));
    if (isSigned) {
        auto* signedNote = new QLabel(QStringLiteral("<b>This document is signed.</b> Removing hidden information "
                                                     "changes what was signed, so its signatures will no longer be "
                                                     "valid."));
        signedNote->setObjectName(QStringLiteral("HiddenInfoSigned"));
        signedNote->setWordWrap(true);
        layout->addWidget(signedNote);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton* accept = buttons->addButton(sanitize ? QStringLiteral("Sanitize") : QStringLiteral("Remove"),
                                             QDialogButtonBox::AcceptRole);
    accept->setObjectName(QStringLiteral("accept"));
    accept->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

Redactor::SanitizeOptions HiddenInfoDialog::options() const
{
    Redactor::SanitizeOptions options;
    // Box i belongs to row i because the constructor appends one box per row; the double bound
    // keeps the index inside both lists.
    for (int i = 0; i < m_boxes.size() && i < int(std::size(hiddenInfoItems)); ++i) {
        options.*(hiddenInfoItems[i].option) = m_boxes.at(i)->isChecked();
    }
    return options;
}

QStringList HiddenInfoDialog::hiddenInformationLeft(const QStringList& survey)
{
    const QLatin1String earlier("Earlier versions");
    QStringList left;
    for (const QString& line : survey) {
        // Lines that match no row are dropped. The row for deleted content still counts through
        // "Cropped-away"; just its second prefix is skipped.
        const bool named = std::any_of(std::begin(hiddenInfoItems), std::end(hiddenInfoItems),
                                       [&line, earlier](const HiddenInfoItem& item) {
                                           return line.startsWith(QLatin1String(item.prefix)) ||
                                                  (item.otherPrefix && QLatin1String(item.otherPrefix) != earlier &&
                                                   line.startsWith(QLatin1String(item.otherPrefix)));
                                       });
        if (named) {
            left.append(line);
        }
    }
    return left;
}
