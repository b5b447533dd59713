#pragma once

#include "packages/PackageRecord.h"
#include "platform/DataPacket.h"

#include <QList>
#include <QString>

// Package records and catalogue files for the tests.
namespace PackageFixtures {
// A package "Programma <name>" in area "Area <area>", archive "<name>.zip", dated 03/05/2024.
PackageRecord Record(const char* name, const char* version, const char* area = "A",
                     const char* order = "1");
// Writes a catalogue file holding the records in their order.
void WriteCatalogue(const QString& fileName, const QList<PackageRecord>& records,
                    PacketFormat format = PacketFormat::Binary);
} // namespace PackageFixtures
