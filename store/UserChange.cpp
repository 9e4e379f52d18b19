/*
 * Applies one UserChange in two places that must agree: `write` changes the stored AudioDevice
 * rows inside a Realm transaction, and `applyTo` changes a vector of records already read, so a
 * view can show the result before it is stored. For order and visibility changes, both go through
 * the file-local `applyTo` helper. An order change sets each device's priority to its index in
 * `uids`. A forget change deletes the devices and the MergedUidMapping rows that point to them.
 * `toJson` and `fromJson` form a round trip, and `appliesTo` lets replay skip changes that name no
 * stored device.
 */
#include "store/UserChange.h"

#include "store/Log.h"
#include "store/Realm.h"
#include "store/RealmUtils.h"

#include <QJsonArray>

#include <algorithm>

namespace {

bool hasDirection(const AudioDevice& device, bool input)
{
    return input ? device.hasInput : device.hasOutput;
}

// `position` is used only by order changes. For example, with uids {a, b, c}, device b gets
// priority 1 in the changed direction.
void applyTo(AudioDevice& device, const UserChange& change, qsizetype position)
{
    if (change.kind == UserChange::Kind::order) (change.input ? device.inputPriority : device.outputPriority) = position;
    else (change.input ? device.isInputVisible : device.isOutputVisible) = change.visible;
}

QString kindName(UserChange::Kind kind)
{
    switch (kind) {
    case UserChange::Kind::order: return QStringLiteral("order");
    case UserChange::Kind::visibility: return QStringLiteral("visibility");
    case UserChange::Kind::forget: return QStringLiteral("forget");
    }
    return {};
}

// A uid that is no longer stored is skipped. For each stored uid, the mappings whose original is
// that uid are removed before the device itself. Priorities are renumbered once, after every
// removal.
void forget(Realm& realm, const QStringList& uids)
{
    for (const QString& uid : uids) {
        const std::optional<AudioDevice> device = realm.object<AudioDevice>(uid);
        if (!device) continue;
        for (const MergedUidMapping& mapping : realm.objects<MergedUidMapping>()) {
            if (mapping.originalUid != uid) continue;
            log(QStringLiteral("Deleting MergedUidMapping: alias ") + escapedForLog(mapping.aliasUid) +
                QStringLiteral(" -> original ") + escapedForLog(mapping.originalUid));
            realm.remove(mapping);
        }
        realm.remove(*device);
    }
    RealmUtils::renumberPrioritiesAfterForgetting(realm);
}

} // namespace

UserChange UserChange::order(bool input, QStringList uids)
{
    return {.kind = Kind::order, .input = input, .uids = std::move(uids), .visible = true};
}

UserChange UserChange::visibility(bool input, const QString& uid, bool visible)
{
    return {.kind = Kind::visibility, .input = input, .uids = {uid}, .visible = visible};
}

UserChange UserChange::forget(QStringList uids)
{
    return {.kind = Kind::forget, .input = false, .uids = std::move(uids), .visible = true};
}

void UserChange::write(Realm& realm) const
{
    // Forget ignores `input`: each named device is deleted whichever directions it has.
    if (kind == Kind::forget) {
        ::forget(realm, uids);
        return;
    }
    // `k` counts every listed uid, skipped or not. So {a, gone, c} gives c priority 2, the same
    // position `applyTo` below takes from `indexOf`.
    for (qsizetype k = 0; k < uids.size(); ++k) {
        std::optional<AudioDevice> live = realm.object<AudioDevice>(uids[k]);
        if (!live || !hasDirection(*live, input)) continue;
        ::applyTo(*live, *this, k);
        // `object` returns a copy, and the modified copy is only stored by this `update`.
        realm.update(*live);
    }
}

void UserChange::applyTo(std::vector<AudioDevice>& records) const
{
    if (kind == Kind::forget) {
        std::erase_if(records, [this](const AudioDevice& device) { return uids.contains(device.uid); });
        return;
    }
    for (AudioDevice& device : records) {
        // `indexOf` returns -1 for records the change does not name, and those are left as read.
        const qsizetype position = uids.indexOf(device.uid);
        if (position >= 0 && hasDirection(device, input)) ::applyTo(device, *this, position);
    }
}

bool UserChange::appliesTo(const Realm& realm) const
{
    // This is false for an empty list, and when every named uid has been forgotten since.
    return std::any_of(uids.begin(), uids.end(),
                       [&realm](const QString& uid) { return realm.object<AudioDevice>(uid).has_value(); });
}

QString UserChange::description() const
{
    QStringList quoted;
    for (const QString& uid : uids) quoted << escapedForLog(uid);
    // Each uid goes through `escapedForLog`. For example, an output order of usb-1 and usb-2 reads
    // "output order of usb-1, usb-2" plus whatever escaping adds.
    const QString of = QStringLiteral(" of ") + quoted.join(QStringLiteral(", "));
    switch (kind) {
    case Kind::order: return (input ? QStringLiteral("input") : QStringLiteral("output")) + QStringLiteral(" order") + of;
    case Kind::visibility:
        return (input ? QStringLiteral("input") : QStringLiteral("output")) +
               (visible ? QStringLiteral(" visibility (shown)") : QStringLiteral(" visibility (hidden)")) + of;
    case Kind::forget: return QStringLiteral("forgetting") + of;
    }
    return {};
}

QJsonObject UserChange::toJson() const
{
    QJsonObject object{{QStringLiteral("kind"), kindName(kind)}, {QStringLiteral("uids"), QJsonArray::fromStringList(uids)}};
    // Only the fields a kind uses are written. `fromJson` requires exactly these and supplies
    // defaults for the rest.
    if (kind != Kind::forget) object.insert(QStringLiteral("input"), input);
    if (kind == Kind::visibility) object.insert(QStringLiteral("visible"), visible);
    return object;
}

std::optional<UserChange> UserChange::fromJson(const QJsonObject& object)
{
    UserChange change;
    const QString kind = object.value(QStringLiteral("kind")).toString();
    const auto known = {Kind::order, Kind::visibility, Kind::forget};
    // The kind is found by comparing against `kindName`, so a missing or unknown kind string gives
    // nothing.
    const auto found = std::find_if(known.begin(), known.end(), [&kind](Kind k) { return kindName(k) == kind; });
    if (found == known.end()) return std::nullopt;
    change.kind = *found;
    const QJsonValue uids = object.value(QStringLiteral("uids"));
    if (!uids.isArray()) return std::nullopt;
    // A single non-string element rejects the whole object. An empty array is accepted.
    for (const QJsonValue& uid : uids.toArray()) {
        if (!uid.isString()) return std::nullopt;
        change.uids << uid.toString();
    }
    const QJsonValue input = object.value(QStringLiteral("input"));
    const QJsonValue visible = object.value(QStringLiteral("visible"));
    if (change.kind != Kind::forget && !input.isBool()) return std::nullopt;
    // A visibility change names exactly one device, as the `visibility` factory makes it.
    if (change.kind == Kind::visibility && (!visible.isBool() || change.uids.size() != 1)) return std::nullopt;
    // The defaults for absent fields match the factories' values, so a saved change read back
    // compares equal under `operator==`.
    change.input = input.toBool(false);
    change.visible = visible.toBool(true);
    return change;
}
