#pragma once

#include <QtGlobal>

#include <functional>

// One entry of the engine's job queue. Only priority and work matter for
// running the job; owner, ticket, docId, page, scale and rotation serve the
// queue alone (folding repeated render requests, dropping a requester's old
// requests, dropping a closed document's requests). The closure carries its own
// copies of whatever it needs.
struct EngineJob
{
    int priority = 0;            // the lower runs first
    std::function<void()> work;  // runs on the engine thread; must not throw
    bool coalescable = false;    // true only for page render requests
    quintptr owner = 0;          // the requester's identity, never dereferenced
    quint64 ticket = 0;          // the requester's generation number
    int docId = 0;
    int page = 0;
    double scale = 0.0;
    int rotation = 0;            // quarter turns clockwise, 0..3
    // What the job does, for the log of a stop that cannot wait for it
    // ("render", "find", ...); null for a blocking call.
    const char* kind = nullptr;
};
