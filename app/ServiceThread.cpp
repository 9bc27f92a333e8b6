/*
 * Runs blocking questions one at a time on a detached thread, so that an asker can stop waiting
 * while its question goes on. ask and post put a shared Question in the Queue; loop takes it from
 * the front, runs it unlocked and marks it answered under the lock. The overdue flag, set by ask
 * and cleared by loop, turns new questions away in between.
 */
#include "ServiceThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace {

// Questions asked and not answered yet, over every service.
std::atomic<int> serviceQuestionsOpen{0};

} // namespace

struct ServiceThread::Queue
{
    struct Question
    {
        std::function<void()> question;
        bool answered = false; // under lock
    };

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Question>> questions; // under lock
    bool overdue = false; // a question outlived its limit; under lock

    void loop()
    {
        for (;;) {
            std::shared_ptr<Question> next;
            {
                std::unique_lock held(lock);
                changed.wait(held, [this] { return !questions.empty(); });
                next = questions.front();
                questions.pop_front();
            }
            // Run without the lock, so that the asker can still time out and queue can still
            // refuse while the question hangs.
            next->question();
            const std::lock_guard held(lock);
            next->answered = true;
            // Lets go of what the question holds before the asker can see the answer, though the
            // asker still shares the Question.
            next->question = nullptr;
            overdue = false;
            --serviceQuestionsOpen;
            changed.notify_all();
        }
    }

    // Queues question; null when an earlier one is still overdue.
    std::shared_ptr<Question> queue(std::function<void()> question)
    {
        auto asked = std::make_shared<Question>();
        asked->question = std::move(question);
        const std::lock_guard held(lock);
        if (overdue) {
            return nullptr;
        }
        questions.push_back(asked);
        // Counted under the lock, before loop can take the question, so the count never drops
        // below zero.
        ++serviceQuestionsOpen;
        changed.notify_all();
        return asked;
    }
};

ServiceThread& ServiceThread::start(const char* name)
{
    auto* made = new ServiceThread;
    made->m_queue = new Queue;
    std::thread thread([queue = made->m_queue] { queue->loop(); });
    pthread_setname_np(thread.native_handle(), name);
    thread.detach();
    return *made;
}

ServiceThread::Asked ServiceThread::ask(std::function<void()> question, int limitMs, const Waiter& waiter)
{
    const std::shared_ptr<Queue::Question> asked = m_queue->queue(std::move(question));
    if (!asked) {
        return Asked::stillBusy;
    }
    bool answered = false;
    waiter([&] {
        std::unique_lock held(m_queue->lock);
        const auto isAnswered = [&] { return asked->answered; };
        if (limitMs < 0) {
            m_queue->changed.wait(held, isAnswered);
        } else if (!m_queue->changed.wait_for(held, std::chrono::milliseconds(limitMs), isAnswered)) {
            // With a limit of 200 ms and a question taking 500, ask returns overdue at 200, a call
            // at 300 gets stillBusy, and loop clears the flag at 500.
            m_queue->overdue = true;
        }
        answered = asked->answered;
    });
    return answered ? Asked::answered : Asked::overdue;
}

bool ServiceThread::post(std::function<void()> question)
{
    return m_queue->queue(std::move(question)) != nullptr;
}

bool ServiceThread::anyOnAQuestion()
{
    return serviceQuestionsOpen.load() > 0;
}
