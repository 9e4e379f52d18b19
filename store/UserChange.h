#pragma once
// One change the user made to the stored devices, kept as data rather than as code: it can
// wait in the write queue, be drawn over the stored records by the views meanwhile, and be
// saved to a file at quit and written at the next start.

#include "store/Records.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>
#include <vector>

class Realm;

struct UserChange {
    enum class Kind { order, visibility, forget };

    Kind kind = Kind::order;
    // order, visibility: the direction changed.
    bool input = false;
    // order: every row of the direction's list in its new order (a uid's position is its new
    // priority); visibility: the one device; forget: the devices to delete.
    QStringList uids;
    // visibility: shown (true) or hidden.
    bool visible = true;

    static UserChange order(bool input, QStringList uids);
    static UserChange visibility(bool input, const QString& uid, bool visible);
    static UserChange forget(QStringList uids);

    // Inside a write transaction. Devices that are gone, or lack the direction, are skipped.
    void write(Realm& realm) const;
    // The same change over records as read, for a view to show it before it is stored.
    void applyTo(std::vector<AudioDevice>& records) const;
    // Whether some device it names is still stored; one that names none has nothing to do.
    bool appliesTo(const Realm& realm) const;
    // For log lines: "output order of usb-1, usb-2" and the like.
    QString description() const;

    QJsonObject toJson() const;
    // Nothing when the object is not a change this program wrote.
    static std::optional<UserChange> fromJson(const QJsonObject& object);

    bool operator==(const UserChange&) const = default;
};
