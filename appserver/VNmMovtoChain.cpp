#include "VNmMovtoChain.h"

#include "platform/rtl/RtlConsts.h"

#include <QSqlError>
#include <QDateTime>
#include <QSqlQuery>

namespace VNmMovto
{

namespace
{

constexpr int kPacket = 5000;

[[noreturn]] void fail(const QSqlQuery &q)
{
    throw vxl::EDatabaseError(vxl::SqlDatabase::errorText(q.lastError()));
}

// A shared database: its server authenticates the login and guards the rows, and users write
// through the owner's functions of its access script.
bool isShared(vxl::SqlDatabase &db)
{
    return db.driver().authenticatesUsers();
}

// A row's hash on SQLite, by the sessions' own vx_huella: its predecessor's hash, then each field
// as PostgreSQL's nm_hmovt_contenido writes it. The user and the operation are given apart: the
// seal computes them in the same statement that completes the row.
QString sqliteSeal(const QString &ante, const QString &row, const QString &user,
                   const QString &operation)
{
    return QStringLiteral("vx_huella(%1, %2.cod_empr, %2.fec_audi, %2.tip_oper, %3, %2.nom_logi, "
                          "%2.val_ante, %2.val_nuev, %4)")
        .arg(ante, row, user, operation);
}

// The hash a row's content and its stored predecessor give now, by the database's own function.
QString recomputed(vxl::SqlDatabase &db)
{
    if (isShared(db))
        return QStringLiteral(
            "encode(sha256(convert_to(COALESCE(r.has_ante, '') || nm_hmovt_contenido(r.cod_empr, "
            "r.fec_audi, r.tip_oper, r.cod_usua, r.nom_logi, r.val_ante, r.val_nuev, r.ide_oper), "
            "'UTF8')), 'hex')");
    return sqliteSeal(QStringLiteral("COALESCE(r.has_ante, '')"), QStringLiteral("r"),
                      QStringLiteral("r.cod_usua"), QStringLiteral("r.ide_oper"));
}

qlonglong firstId(vxl::SqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db.connection());
    q.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec()) fail(q);
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Why row (whose stored predecessor is ante and hash audi) does not follow last, the row before
// it in the chain.
void classifyLink(vxl::SqlDatabase &db, ChainCheck &check, qlonglong row, const QString &ante,
                  const QString &audi, qlonglong last)
{
    check.row = row;
    const QVariant company = check.company;
    const qlonglong same = firstId(
        db,
        QStringLiteral("SELECT ide_audi FROM nm_hmovt WHERE cod_empr = ? AND has_audi = ? AND "
                       "ide_audi <> ? ORDER BY ide_audi LIMIT 1"),
        {company, audi, row});
    if (same) {
        check.broken = ChainCheck::Duplicate;
        check.other = same;
        return;
    }
    const qlonglong follows = ante.isEmpty() ? 0
                                             : firstId(db,
                                                       QStringLiteral(
                                                           "SELECT ide_audi FROM nm_hmovt WHERE "
                                                           "cod_empr = ? AND has_audi = ? ORDER "
                                                           "BY ide_audi LIMIT 1"),
                                                       {company, ante});
    if (!follows) {
        check.broken = ChainCheck::Missing;
        check.other = last;
        return;
    }
    if (follows > row) {
        check.broken = ChainCheck::Displaced;
        check.other = follows;
        return;
    }
    // It continues an earlier row, as the rows after that one already do: the chain forks there.
    check.broken = ChainCheck::Inserted;
    check.row = firstId(db,
                        QStringLiteral("SELECT MIN(ide_audi) FROM nm_hmovt WHERE cod_empr = ? AND "
                                       "ide_audi > ? AND has_audi IS NOT NULL"),
                        {company, follows});
    check.other = row;
    check.follows = follows;
}

ChainCheck checkCompany(vxl::SqlDatabase &db, int company)
{
    ChainCheck check;
    check.company = company;
    // When the chain began (its change of the schema): a row without a hash written since is
    // unsealed, not older than the chain, even when no row before it has one.
    QDateTime chainStart;
    {
        QSqlQuery v(db.connection());
        if (v.exec(QStringLiteral("SELECT fec_vers FROM gn_versi WHERE num_vers = 8")) && v.next())
            chainStart =
                vxl::convertValue(vxl::TFieldType::ftDateTime, v.value(0)).toDateTime();
    }
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("SELECT r.ide_audi, r.has_ante, r.has_audi, CASE WHEN r.has_audi IS "
                             "NULL THEN NULL ELSE %1 END, r.fec_audi FROM nm_hmovt r WHERE "
                             "r.cod_empr = ? AND r.ide_audi > ? ORDER BY r.ide_audi LIMIT %2")
                  .arg(recomputed(db))
                  .arg(kPacket));
    QString previous;
    qlonglong last = 0, after = 0;
    bool started = false;
    // After the first break the walk goes on, looking only for rows changed since they were
    // sealed: one forged link must not hide the tampering after it.
    bool broken = false;
    const auto alteredAfterBreak = [&](qlonglong row) {
        if (check.alteredAfter++ == 0) check.firstAlteredAfter = row;
    };
    QVector<QVariantList> pendingLinks; // a link break is classified once the packet is read
    for (;;) {
        q.bindValue(0, company);
        q.bindValue(1, after);
        if (!q.exec()) fail(q);
        int read = 0;
        while (q.next()) {
            ++read;
            after = q.value(0).toLongLong();
            if (broken) {
                if (!q.value(2).isNull() && q.value(3).toString() != q.value(2).toString())
                    alteredAfterBreak(after);
                continue;
            }
            if (q.value(2).isNull()) {
                const QDateTime written =
                    vxl::convertValue(vxl::TFieldType::ftDateTime, q.value(4)).toDateTime();
                if (started || (chainStart.isValid() && written.isValid() && written >= chainStart)) {
                    check.broken = ChainCheck::Unsealed;
                    check.row = after;
                    check.other = last;
                    broken = true;
                    continue;
                }
                ++check.before;
                continue;
            }
            const QString ante = q.value(1).toString();
            const QString audi = q.value(2).toString();
            if (!started) check.firstSealed = after;
            if (q.value(3).toString() != audi) {
                check.broken = ChainCheck::Altered;
                check.row = after;
                check.other = last;
                broken = true;
                continue;
            }
            if (ante != (started ? previous : QString())) {
                pendingLinks << QVariantList{after, ante, audi, last};
                broken = true;
                continue;
            }
            started = true;
            previous = audi;
            last = after;
            ++check.sealed;
        }
        if (read < kPacket) break;
    }
    q.finish();
    if (!pendingLinks.isEmpty()) {
        const QVariantList &l = pendingLinks.first();
        classifyLink(db, check, l.at(0).toLongLong(), l.at(1).toString(), l.at(2).toString(),
                     l.at(3).toLongLong());
    }
    if (!broken) check.head = previous;
    return check;
}

} // namespace

