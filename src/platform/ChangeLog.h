#pragma once

#include "platform/DataPacket.h"

#include <QList>

// One row version as a packet file stores it: its row state, a status per field
// (0 = a value follows, 1 = NULL, 2 = not changed, 3 = NULL and not changed) and the values
// of the fields whose status is 0.
struct StoredRow {
    quint8 State = 0;
    QList<quint8> Status;
    PacketRow Values;
};

// Turns the row versions of a file saved with pending changes into the table a reader
// sees: only the current versions, each in the place of the row it replaced, with the
// unchanged fields of a modified row taken from the version it replaces.
class ChangeLog {
public:
    enum RowState : quint8 {
        Superseded = 0x01,
        Deleted = 0x02,
        Inserted = 0x04,
        Modified = 0x08,
        Unused = 0x20,
    };
    enum Action : quint32 { ActionModify = 8 };
    enum FieldStatus : quint8 { HasValue = 0, IsNull = 1, NotChanged = 2 };

    // changeLog holds triplets (record, previous record, action) with 1-based record
    // numbers; entries that name no row, or a previous record stored after the record,
    // are ignored.
    static QList<PacketRow> VisibleRows(const QList<StoredRow>& rows,
                                        const QList<quint32>& changeLog);

    static bool IsVisible(quint8 state) { return (state & (Superseded | Deleted | Unused)) == 0; }
};
