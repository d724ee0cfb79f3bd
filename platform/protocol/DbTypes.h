#pragma once
// What travels between a client dataset and its provider: column definitions, data packets,
// change logs (deltas) and the errors a provider reports.

#include "platform/VxlPlatformExport.h"
#include "platform/rtl/SysUtils.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace vxl
{

enum class TFieldType {
    ftUnknown,
    ftSmallint,
    ftInteger,
    ftFloat,
    ftString,
    ftFixedChar,
    ftDateTime,
    ftBlob
};

enum TProviderFlag { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4, pfHidden = 8 };
using TProviderFlags = int;
constexpr TProviderFlags kDefaultProviderFlags = pfInUpdate | pfInWhere;

VXLPLATFORM_EXPORT QString fieldTypeName(TFieldType type);
// Converts a value to the representation a field of this type holds (int, double, QString,
// QDateTime, QByteArray); a null stays null. Throws EConvertError for text that is no such value.
VXLPLATFORM_EXPORT QVariant convertValue(TFieldType type, const QVariant &value);
// The same, in place: a value that already holds its type's representation (most values read
// from a database) is left as it is, without a copy.
VXLPLATFORM_EXPORT void convertInPlace(TFieldType type, QVariant &value);
VXLPLATFORM_EXPORT bool isNullValue(const QVariant &value);
// yyyy-MM-dd[( |T)HH:mm[:ss[.fraction]]], as both databases write it, read digit by digit
// (QDateTime::fromString is slow, and a row may carry several) into the clock time it shows.
// The fraction is cut to milliseconds, or rounded from its first four digits as Qt rounds it;
// false for any other text, and for a fraction that rounds into the next second.
VXLPLATFORM_EXPORT bool parseIsoDateTime(QStringView text, QDateTime &out,
                                         bool roundFraction = false);
// Exact comparison used by Locate, filters and the change log.
VXLPLATFORM_EXPORT int compareValues(const QVariant &a, const QVariant &b,
                                     bool caseInsensitive = false);
VXLPLATFORM_EXPORT bool sameValue(const QVariant &a, const QVariant &b);

struct TColumnDef {
    QString name;
    TFieldType type = TFieldType::ftUnknown;
    int size = 0;
};

struct VXLPLATFORM_EXPORT TDataPacket {
    QVector<TColumnDef> columns;
    QVector<QVector<QVariant>> rows;
    bool eof = true; // false: more rows wait on the server
    // Every value already as convertValue gives it for its column's type, a null as an invalid
    // QVariant: a reader that knows its columns' types says so, and nothing is converted again.
    bool converted = false;
    // Each row's keys in the order it was read by (keyCount values a row, row after row), so
    // that a read may go on next to a row the client holds; empty when the reader gives none.
    QVector<QVariant> keys;
    int keyCount = 0;
    int indexOf(const QString &name) const;
};

struct TDeltaField {
    QString name;
    TFieldType type = TFieldType::ftUnknown;
    TProviderFlags flags = kDefaultProviderFlags;
};

struct TDeltaEntry {
    enum Kind { Insert, Modify, Delete };
    Kind kind = Insert;
    QVector<QVariant> original; // Modify, Delete: the values as last read or applied
    QVector<QVariant> current;  // Insert, Modify: the values to write
};

// What an apply is, when the user asked for it as a whole (a restoration, an undo, an import):
// the server opens it in the apply's transaction and every trail row of the apply carries it.
struct TApplyOperation {
    QString kind;            // upper-case letters, at most 10: RESTAURA, DESHACE, REVERSA, IMPORTA
    QString detail;          // for the reader of the trail: a file name and row count, say
    qlonglong reference = 0; // the trail row it refers to (the change restored); 0: none
    bool isEmpty() const { return kind.isEmpty(); }
};

struct TDelta {
    QString tableName;
    // Names the apply, so that a commit whose outcome was lost can be settled exactly.
    QString transactionId;
    QVector<TDeltaField> fields;
    QVector<TDeltaEntry> entries;
    TApplyOperation operation;
};

class VXLPLATFORM_EXPORT EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

// An UPDATE or DELETE found no row holding the original values. The whole apply was rolled back;
// serverRows holds what the server has now for the row's key (empty when it was deleted).
class VXLPLATFORM_EXPORT EUpdateConflict : public EDatabaseError
{
public:
    EUpdateConflict(QString message, int entryIndex, QStringList fieldNames,
                    QVector<QVector<QVariant>> serverRows);
    int entryIndex() const { return m_entry; }
    const QStringList &fieldNames() const { return m_fields; }
    const QVector<QVector<QVariant>> &serverRows() const { return m_rows; }

private:
    int m_entry;
    QStringList m_fields;
    QVector<QVector<QVariant>> m_rows;
};

// A commit was sent but its outcome could not be learnt (the connection broke). The client keeps
// its change log and sends the same transaction again; the server first reads whether that
// transaction is already on record and never writes it twice.
class VXLPLATFORM_EXPORT ECommitUnknown : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// What a failed statement means, as the server tells it to the client: the user's words for it
// come with the exception, and the client decides by the kind whether its rows or its changes
// can be had again.
enum class SqlFailureKind {
    Other,
    LockTimeout,      // another session held the lock past the timeout
    Contention,       // deadlock or serialisation failure: nothing was written, try again
    ConnectionLost,   // the server ended the session (an administrator, a shutdown) or left
    RowSecurity,      // a row-level security policy refused the row (a company not granted)
    PermissionDenied, // the login lacks a right on the object
    // The database has not the program's tables, as the server finds on opening it (a
    // statement that names a table the database lacks is told as the database tells it).
    MissingTable,
    Damaged,  // the file is no database, or a damaged one
    ReadOnly, // the database, or the file, takes no writes
    // A rule of the program's own in the database (a trigger) refused the change, in the
    // user's words: the database's text is the message.
    Refused
};

// A failure that has words of its own (every kind but SqlFailureKind::Other).
class VXLPLATFORM_EXPORT ESqlFailure : public EDatabaseError
{
public:
    ESqlFailure(SqlFailureKind failure, QString message, QString detail = QString())
        : EDatabaseError(std::move(message), std::move(detail)), m_failure(failure)
    {
    }
    SqlFailureKind failure() const { return m_failure; }

private:
    SqlFailureKind m_failure;
};

// A deadlock or serialisation failure: the transaction was rolled back and nothing of it was
// written, so the whole of it may be tried again.
class VXLPLATFORM_EXPORT EApplyContention : public ESqlFailure
{
public:
    explicit EApplyContention(QString message, QString detail = QString())
        : ESqlFailure(SqlFailureKind::Contention, std::move(message), std::move(detail))
    {
    }
};

} // namespace vxl
