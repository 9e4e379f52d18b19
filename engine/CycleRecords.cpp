/*
 * Keeps a copy of the stored devices that is read once, when first needed. Committed records are
 * patched into it, and the copy is dropped when a write fails.
 */
#include "engine/CycleRecords.h"

#include <algorithm>

const std::vector<AudioDevice>& CycleRecords::all()
{
    if (!active_ || !records_) records_ = stored_.toVector();
    return *records_;
}

void CycleRecords::committed(const AudioDevice& record)
{
    // With no copy held, the next all() reads the commit from the table itself.
    if (!records_) return;
    const auto same = std::find_if(records_->begin(), records_->end(),
                                   [&](const AudioDevice& stored) { return stored.uid == record.uid; });
    if (same != records_->end())
        *same = record;
    else
        records_->push_back(record);
}
