#pragma once
// The migration block of this application: brings records written by older releases
// (schema versions 0 to 3) up to the current schema, logging each step.

#include "store/Realm.h"

#include <cstdint>

void migrateSchema(Migration& migration, std::uint64_t oldSchemaVersion);
