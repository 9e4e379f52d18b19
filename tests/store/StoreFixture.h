/*
 * Gives each test its own default.realm in a new temporary folder, opened with the application's
 * default configuration aimed at that path. reopen() drops the open realm before opening the same
 * file again. store() adds all its records in one write transaction, in argument order.
 * uidsInStoredOrder() lists uids as objects<AudioDevice>() yields them.
 */
#pragma once
// A database of its own for each test, opened the way the application opens its file.

#include "store/Realm.h"
#include "store/RealmService.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::makeDevice;

class StoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ensureCoreApplication();
        path = testsupport::makeTempDir() + QStringLiteral("/default.realm");
        realm = Realm::open(configuration());
    }

    RealmConfiguration configuration() const
    {
        RealmConfiguration c = defaultRealmConfiguration();
        c.fileURL = path;
        return c;
    }

    void reopen()
    {
        realm.reset();
        realm = Realm::open(configuration());
    }

    template <typename... Records> void store(const Records&... records)
    {
        realm->write([&] { (realm->add(records), ...); });
    }

    QStringList uidsInStoredOrder() const
    {
        QStringList uids;
        for (const AudioDevice& d : realm->objects<AudioDevice>()) uids << d.uid;
        return uids;
    }

    QString path;
    std::unique_ptr<Realm> realm;
};
