/*
 * Upgrades the records of an older file step by step. Each step runs for every stored version at
 * or below the one it replaces, so a version-0 file passes through all of them in order. The steps
 * edit the new objects through Migration::enumerateObjects and read the old ones only for columns
 * the current schema dropped. Order matters: splitVisibility writes isInputVisible and
 * isOutputVisible before seedPriorities reads them, and seedPriorities counts combo preferences
 * before it ranks devices.
 */
#include "store/SchemaMigration.h"

#include "store/Log.h"
#include "store/RealmService.h"

#include <QHash>

#include <algorithm>
#include <random>
#include <vector>

namespace {

bool holdsText(const QVariant& value) { return value.isValid() && value.typeId() == QMetaType::QString; }
bool holdsBool(const QVariant& value) { return value.isValid() && value.typeId() == QMetaType::Bool; }
// A missing column gives an invalid variant and a value of another type is ignored, so in either
// case the fallback is used.
bool boolOr(const QVariant& value, bool fallback) { return holdsBool(value) ? value.toBool() : fallback; }

void fixDebugStringName(Migration& migration)
{
    migration.enumerateObjects(QStringLiteral("Combo"), [](const MigrationObject& oldObject, MigrationObject& newObject) {
        // Reads from the old object because the misspelled column is not in the current schema;
        // when it holds no text, the new debugString keeps the value already copied or zeroed for
        // it.
        const QVariant text = oldObject.value(QStringLiteral("degbugString"));
        if (holdsText(text)) newObject.setValue(QStringLiteral("debugString"), text);
    });
}

void splitVisibility(Migration& migration)
{
    migration.enumerateObjects(QStringLiteral("AudioDevice"),
                               [](const MigrationObject& oldObject, MigrationObject& newObject) {
                                   // One old flag seeds both new ones; a file without it, or with
                                   // a non-boolean value there, shows both directions.
                                   const bool visible = boolOr(oldObject.value(QStringLiteral("isVisible")), true);
                                   newObject.setValue(QStringLiteral("isInputVisible"), visible);
                                   newObject.setValue(QStringLiteral("isOutputVisible"), visible);
                               });
}

struct RankingEntry {
    QString uid;
    bool visible;
    MigrationObject* object;
};

// Visible devices first, then hidden ones; within each group the devices that more old
// combos preferred come first, and equal counts in random order.
void rankDirection(std::vector<RankingEntry> entries, const QHash<QString, int>& preferenceCount,
                   const QString& priorityProperty, std::mt19937_64& random)
{
    std::vector<RankingEntry> visible;
    std::vector<RankingEntry> hidden;
    // Entries are taken by value; only the object pointers are shared with the caller.
    for (RankingEntry& entry : entries) (entry.visible ? visible : hidden).push_back(entry);

    std::int64_t next = 0;
    // Numbering continues from the visible group into the hidden one, so every hidden device ranks
    // after every visible one. Example: visible A and C are each preferred twice, visible B never,
    // and D is hidden; A and C get 0 and 1 in random order, B gets 2 and D gets 3.
    for (std::vector<RankingEntry>* group : {&visible, &hidden}) {
        // Shuffling first and then sorting stably is what puts tied devices in random order.
        std::shuffle(group->begin(), group->end(), random);
        std::stable_sort(group->begin(), group->end(), [&](const RankingEntry& a, const RankingEntry& b) {
            return preferenceCount.value(a.uid) > preferenceCount.value(b.uid);
        });
        for (RankingEntry& entry : *group) entry.object->setValue(priorityProperty, qlonglong(next++));
    }
}

// A direction the device lacks is stored as a new device's would be: no rank and not shown.
// A zero there would rank the direction first the day the device gains it, and count among
// the shown numbers a new device is ranked after.
void leaveUnranked(MigrationObject& device, const QString& priorityProperty, const QString& visibilityProperty)
{
    device.setValue(priorityProperty, qlonglong(kNoPriority));
    device.setValue(visibilityProperty, false);
}

void seedPriorities(Migration& migration)
{
    QHash<QString, int> inputPreferences;
    QHash<QString, int> outputPreferences;
    // Counts come from the new objects, after fixDebugStringName has run, and only text UIDs are
    // counted.
    migration.enumerateObjects(QStringLiteral("Combo"), [&](const MigrationObject&, MigrationObject& combo) {
        const QVariant input = combo.value(QStringLiteral("preferredInputUid"));
        if (holdsText(input)) ++inputPreferences[input.toString()];
    });
    migration.enumerateObjects(QStringLiteral("Combo"), [&](const MigrationObject&, MigrationObject& combo) {
        const QVariant output = combo.value(QStringLiteral("preferredOutputUid"));
        if (holdsText(output)) ++outputPreferences[output.toString()];
    });

    std::vector<RankingEntry> inputs;
    std::vector<RankingEntry> outputs;
    migration.enumerateObjects(QStringLiteral("AudioDevice"), [&](const MigrationObject&, MigrationObject& device) {
        const QVariant uid = device.value(QStringLiteral("uid"));
        // A device without a text uid is neither ranked nor left unranked, and it keeps its copied
        // values.
        if (!holdsText(uid)) return;
        const bool inputVisible = boolOr(device.value(QStringLiteral("isInputVisible")), true);
        const bool outputVisible = boolOr(device.value(QStringLiteral("isOutputVisible")), true);
        // A missing hasInput counts as no input, so the device is left unranked for that
        // direction.
        if (boolOr(device.value(QStringLiteral("hasInput")), false))
            inputs.push_back({uid.toString(), inputVisible, &device});
        else
            leaveUnranked(device, QStringLiteral("inputPriority"), QStringLiteral("isInputVisible"));
        if (boolOr(device.value(QStringLiteral("hasOutput")), false))
            outputs.push_back({uid.toString(), outputVisible, &device});
        else
            leaveUnranked(device, QStringLiteral("outputPriority"), QStringLiteral("isOutputVisible"));
    });

    // Seeded from the system's random source, as the order of equally preferred devices is
    // meant to be arbitrary.
    std::random_device source;
    // One generator serves both directions.
    std::mt19937_64 random(source());
    rankDirection(std::move(inputs), inputPreferences, QStringLiteral("inputPriority"), random);
    rankDirection(std::move(outputs), outputPreferences, QStringLiteral("outputPriority"), random);
}

} // namespace

void migrateSchema(Migration& migration, std::uint64_t oldSchemaVersion)
{
    const std::uint64_t v = oldSchemaVersion;
    log(QStringLiteral("Migrating Realm schema from v%1 to v%2").arg(v).arg(kSchemaVersion));
    if (v == 0) {
        log("Upgrading schema to version 1 (fixing debug string typo)");
        fixDebugStringName(migration);
    }
    if (v <= 1) {
        log("Upgrading schema to version 2 (adding separate visibility controls)");
        splitVisibility(migration);
    }
    if (v <= 2) {
        log("Upgrading schema to version 3 (adding device priority fields)");
        seedPriorities(migration);
    }
    // This step only logs; the records need no change for it.
    if (v <= 3) log("Upgrading schema to version 4 (adding merged devices) - no op");
}