QString ChainCheck::linkMessage() const
{
    const QString who = QStringLiteral("Empresa %1: ").arg(company);
    const QString at = QStringLiteral("la cadena de auditoría se rompe en la fila %1: ").arg(row);
    switch (broken) {
    case Intact:
        if (sealed == 0 && before == 0)
            return who + QStringLiteral("la auditoría no tiene filas que pueda leer.");
        if (sealed == 0)
            return who + QStringLiteral("ninguna fila de auditoría tiene huella todavía; las %1 "
                                        "filas se escribieron antes de que existiera la cadena.")
                             .arg(before);
        return who +
               QStringLiteral("la cadena de auditoría está íntegra: %1 filas selladas desde la "
                              "fila %2")
                   .arg(sealed)
                   .arg(firstSealed) +
               (before ? QStringLiteral("; las %1 filas anteriores se escribieron antes de que "
                                        "existiera la cadena y no tienen huella")
                             .arg(before)
                       : QString()) +
               QStringLiteral(". Última huella: %1.").arg(head);
    case Unsealed:
        return who + at +
               QStringLiteral("no tiene huella (la escribió otro programa o se la quitaron).");
    case Altered:
        return who + at +
               QStringLiteral("su contenido ya no corresponde a su huella (fue modificada).");
    case Missing:
        return who + at +
               (other ? QStringLiteral("falta la fila que la precedía en la cadena (fue borrada); "
                                       "la anterior que queda es la %1.")
                            .arg(other)
                      : QStringLiteral("faltan las filas que la precedían en la cadena (fueron "
                                       "borradas)."));
    case Duplicate:
        return who + at + QStringLiteral("repite la fila %1 (fue insertada).").arg(other);
    case Displaced:
        return who + at +
               QStringLiteral("en la cadena sigue a la fila %1, que está después (se cambió el "
                              "orden de las filas).")
                   .arg(other);
    case Inserted:
        return who + at +
               QStringLiteral("ella y la fila %1 siguen ambas a la fila %2 en la cadena: unas "
                              "filas fueron insertadas entre la %2 y la %1.")
                   .arg(other)
                   .arg(follows);
    }
    return QString();
}

