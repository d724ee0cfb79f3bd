#pragma once
// The trail's chain: every row of nm_hmovt carries the SHA-256 (has_audi) of the hash of the
// previous row of its company (has_ante, empty for the first) followed by its own content, so
// that a row changed, removed, added or moved breaks the chain where it happened.
//
// The database seals each row in the transaction that writes it. On PostgreSQL a trigger of the
// access script does, taking the company's turn first so that two transactions never chain to
// the same row. On SQLite the file's own triggers stay plain SQL, so that any other program (the
// sqlite3 shell, the suite's others) can still write movements; in this program's own sessions
// a trigger of the session (TEMP, like the ones that completed the user and the operation)
// writes each row sealed in place of the file trigger's, calling a hash function only these
// sessions register. A row another program
// writes is therefore left unsealed, and the verification names it: it is part of the trail
// but was not written by the module. SQLite lets one writer at a time into a file, so the chain
// cannot fork there.
//
// Rows written before the chain existed keep no hash; the chain starts after them and the
// verification counts them apart. The hash is not keyed: whoever may rewrite the whole table can
// rebuild the chain after it. The head (the last row's hash) that the verification tells is what
// an auditor writes down to detect that too.

#include "VNmMovtoSrvExport.h"
#include "platform/sql/SqlDatabase.h"

namespace VNmMovto
{

// What the verification found in one company's chain.
struct ChainCheck {
    enum Break {
        Intact,
        Unsealed,  // a row after the chain's start without a hash
        Altered,   // its content no longer gives its hash
        Missing,   // the row it follows in the chain is gone
        Duplicate, // the same row as another, twice
        Displaced, // it follows in the chain a row that comes after it
        Inserted,  // rows that continue the chain from the same row as a later one
    };
    int company = 0;
    qlonglong before = 0;     // rows written before the chain existed
    qlonglong sealed = 0;     // sealed rows checked, up to the break
    qlonglong firstSealed = 0;
    Break broken = Intact;
    qlonglong row = 0;        // the first broken link (ide_audi)
    qlonglong other = 0;      // the row it is told against
    qlonglong follows = 0;    // Inserted: the row both continue
    QString head;             // the hash of the last sealed row, when intact
    // Rows after the first break whose content no longer gives their own hash: a break does not
    // hide what was changed after it. How many, and the first.
    qlonglong alteredAfter = 0;
    qlonglong firstAlteredAfter = 0;
    // In Spanish, one line.
    VNMMOVTOSRV_EXPORT QString message() const;
    QString linkMessage() const; // the first break alone
};

// Whether the database's trail is sealed (one prepared by an earlier version is not).
VNMMOVTOSRV_EXPORT bool hasAuditChain(vxl::SqlDatabase &db);
// Walks the chain of company, or of every company of the trail the session may read when
// company is negative, in packets; each chain up to its first broken link.
VNMMOVTOSRV_EXPORT QVector<ChainCheck> verifyAuditChain(vxl::SqlDatabase &db, int company = -1);
// The same as a variant list for a remote call: per company [company, broken, row, other,
// before, sealed, head, message].
QVariant chainChecksVariant(const QVector<ChainCheck> &checks);

// The SQLite statements that give a trail made by sqliteAuditStatements its chain.
QStringList sqliteChainStatements(vxl::SqlDatabase &db);
// The SQLite session trigger that writes a trail row completed (the user of a delete, the
// operation) and sealed in place of the one the file's trigger writes, for a trail with a chain.
VNMMOVTOSRV_EXPORT QString sqliteSealTrigger();

} // namespace VNmMovto
