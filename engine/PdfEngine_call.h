// PdfEngine's blocking calls and asks: the bodies of the templates that
// PdfEngine.h declares (call, callWithDocument, ask). Included by PdfEngine.h
// only, after the class, so every caller sees them.
#pragma once

#include "PdfEngine.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

template <typename Job, typename... Inputs>
auto PdfEngine::call(Job job, Inputs... inputs) -> std::invoke_result_t<Job&, PdfEngine&, Inputs&&...>
{
    static_assert(EngineCall::takesNoCaptures<Job>,
                  "an engine job takes no captures: pass what it needs as inputs and return what it makes");
    static_assert((EngineCall::isCopiedInput<Inputs> && ...),
                  "an engine job's inputs are copies: no pointers, references, reference wrappers or views");
    using T = std::invoke_result_t<Job&, PdfEngine&, Inputs&&...>;
    static_assert(!std::is_reference_v<T> && !std::is_pointer_v<T>,
                  "an engine job hands back a value, not a way into the engine's records");

    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    // 0 queued, 1 started, 2 withdrawn: whichever of the job and a caller that
    // gives up moves it from 0 first decides whether the job runs.
    auto started = std::make_shared<std::atomic<int>>(0);
    EngineJob queued;
    queued.priority = INT_MIN;
    // The closure holds the only share of the promise: a job dropped because
    // the engine stopped breaks it, and the caller gets T{} instead of waiting
    // for ever.
    queued.work = [this, job, promise = std::move(promise), started,
                   copies = std::make_tuple(std::move(inputs)...)]() mutable {
        int notStarted = 0;
        if (!started->compare_exchange_strong(notStarted, 1)) {
            return;
        }
        CallWait::callStarted();
        promise->set_value(trapErrors<T>(QStringLiteral("qpdf.log"), QStringLiteral("engine call"), [&] {
            return std::apply([&](Inputs&... copy) { return std::invoke(job, *this, std::move(copy)...); },
                              copies);
        }));
    };
    enqueue(std::move(queued));
    const auto ready = [&result](std::chrono::milliseconds ms) {
        return result.wait_for(ms) == std::future_status::ready;
    };
    QString busy;
    if (!callWait.wait(*this, *started, ready, &busy)) {
        return EngineCall::busyAnswer<T>(busy);
    }
    try {
        return result.get();
    } catch (const std::future_error&) {
        // The engine stopped before the job ran: the promise went with the queue.
        return T{};
    }
}

template <typename Job, typename... Inputs>
auto PdfEngine::callWithDocument(Job job, int docId, Inputs... inputs)
    -> std::invoke_result_t<Job&, PdfEngine&, OpenDocument&, Inputs&&...>
{
    static_assert(EngineCall::takesNoCaptures<Job>,
                  "an engine job takes no captures: pass what it needs as inputs and return what it makes");
    using T = std::invoke_result_t<Job&, PdfEngine&, OpenDocument&, Inputs&&...>;
    return call(
        [](PdfEngine& engine, Job work, int id, Inputs... copies) -> T {
            OpenDocument* doc = engine.findDocument(id);
            return doc ? std::invoke(work, engine, *doc, std::move(copies)...) : T{};
        },
        job, docId, std::move(inputs)...);
}

template <typename Read, typename Answer>
quint64 PdfEngine::ask(QObject* context, Read read, Answer answer)
{
    using T = std::invoke_result_t<Read&, PdfEngine&>;
    static_assert(!std::is_reference_v<T> && !std::is_pointer_v<T>,
                  "an ask hands back a value, not a way into the engine's records");
    // Made here, on the asker's side; only ever looked at on the window thread.
    QPointer<QObject> guard(context);
    return askBeside([this, guard, read = std::move(read), answer = std::move(answer)]() mutable {
        T value = read(*this);
        // A stopping engine answers its calls with defaults, not what was read.
        QCoreApplication* const app = QCoreApplication::instance();
        if (isStopping() || !app) {
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [guard = std::move(guard), answer = std::move(answer), value = std::move(value)]() mutable {
                if (guard) {
                    answer(std::move(value));
                }
            },
            Qt::QueuedConnection);
    });
}
