#include "BackgroundJobs.h"

#include "BackgroundJob.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace {

enum class JobState { made, running, ended };

std::mutex jobsLock;
std::condition_variable jobsEnded;
std::map<BackgroundJob*, JobState> jobs; // under jobsLock

// A job's new state; a job already removed (its owner deleted it as soon
// as its finished signal came) stays out.
void jobsSet(BackgroundJob* job, JobState state)
{
    {
        std::scoped_lock lock(jobsLock);
        const auto it = jobs.find(job);
        if (it != jobs.end()) {
            it->second = state;
        }
    }
    jobsEnded.notify_all();
}

bool jobsIsBelow(const QObject* object, const QObject* owner)
{
    for (const QObject* up = object->parent(); up; up = up->parent()) {
        if (up == owner) {
            return true;
        }
    }
    return false;
}

// The jobs below owner; the caller's thread (the GUI thread) is the only one
// that deletes jobs or changes their owners, so the list stays good while it
// is used there.
std::vector<BackgroundJob*> jobsBelow(const QObject* owner)
{
    std::vector<BackgroundJob*> below;
    std::scoped_lock lock(jobsLock);
    for (const auto& [job, state] : jobs) {
        if (jobsIsBelow(job, owner)) {
            below.push_back(job);
        }
    }
    return below;
}

} // namespace

void BackgroundJobs::added(BackgroundJob* job)
{
    std::scoped_lock lock(jobsLock);
    jobs[job] = JobState::made;
}

void BackgroundJobs::started(BackgroundJob* job)
{
    jobsSet(job, JobState::running);
}

void BackgroundJobs::ended(BackgroundJob* job)
{
    jobsSet(job, JobState::ended);
}

void BackgroundJobs::removed(BackgroundJob* job)
{
    {
        std::scoped_lock lock(jobsLock);
        jobs.erase(job);
    }
    jobsEnded.notify_all();
}

void BackgroundJobs::stopAllBelow(const QObject* owner)
{
    for (BackgroundJob* job : jobsBelow(owner)) {
        job->stop();
    }
}

void BackgroundJobs::waitAllBelow(const QObject* owner)
{
    for (BackgroundJob* job : jobsBelow(owner)) {
        std::unique_lock lock(jobsLock);
        jobsEnded.wait(lock, [job] {
            const auto it = jobs.find(job);
            return it == jobs.end() || it->second != JobState::running;
        });
    }
}
