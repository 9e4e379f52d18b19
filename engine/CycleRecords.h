#pragma once
// The stored devices as one update cycle sees them. A cycle that meets new devices needs the
// whole table for each of them (merge candidates, inherited priorities, renumbering); it reads
// the table once, when first needed, and keeps this copy in step with its own commits, so a
// burst of new devices costs one read instead of several per device.

#include "store/Realm.h"

#include <optional>
#include <vector>

class CycleRecords {
public:
    explicit CycleRecords(const Results<AudioDevice>& stored) : stored_(stored) {}

    // Between begin() and end() the copy is read once and then kept; outside, every call of
    // all() reads the table afresh.
    void begin()
    {
        active_ = true;
        records_.reset(); // a read made between cycles may be out of date
    }
    void end()
    {
        active_ = false;
        records_.reset();
    }

    // Every stored device, in stored order.
    const std::vector<AudioDevice>& all();

    // After a committed write of the cycle: the record as written (appended when new).
    void committed(const AudioDevice& record);
    // After a failed write: what the database holds is read again when next needed.
    void forget() { records_.reset(); }

private:
    const Results<AudioDevice>& stored_;
    bool active_ = false;
    std::optional<std::vector<AudioDevice>> records_;
};
