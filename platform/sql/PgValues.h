#pragma once
// Values between PostgreSQL's text form and the variants the datasets hold, one set of rules
// for the engine's PostgreSQL driver (PgDriver) and for the reads that stream rows straight from
// its connection (SqlDatabase::readStreamed), so that a dataset cannot tell which way its rows
// came. Internal to the engine.

#include "platform/protocol/DbTypes.h"

#include <QByteArray>
#include <QMetaType>
#include <QSqlError>
#include <QVariant>
#include <libpq-fe.h>

namespace vxl::pg
{

// The type a column of this oid (pg_type) is read as.
QMetaType metaTypeOf(Oid oid);

// A value of a column of type `oid`, from its text (followed by a NUL). A field type other than
// ftUnknown lets a time stamp be read the quick way the dataset holds it.
QVariant value(const char *text, int length, Oid oid, TFieldType field = TFieldType::ftUnknown);

// Whether the values of a column of `oid` as value() reads them are already what the dataset
// holds for a field of type `field`.
bool readAsHeld(Oid oid, TFieldType field);

// A value bound to a statement: its text (bytes for a bytea one), or a null.
struct Param {
    QByteArray text;
    bool null = false;
    bool binary = false;
};
Param param(const QVariant &v);

// Values bound as libpq takes them; the texts point into `params`, which must outlive them.
struct Params {
    explicit Params(const QVector<QVariant> &values);
    QVector<Param> params;
    QVector<const char *> texts;
    QVector<int> lengths, formats;
    int count() const { return int(params.size()); }
};

// The server's message with its SQLSTATE in brackets, as Qt's own driver tells it; a connection
// error when the connection is gone.
QSqlError error(PGconn *conn, const PGresult *r, const QString &what);

// A COPY is no read: one the statement began (`r`'s status) is ended or drained, so that the
// connection is free for the next statement; the error it is refused with, as `what` names it.
QSqlError refuseCopy(PGconn *conn, const PGresult *r, const QString &what);

} // namespace vxl::pg
