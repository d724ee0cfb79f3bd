#pragma once
// One row of a dataset as the dataset's parts hold it: its values now, as last read or applied,
// its calculated values and the flags of the change log. A plain struct the row store, the
// change log, the client order and the lookup index share; no view or signal knows it.

#include "platform/VxlPlatformExport.h"

#include <QVariant>
#include <QVector>
#include <memory>

namespace vxl
{

struct DataRecord;
using RecordPtr = std::shared_ptr<DataRecord>;

struct VXLPLATFORM_EXPORT DataRecord {
    // The record's own owner, for those that keep it without holding it; a copy (an edit
    // buffer) starts without one. Rows read come many to one allocation, which a record's
    // owner shares with the rest of its packet.
    struct Self {
        std::weak_ptr<DataRecord> ptr;
        Self() = default;
        Self(const Self &) {}
        Self &operator=(const Self &) { return *this; }
    };
    // The row's keys in the server's order as read, by which a window reads the rows next to it
    // (empty when unknown); a copy of the record (an edit buffer) has none. Held apart, so
    // that the many records that have none cost a pointer.
    class Keys
    {
    public:
        Keys() = default;
        Keys(const Keys &) {}
        Keys &operator=(const Keys &) { return *this; }
        Keys &operator=(QVector<QVariant> keys)
        {
            m_keys = keys.isEmpty() ? nullptr
                                    : std::make_unique<const QVector<QVariant>>(std::move(keys));
            return *this;
        }
        const QVector<QVariant> &get() const { return m_keys ? *m_keys : none(); }

    private:
        static const QVector<QVariant> &none()
        {
            static const QVector<QVariant> empty;
            return empty;
        }
        std::unique_ptr<const QVector<QVariant>> m_keys;
    };
    static RecordPtr make(const DataRecord &from);
    static RecordPtr make();

    enum Status : quint8 { Unmodified, Inserted, Modified };
    Self self;
    QVector<QVariant> values;   // data fields, as they stand now
    QVector<QVariant> original; // data fields as last read or applied
    QVector<QVariant> calc;     // calculated and lookup fields
    Keys keys;
    quint64 seq = 0;    // order of the first change since the last apply
    double ordinal = 0; // place in the query's order
    // The flags last and together: a million rows are a million of these.
    Status status = Unmodified;
    bool calcValid = false;
    bool sent = false;     // part of a change log whose commit has not been settled
    bool listed = false;   // among the dataset's rows (not deleted, not the insert buffer)
    bool unplaced = false; // posted under the user's order: its place in the query's is to find
};

} // namespace vxl