QString ChainCheck::message() const
{
    QString text = linkMessage();
    if (alteredAfter == 0) return text;
    if (text.endsWith(u'.')) text.chop(1);
    return text + (alteredAfter == 1
                       ? QStringLiteral("; además, la fila %1, posterior, fue modificada.")
                             .arg(firstAlteredAfter)
                       : QStringLiteral("; además, %1 filas posteriores fueron modificadas, la "
                                        "primera la %2.")
                             .arg(alteredAfter)
                             .arg(firstAlteredAfter));
}

bool hasAuditChain(vxl::SqlDatabase &db)
{
    const QHash<QString, vxl::TColumnType> *trail = db.tableColumns(QStringLiteral("nm_hmovt"));
    return trail && trail->contains(QStringLiteral("has_audi")) &&
           trail->contains(QStringLiteral("has_ante"));
}

QVector<ChainCheck> verifyAuditChain(vxl::SqlDatabase &db, int company)
{
    if (!hasAuditChain(db))
        throw vxl::EDatabaseError(
            QStringLiteral("La auditoría de %1 no está encadenada: una base de PostgreSQL se pone "
                           "al día con --init-database; un archivo SQLite, al abrirlo con permiso "
                           "de escritura.")
                .arg(db.describe()));
    QList<int> companies;
    if (company >= 0) {
        companies << company;
    } else {
        QSqlQuery q(db.connection());
        if (!q.exec(QStringLiteral("SELECT DISTINCT cod_empr FROM nm_hmovt ORDER BY cod_empr")))
            fail(q);
        while (q.next())
            companies << q.value(0).toInt();
    }
    QVector<ChainCheck> checks;
    for (int c : companies)
        checks << checkCompany(db, c);
    return checks;
}

QVariant chainChecksVariant(const QVector<ChainCheck> &checks)
{
    QVariantList list;
    for (const ChainCheck &c : checks)
        list << QVariant(QVariantList{c.company, int(c.broken), c.row, c.other, c.before, c.sealed,
                                      c.head, c.message()});
    return list;
}

