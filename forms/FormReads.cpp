#include "FormReads.h"

#include "BackgroundJob.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "WindowWait.h"

#include <QEvent>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// The tab's properties: the last read begun, whether it is still to come,
// and what the last one shown found.
constexpr const char* formReadsLast = "formReadsLast";
constexpr const char* formReadsPending = "formReadsPending";
constexpr const char* formReadsHasForm = "formReadsHasForm";

// The longest a click waits for the first read; then it goes on as it is.
constexpr auto formReadsClickWait = std::chrono::seconds(10);

// Holds a click on a view of the tab until its first read has come (see
// holdClicks). A child of the tab, filtering its views' viewports.
class FormReadsClickHold : public QObject
{
public:
    explicit FormReadsClickHold(DocumentTab* tab) : QObject(tab), m_tab(tab) {}

    // The read has come: a click waiting goes on, later ones aren't held.
    void release()
    {
        m_released = true;
        {
            const std::lock_guard lock(m_state->lock);
            m_state->come = true;
        }
        m_state->changed.notify_all();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool click = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
        if (click && !m_released && FormReads::pending(m_tab)) {
            // Beside the window, which answers meanwhile and keeps the user's
            // input after the click for later.
            WindowWait::run([state = m_state] {
                std::unique_lock lock(state->lock);
                state->changed.wait_for(lock, formReadsClickWait, [&state] { return state->come; });
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct State
    {
        std::mutex lock;
        std::condition_variable changed;
        bool come = false; // under lock
    };
    DocumentTab* m_tab;
    bool m_released = false;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The tab's hold, or null.
FormReadsClickHold* formReadsHoldOf(const DocumentTab* tab)
{
    for (QObject* child : tab->children()) {
        if (auto* hold = dynamic_cast<FormReadsClickHold*>(child)) {
            return hold;
        }
    }
    return nullptr;
}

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
    if (FormReadsClickHold* hold = formReadsHoldOf(tab)) {
        hold->release();
    }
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

void FormReads::holdClicks(DocumentTab* tab)
{
    FormReadsClickHold* hold = formReadsHoldOf(tab);
    if (!hold) {
        hold = new FormReadsClickHold(tab);
    }
    for (DocumentView* view : tab->views()) {
        view->viewport()->installEventFilter(hold);
    }
}
