#include "platform/ChangeLog.h"

#include <algorithm>
#include <vector>

namespace {

// Predecessor of each row version (-1 for none), from the modify entries of the log. A new
// version is always stored after the one it replaces; entries that say otherwise are
// ignored, which also keeps a damaged log from forming cycles.
std::vector<qsizetype> Predecessors(qsizetype rowCount, const QList<quint32>& changeLog) {
    std::vector<qsizetype> predecessor(size_t(rowCount), -1);
    for (qsizetype i = 0; i + 2 < changeLog.size(); i += 3) {
        const quint32 record = changeLog.at(i);
        const quint32 previous = changeLog.at(i + 1);
        const quint32 action = changeLog.at(i + 2);
        if ((action & ChangeLog::ActionModify) && previous >= 1 && previous < record &&
            record <= quint64(rowCount))
            predecessor[record - 1] = qsizetype(previous) - 1;
    }
    return predecessor;
}

// Every version's values with "not changed" fields filled from the version it replaces;
// predecessors come first, so one pass in storage order resolves whole chains.
QList<PacketRow> ResolvedValues(const QList<StoredRow>& rows,
                                const std::vector<qsizetype>& predecessor) {
    QList<PacketRow> resolved;
    resolved.reserve(rows.size());
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const StoredRow& stored = rows.at(row);
        PacketRow values(stored.Status.size());
        for (qsizetype field = 0; field < stored.Status.size(); ++field) {
            const quint8 status = stored.Status.at(field);
            const qsizetype previous = predecessor[size_t(row)];
            if (status == ChangeLog::HasValue && field < stored.Values.size())
                values[field] = stored.Values.at(field);
            else if (status == ChangeLog::NotChanged && previous >= 0 &&
                     field < resolved.at(previous).size())
                values[field] = resolved.at(previous).at(field);
        }
        resolved.append(values);
    }
    return resolved;
}

} // namespace

QList<PacketRow> ChangeLog::VisibleRows(const QList<StoredRow>& rows,
                                        const QList<quint32>& changeLog) {
    const std::vector<qsizetype> predecessor = Predecessors(rows.size(), changeLog);
    const QList<PacketRow> resolved = ResolvedValues(rows, predecessor);
    // A current version is shown in the place of the oldest version it descends from.
    std::vector<qsizetype> oldest(size_t(rows.size()));
    std::vector<std::pair<qsizetype, qsizetype>> order; // (place, row)
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const qsizetype previous = predecessor[size_t(row)];
        oldest[size_t(row)] = previous >= 0 ? oldest[size_t(previous)] : row;
        if (IsVisible(rows.at(row).State))
            order.emplace_back(oldest[size_t(row)], row);
    }
    std::stable_sort(order.begin(), order.end());

    QList<PacketRow> result;
    result.reserve(qsizetype(order.size()));
    for (const auto& [place, row] : order)
        result.append(resolved.at(row));
    return result;
}