QStringList sqliteChainStatements(vxl::SqlDatabase &db)
{
    const QHash<QString, vxl::TColumnType> *trail = db.tableColumns(QStringLiteral("nm_hmovt"));
    if (!trail) return {};
    QStringList sql;
    for (const char *column : {"has_ante", "has_audi"})
        if (!trail->contains(QString::fromLatin1(column)))
            sql << QStringLiteral("ALTER TABLE nm_hmovt ADD COLUMN %1 TEXT")
                       .arg(QString::fromLatin1(column));
    // The changes allowed, as before the chain: the user and the operation of a row written
    // without them, each given once by an earlier version's session. The seal is never changed.
    QStringList kept;
    for (const char *column : {"cod_empr", "fec_audi", "tip_oper", "nom_logi", "val_ante",
                               "val_nuev", "has_ante", "has_audi"})
        kept << QStringLiteral("NEW.%1 IS OLD.%1").arg(QString::fromLatin1(column));
    QStringList once;
    for (const char *column : {"cod_usua", "ide_oper"})
        once << QStringLiteral("(NEW.%1 IS OLD.%1 OR OLD.%1 IS NULL)")
                    .arg(QString::fromLatin1(column));
    // The seal reads the company's last hash from the index alone.
    sql << QStringLiteral("CREATE INDEX IF NOT EXISTS nm_hmovt_cade ON nm_hmovt (cod_empr, "
                          "ide_audi, has_audi)")
        << QStringLiteral("DROP TRIGGER IF EXISTS nm_hmovt_sin_cambios")
        << QStringLiteral("CREATE TRIGGER nm_hmovt_sin_cambios BEFORE UPDATE ON nm_hmovt WHEN NOT "
                          "(NEW.ide_audi = OLD.ide_audi AND %1 AND %2) BEGIN SELECT RAISE(ABORT, "
                          "'Las filas de auditoría no se pueden modificar ni borrar.'); END")
               .arg(kept.join(QStringLiteral(" AND ")), once.join(QStringLiteral(" AND ")));
    return sql;
}

QString sqliteSealTrigger()
{
    // Before the file's trigger writes a row, the session writes it whole instead, completed (the
    // user of a delete, the operation) and sealed, and drops the file's: one insert, as without
    // the chain. The previous row is the company's last sealed one: rows another program wrote
    // stay unsealed. One row of VALUES, not an INSERT ... SELECT: SQLite first copies what a
    // SELECT gives into a table of its own when the table inserted into has row triggers, as
    // the trail has (a tenth of the writer's time). The user, the operation and the previous hash
    // are each written twice, for the column and for the hash, and read the same both times:
    // nothing is written between. Keeping them in a table of the session to read them once
    // costs more than reading them twice: a write and two reads of that table against two reads.
    const QString user = QStringLiteral("COALESCE(NEW.cod_usua, (SELECT cod_usua FROM vx_sesion))");
    // The session's open operation names its company (see openTrailOperation).
    const QString operation = QStringLiteral(
        "COALESCE(NEW.ide_oper, (SELECT ide_oper FROM vx_oper WHERE cod_empr = NEW.cod_empr))");
    // The trail's last row, found at the end of the table without a search, is the company's
    // last sealed one when it is the company's and sealed, as it is while one company is written;
    // otherwise the company's index gives it.
    const QString ante = QStringLiteral(
        "COALESCE((SELECT CASE WHEN l.cod_empr = NEW.cod_empr THEN l.has_audi END FROM "
        "main.nm_hmovt l ORDER BY l.ide_audi DESC LIMIT 1), (SELECT p.has_audi FROM main.nm_hmovt "
        "p WHERE p.cod_empr = NEW.cod_empr AND p.has_audi IS NOT NULL ORDER BY p.ide_audi DESC "
        "LIMIT 1), '')");
    return QStringLiteral(
               "CREATE TEMP TRIGGER IF NOT EXISTS vx_sesion_sella BEFORE INSERT ON main.nm_hmovt "
               "WHEN NEW.has_audi IS NULL BEGIN INSERT INTO nm_hmovt (cod_empr, fec_audi, "
               "tip_oper, cod_usua, nom_logi, val_ante, val_nuev, ide_oper, has_ante, has_audi) "
               "VALUES (NEW.cod_empr, NEW.fec_audi, NEW.tip_oper, %1, NEW.nom_logi, NEW.val_ante, "
               "NEW.val_nuev, %2, %3, %4); SELECT RAISE(IGNORE); END")
        .arg(user, operation, ante, sqliteSeal(ante, QStringLiteral("NEW"), user, operation));
}

} // namespace VNmMovto
