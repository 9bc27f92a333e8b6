#pragma once

class BackgroundJob;
class QObject;

// Every BackgroundJob there is, so that an owner can end all of its jobs
// before what they use goes (the window its tabs' listings, checks a tab
// forgot, the jobs of its dialogs), whoever made them and wherever they are
// kept.
namespace BackgroundJobs {

// Kept by BackgroundJob itself: made, started, its work ended (the thread's
// last act), deleted. Any thread.
void added(BackgroundJob* job);
void started(BackgroundJob* job);
void ended(BackgroundJob* job);
void removed(BackgroundJob* job);

// Raises the stop of every job below owner (its child, a child's child and
// so on). GUI thread only, as the next: jobs are made, moved and deleted
// there.
void stopAllBelow(const QObject* owner);
// Waits until the work of every started job below owner has ended; the
// jobs stay with their owners, who delete them as before. Raise their stop
// first, and make sure nothing they wait for waits for the caller.
void waitAllBelow(const QObject* owner);

} // namespace BackgroundJobs
