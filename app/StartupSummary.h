#pragma once
// The start-up summary of the stored devices, merged UIDs and both priority orders: the
// thirteen items of one log entry.

#include "store/Records.h"

#include <QStringList>

#include <vector>

QString deviceSummaryLine(const AudioDevice& device);
QString mergedUidSummaryLine(const MergedUidMapping& mapping);
QString inputPrioritySummaryLine(qsizetype position, const AudioDevice& device);
QString outputPrioritySummaryLine(qsizetype position, const AudioDevice& device);

// devices and mappings in stored order.
QStringList startupSummaryItems(const std::vector<AudioDevice>& devices, std::vector<MergedUidMapping> mappings);
