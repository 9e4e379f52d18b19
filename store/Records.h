#pragma once
// The stored record types. Plain values: read them from the Realm, change the copy inside
// a write transaction and hand it back with Realm::update.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

constexpr std::int64_t kNoPriority = std::numeric_limits<std::int64_t>::max();

struct AudioDevice {
    static constexpr const char* typeName = "AudioDevice";

    QString uid;
    QString label;
    bool hasInput = false;
    bool hasOutput = false;
    bool isConnected = false;
    QString icon;
    bool isInputVisible = true;
    bool isOutputVisible = true;
    std::int32_t id = 0;
    std::int64_t inputPriority = kNoPriority;
    std::int64_t outputPriority = kNoPriority;
    std::optional<QString> currentAliasUid;

    // The UID the hardware knows the device by now (an empty alias still counts as set).
    const QString& effectiveUid() const { return currentAliasUid ? *currentAliasUid : uid; }
    const QString& primaryKey() const { return uid; }
    bool operator==(const AudioDevice&) const = default;
};

struct MergedUidMapping {
    static constexpr const char* typeName = "MergedUidMapping";

    QString aliasUid;
    QString originalUid;
    QDateTime createdAt = QDateTime::currentDateTime();

    const QString& primaryKey() const { return aliasUid; }
    bool operator==(const MergedUidMapping&) const = default;
};

struct Combo {
    static constexpr const char* typeName = "Combo";

    QString uuid;
    QString label;
    std::optional<QString> preferredInputUid;
    std::optional<QString> preferredOutputUid;
    std::optional<QString> debugString;

    const QString& primaryKey() const { return uuid; }
    bool operator==(const Combo&) const = default;
};
