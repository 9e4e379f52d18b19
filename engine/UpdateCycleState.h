#pragma once
// What the update cycle is doing: exactly one of these at a time, each with what it needs.
//
//   idle ──request──> armed ──debounce──> running ──> waiting for its writes ──settled──> idle
//                       ^                    │  the records' write is held or failed
//                       │                    v
//                       └──written/retry── waiting for the database
//
// A request made while a cycle runs arms the next one; one made while the records' write waits
// for the database asks only for a selection (the write reads the hardware afresh when it lands).

#include <QElapsedTimer>

#include <optional>
#include <variant>

namespace cycle {

// What the requests an armed cycle answers asked for, folded together.
struct Request {
    bool isInitialUpdate = false;
    bool reconcile = false; // bring the stored records in step first; else select only
    bool retryOnly = true;  // nothing but a failed default write asked for it

    void fold(const Request& later)
    {
        // The last request that brings the records in step says whether it is the start-up's.
        if (later.reconcile) isInitialUpdate = later.isInitialUpdate;
        reconcile = reconcile || later.reconcile;
        retryOnly = retryOnly && later.retryOnly;
    }
};

struct Idle {};

struct Armed {
    Request request;
    QElapsedTimer since; // since the first request it answers
};

// How far the running cycle's write of the records got.
enum class RecordsWrite { none, waiting, written, failed };

struct Running {
    RecordsWrite write = RecordsWrite::none;
    std::optional<Armed> next; // asked for while this one runs
};

// Its default writes are still unsettled: their outcomes belong to this cycle's retry log.
struct AwaitingWrites {};

// The records' write waits in the store's queue for a database another program holds, or for
// its next try after it failed. The selection goes on meanwhile: it only reads.
struct AwaitingDatabase {
    bool isInitialUpdate = false;    // of the write, for a try after a failure
    std::optional<Armed> selection; // a selection asked for meanwhile
};

using State = std::variant<Idle, Armed, Running, AwaitingWrites, AwaitingDatabase>;

} // namespace cycle
