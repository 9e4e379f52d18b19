#pragma once
// Maintenance passes over the stored devices.

#include "store/Realm.h"

class RealmUtils {
public:
    // Renumbers each direction's priorities 0..n-1 in current order. Call inside a write transaction.
    static void renumberPrioritiesAfterForgetting(Realm& realm);
    // Merges records with the same label and directions into the one with the shortest uid.
    static void cleanupDuplicateDevices();
    static void cleanupDuplicateDevices(Realm& realm);

    // "  k. 'label [uid: uid]' (prev p)": one device's line in a log of new priorities.
    static QString priorityChangeLine(std::size_t position, const AudioDevice& device, std::int64_t AudioDevice::*priority);

    static void stableSortByPriority(std::vector<AudioDevice>& devices, std::int64_t AudioDevice::*priority);
    static void stableSortByUidLength(std::vector<AudioDevice>& devices);
};
