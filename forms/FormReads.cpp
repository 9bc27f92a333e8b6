#include "FormReads.h"

#include "BackgroundJob.h"
#include "DocumentTab.h"

#include <QPointer>

namespace {

// The tab's properties: the last read begun, whether it is still to come,
// and what the last one shown found.
constexpr const char* formReadsLast = "formReadsLast";
constexpr const char* formReadsPending = "formReadsPending";
constexpr const char* formReadsHasForm = "formReadsHasForm";

} // namespace

quint64 FormReads::begins(DocumentTab* tab)
{
    const quint64 read = tab->property(formReadsLast).toULongLong() + 1;
    tab->setProperty(formReadsLast, read);
    tab->setProperty(formReadsPending, true);
    return read;
}

bool FormReads::ends(DocumentTab* tab, quint64 read)
{
    if (tab->property(formReadsLast).toULongLong() != read) {
        return false;
    }
    tab->setProperty(formReadsPending, false);
    return true;
}

bool FormReads::begun(const DocumentTab* tab)
{
    return tab->property(formReadsLast).isValid();
}

bool FormReads::pending(const DocumentTab* tab)
{
    return tab->property(formReadsPending).toBool();
}

void FormReads::setHasForm(DocumentTab* tab, bool hasForm)
{
    tab->setProperty(formReadsHasForm, hasForm);
}

bool FormReads::hasForm(const DocumentTab* tab)
{
    return tab->property(formReadsHasForm).toBool();
}

void FormReads::waitFor(DocumentTab* tab, int limitMs)
{
    const QPointer<DocumentTab> guard(tab);
    BackgroundJob::waitWhile([guard] { return guard && pending(guard); }, limitMs);
}
