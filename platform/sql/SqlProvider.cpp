/*
 * Reads the rows of a named statement and writes a client's changes back, on the SqlDatabase given
 * to each call. A read parses the text into a cached ParsedStatement, binds the parameters in
 * placeholder order, and then fetches everything or, where KeysetQuery can parse the statement,
 * one packet at a time. A PacketRead carries the position between packets: the keys of the last
 * row, and the identities already sent. A write passes each entry of the delta through a
 * SqlResolver inside one transaction, which starts again from the first entry after contention.
 */
#include "SqlProvider.h"
#include "platform/rtl/RtlConsts.h"
#include "platform/rtl/Unicode.h"
#include "KeysetQuery.h"
#include "SqlCursor.h"
#include "SqlResolver.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QThread>
#include <algorithm>

namespace vxl
{

SqlProvider::SqlProvider(const QString &name, const QString &statement, const QString &mainTable)
    : m_name(name), m_statement(statement), m_mainTable(mainTable)
{
}

// Puts the provider's name before the database's text. The result is a plain EDatabaseError, so a
// failure that already has a kind must not be passed through here.
void SqlProvider::fail(const QString &databaseMessage) const
{
    throw EDatabaseError(msg::providerSqlError().arg(m_name, databaseMessage));
}

// The reference returned points into the cache and holds only until a later call adds or clears
// entries, so callers finish with it before they parse another text.
const ParsedStatement &SqlProvider::parsed(const QString &commandText)
{
    auto it = m_parsed.find(commandText);
    if (it == m_parsed.end()) {
        // Checked only when the text is not in the cache, since a cached text has passed this test
        // already.
        if (const UnstorableText bad = unstorableText(commandText))
            throw EDatabaseError(msg::unstorableValue().arg(
                QStringLiteral("El texto de la consulta de %1").arg(m_name), bad.what()));
        // The whole cache goes at once: with 256 texts held, the next new one empties it, and the
        // others are parsed again when they come back.
        if (m_parsed.size() >= 256) m_parsed.clear(); // bounded, as the statement cache is
        it = m_parsed.insert(commandText, parsePlaceholders(commandText));
    }
    return it.value();
}

// Gives one value for each name in st.names, in that order, because binding is by position. A name
// listed twice yields its value twice.
QVector<QVariant> SqlProvider::boundValues(const ParsedStatement &st, const TParams &params,
                                           const SqlDriver &driver) const
{
    QVector<QVariant> values;
    values.reserve(st.names.size());
    for (const QString &name : st.names) {
        const TParam *p = params.FindParam(name);
        // A parameter that was not supplied is an error and is not taken as null; a null has to be
        // given as such.
        if (!p) throw EDatabaseError(msg::paramNoValue().arg(m_name, name));
        values << driver.bindValue(p->DataType(), p->Value(),
                                   QStringLiteral("El parámetro '%1'").arg(name));
    }
    return values;
}

QPair<QString, QVector<QVariant>>
SqlProvider::boundStatement(SqlDatabase &db, const QString &commandText, const TParams &params)
{
    // A blank command text stands for the provider's own statement, and the methods that read
    // packets follow the same rule. If both are blank there is nothing to run.
    const QString text = commandText.trimmed().isEmpty() ? m_statement : commandText;
    if (text.trimmed().isEmpty()) throw EDatabaseError(msg::providerNoStatement().arg(m_name));
    const ParsedStatement &st = parsed(text);
    return {st.sql, boundValues(st, params, db.driver())};
}

// Guesses a column's type from the Qt type the driver reports, for columns the database has no
// type for. Qt types not listed here are treated as text.
static TFieldType typeOfMeta(int id)
{
    switch (id) {
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return TFieldType::ftInteger;
    case QMetaType::Double:
    case QMetaType::Float:
        return TFieldType::ftFloat;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return TFieldType::ftDateTime;
    case QMetaType::QByteArray:
        return TFieldType::ftBlob;
    default:
        return TFieldType::ftString;
    }
}

void SqlProvider::describe(SqlDatabase &db, const QSqlRecord &rec, TDataPacket &packet,
                           QVector<TFieldType> &types) const
{
    const int n = rec.count();
    packet.columns.reserve(n);
    types.resize(n);
    for (int i = 0; i < n; ++i) {
        const QSqlField f = rec.field(i);
        // The type the database knows for that column name wins over the driver's. A name it does
        // not know, as a computed column's may be, falls back to the Qt type.
        TColumnType ct = db.columnType(f.name());
        if (ct.type == TFieldType::ftUnknown) ct.type = typeOfMeta(f.metaType().id());
        packet.columns.append({f.name(), ct.type, ct.size});
        types[i] = ct.type;
    }
}

// Unlike the public reads, this takes the text as it comes, so getRecords replaces a blank one
// beforehand.
TDataPacket SqlProvider::fetch(SqlDatabase &db, const QString &commandText, const TParams &params)
{
    const ParsedStatement &st = parsed(commandText);
    return readBound(db, st.sql, boundValues(st, params, db.driver()));
}

// Tries the streamed read first and goes on to a prepared query when readStreamed answers false.
// Both ways use describe to fill the columns and to settle the type each value is converted to.
TDataPacket SqlProvider::readBound(SqlDatabase &db, const QString &sql,
                                   const QVector<QVariant> &values)
{
    {
        // Straight from the connection where the engine reads so; through the Qt driver else.
        TDataPacket packet;
        QVector<TFieldType> types;
        try {
            if (db.readStreamed(
                    sql, values,
                    [&](const QSqlRecord &rec) {
                        describe(db, rec, packet, types);
                        return types;
                    },
                    packet))
                return packet;
        } catch (const ESqlFailure &) {
            // This already carries its failure kind and the user's words. Passing it through fail
            // would leave a plain EDatabaseError, so this catch has to stand before the general
            // one.
            throw;
        } catch (const EDatabaseError &e) {
            fail(e.message());
        }
    }
    // A pointer, because a reference could not be declared before the try and set inside it. The
    // query remains the database's, so each path below finishes it once it has run and leaves no
    // result open on it.
    QSqlQuery *prepared = nullptr;
    try {
        prepared = &db.prepared(sql);
    } catch (const ESqlFailure &) {
        throw;
    } catch (const EDatabaseError &e) {
        fail(e.message());
    }
    QSqlQuery &q = *prepared;
    TDataPacket packet;
    QVector<TFieldType> types;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec()) {
        // Copied before finish, which can clear the query's last error.
        const QSqlError error = q.lastError();
        q.finish();
        db.raise(error, SqlAction::Read, m_name);
    }
    describe(db, q.record(), packet, types);
    try {
        // Rows gather in the same packet, up to 4096 for each call, until the reader reports that
        // there are no more. The empty body is intended, as the condition does the work.
        while (sqlReadRows(q, types, 4096, packet.rows)) {
        }
    } catch (const ESqlReadError &e) {
        q.finish();
        db.raise(e.error(), SqlAction::Read, m_name);
    }
    q.finish();
    return packet;
}

TDataPacket SqlProvider::readBoundAgainOnLoss(SqlDatabase &db, const QString &sql,
                                              const QVector<QVariant> &values)
{
    // The count taken before the read tells a lost connection from any other error. If it has not
    // moved, the statement itself failed and would fail again, so the error goes on to the caller.
    // A failure of the second read is not retried.
    const int losses = db.lossCount();
    try {
        return readBound(db, sql, values);
    } catch (const EDatabaseError &) {
        // A read is safe to repeat once on a fresh connection.
        if (db.lossCount() == losses) throw;
        return readBound(db, sql, values);
    }
}

// Takes its own copy of the query, so the read can outlive the call that parsed it.
PacketRead::PacketRead(const KeysetQuery &q, QVector<QVariant> v)
    : query(std::make_unique<KeysetQuery>(q)), values(std::move(v))
{
}

// Defined here, where KeysetQuery is a complete type, as the unique_ptr needs in order to delete
// it.
PacketRead::~PacketRead() = default;

TDataPacket SqlProvider::firstPacket(SqlDatabase &db, const QString &commandText,
                                     const TParams &params, int packetRecords,
                                     std::unique_ptr<PacketRead> &read)
{
    return packetAt(db, commandText, params, 0, packetRecords, read);
}

// Reads count rows from the zero-based offset. On return, read holds the continuation, or is null
// when there is nothing more to ask for.
TDataPacket SqlProvider::packetAt(SqlDatabase &db, const QString &commandText,
                                  const TParams &params, int offset, int count,
                                  std::unique_ptr<PacketRead> &read, const KeySample *sample)
{
    read.reset();
    const QString text = commandText.trimmed().isEmpty() ? m_statement : commandText;
    if (text.trimmed().isEmpty()) throw EDatabaseError(msg::providerNoStatement().arg(m_name));
    const ParsedStatement &st = parsed(text);
    const std::optional<KeysetQuery> query = KeysetQuery::parse(st.sql);
    // A statement that cannot be read by keys is fetched whole and count is ignored. The rows
    // before offset are dropped, and an offset past the end, such as 30 with 20 rows, gives an
    // empty packet.
    if (!query) {
        TDataPacket whole = getRecords(db, commandText, params);
        whole.rows = whole.rows.mid(std::min<qsizetype>(std::max(offset, 0), whole.rows.size()));
        return whole;
    }
    auto next = std::make_unique<PacketRead>(*query, boundValues(st, params, db.driver()));
    next->offset = std::max(offset, 0);
    int skip = 0;
    // A sampled row near the target replaces a long skip from the start with a short one after
    // known keys. When startFor answers false it has left its outputs untouched, so the plain
    // offset stands.
    if (sample && offset > 0 &&
        sample->startFor(offset, query->nullsAfterFirstKey(db.driver()), next->after,
                         next->fromFirstNull, skip))
        next->offset = skip;
    TDataPacket packet = nextPacket(db, *next, count);
    if (!packet.eof) read = std::move(next);
    return packet;
}

// Finds where to begin reading so that few rows are skipped on the way to target. Entries must be
// sorted by position for the binary search. With entries at 99, 199 and 299 and a target of 250,
// it gives the keys of row 199 and a skip of 50: the rows after 199 begin at 200, and 50 further
// on is 250.
bool KeySample::startFor(int target, bool nullsAfterFirstKey, QVector<QVariant> &after,
                         bool &fromFirstNull, int &skip) const
{
    // The last sampled row before the target.
    const auto it =
        std::lower_bound(entries.begin(), entries.end(), target,
                         [](const Entry &e, int position) { return e.position < position; });
    if (it == entries.begin()) return false;
    if (it == entries.end() && !complete) return false; // past what is sampled yet
    const Entry &e = *(it - 1);
    // Whether the chosen entry already lies among the rows whose first key is null, where that key
    // no longer separates values from nulls and its own keys serve as the start.
    const bool tailEntry = nullsAfterFirstKey && isNullValue(e.keys.value(0));
    if (nullsAfterFirstKey && !tailEntry &&
        (it == entries.end() || isNullValue(it->keys.value(0)))) {
        // Between the last sampled row with a value and the first sampled null: the rows after
        // a value end where the nulls begin.
        if (tailStart < 0) return false;
        // The skip is counted from the first null instead of from a key: with tailStart 240 and
        // target 250 it is 10. A target before tailStart uses the entry's keys as usual.
        if (target >= tailStart) {
            after.clear();
            fromFirstNull = true;
            skip = target - tailStart;
            return true;
        }
    }
    after = e.keys;
    fromFirstNull = false;
    skip = target - e.position - 1;
    return true;
}

// Asks for the end of the result directly, without walking the rows before it. A statement that
// cannot be read by keys is returned whole.
TDataPacket SqlProvider::lastPacket(SqlDatabase &db, const QString &commandText,
                                    const TParams &params, int count)
{
    const QString text = commandText.trimmed().isEmpty() ? m_statement : commandText;
    if (text.trimmed().isEmpty()) throw EDatabaseError(msg::providerNoStatement().arg(m_name));
    const ParsedStatement &st = parsed(text);
    const std::optional<KeysetQuery> query = KeysetQuery::parse(st.sql);
    if (!query) return getRecords(db, commandText, params);
    QVector<QVariant> values = boundValues(st, params, db.driver());
    // The values are passed in to be completed along with the text, so this sql and these values
    // belong together.
    const QString sql = query->lastPacketSql(db.driver(), std::max(1, count), values);
    TDataPacket packet = readBoundAgainOnLoss(db, sql, values);
    QVector<QVariant> last, identities;
    query->takeKeys(packet, last, identities, packet.keys);
    packet.keyCount = query->keyCount();
    // The rows come from the database last first, and their keys with them.
    backInOrder(packet);
    packet.eof = true;
    return packet;
}

// Reverses the rows, and the keys in groups of keyCount. With two keys a row, a1 a2 b1 b2 becomes
// b1 b2 a1 a2; reversing the flat list would also swap the keys inside each row.
void SqlProvider::backInOrder(TDataPacket &packet)
{
    std::reverse(packet.rows.begin(), packet.rows.end());
    const int k = packet.keyCount;
    // Without keys there is nothing more to turn round, and the division below would be by zero.
    if (k <= 0) return;
    QVector<QVariant> keys;
    keys.reserve(packet.keys.size());
    for (qsizetype r = packet.keys.size() / k - 1; r >= 0; --r)
        for (int i = 0; i < k; ++i)
            keys << std::move(packet.keys[r * k + i]);
    packet.keys = std::move(keys);
}

// Resolves the text and parses it for reading by keys. The values are filled only when a query
// comes back, so callers test the result first.
std::optional<KeysetQuery> SqlProvider::keysetFor(SqlDatabase &db, const QString &commandText,
                                                  const TParams &params, QVector<QVariant> &values)
{
    const QString text = commandText.trimmed().isEmpty() ? m_statement : commandText;
    if (text.trimmed().isEmpty()) throw EDatabaseError(msg::providerNoStatement().arg(m_name));
    const ParsedStatement &st = parsed(text);
    std::optional<KeysetQuery> query = KeysetQuery::parse(st.sql);
    if (query) values = boundValues(st, params, db.driver());
    return query;
}

TDataPacket SqlProvider::packetAfter(SqlDatabase &db, const QString &commandText,
                                     const TParams &params, const QVector<QVariant> &keys,
                                     int count, std::unique_ptr<PacketRead> &read)
{
    read.reset();
    QVector<QVariant> values;
    const std::optional<KeysetQuery> query = keysetFor(db, commandText, params, values);
    // Keys come only with packets of a statement read so: others are the client's mistake.
    if (!query || keys.size() != query->keyCount()) throw EDatabaseError(msg::cursorGone());
    auto next = std::make_unique<PacketRead>(*query, std::move(values));
    // The new read knows only this position. Its set of sent rows starts empty, so rows from
    // packets before this one are not recognised as repeats.
    next->after = keys;
    TDataPacket packet = nextPacket(db, *next, count);
    if (!packet.eof) read = std::move(next);
    return packet;
}

TDataPacket SqlProvider::packetBefore(SqlDatabase &db, const QString &commandText,
                                      const TParams &params, const QVector<QVariant> &keys,
                                      int count)
{
    QVector<QVariant> values;
    const std::optional<KeysetQuery> query = keysetFor(db, commandText, params, values);
    if (!query || keys.size() != query->keyCount()) throw EDatabaseError(msg::cursorGone());
    // The rows after the keys in the order reversed, as the rows after them are read: the
    // nulls of a first key that come at the other end follow those with a value.
    PacketRead back(query->reversed(db.driver()), std::move(values));
    back.after = keys;
    TDataPacket packet = nextPacket(db, back, count);
    backInOrder(packet);
    // No PacketRead is handed out for reading backwards, so the packet is closed whatever
    // nextPacket found.
    packet.eof = true;
    return packet;
}

// Searches for the first row at or after from that meets the terms. False means the search cannot
// be made this way for this statement or these terms. True with position -1 means it was made and
// found nothing; otherwise position is the row's zero-based place, and packet begins with that
// row.
bool SqlProvider::locate(SqlDatabase &db, const QString &commandText, const TParams &params,
                         const QVector<TLocateTerm> &terms, int from, int count,
                         TDataPacket &packet, int &position, std::unique_ptr<PacketRead> &read,
                         const KeySample *sample)
{
    read.reset();
    position = -1;
    packet = TDataPacket();
    const QString text = commandText.trimmed().isEmpty() ? m_statement : commandText;
    if (text.trimmed().isEmpty()) throw EDatabaseError(msg::providerNoStatement().arg(m_name));
    const ParsedStatement &st = parsed(text);
    const std::optional<KeysetQuery> query = KeysetQuery::parse(st.sql);
    if (!query) return false;
    const SqlDriver &driver = db.driver();
    QVector<QVariant> conditionValues;
    const std::optional<QString> condition = query->locateCondition(driver, terms, conditionValues);
    if (!condition) return false;
    const QVector<QVariant> bound = boundValues(st, params, driver);
    const bool nullsAfter = query->nullsAfterFirstKey(driver);

    // Where the search starts: after the keys of row from - 1, found from the sampled row
    // before it when there is one.
    QVector<QVariant> after;
    bool fromFirstNull = false;
    if (from > 0) {
        // Row from - 1 is reached by skipping the rows before it. With from 100 and no sample,
        // skip is 99 and the 100th row is asked for, at position 99. With a sampled row at 79,
        // skip becomes 19 and the 20th row after it is that same one. A false answer from startFor
        // leaves the plain skip.
        int skip = from - 1;
        if (sample) sample->startFor(from - 1, nullsAfter, after, fromFirstNull, skip);
        QVector<QVariant> values = bound;
        const QString sql = query->keysAtSql(driver, after, skip + 1, values, fromFirstNull);
        const TDataPacket keys = readBoundAgainOnLoss(db, sql, values);
        if (keys.rows.isEmpty()) return true; // fewer rows than that
        after = keys.rows.first();
        // The keys now name a real row, so the search goes on from them and no longer from the
        // start of the nulls.
        fromFirstNull = false;
    }
    TDataPacket found;
    // Runs twice at most: the second pass has fromFirstNull set, and an empty result then ends the
    // search with position still at -1.
    for (;;) {
        QVector<QVariant> values = bound;
        const QString sql =
            query->locateSql(driver, after, fromFirstNull, *condition, conditionValues, values);
        found = readBoundAgainOnLoss(db, sql, values);
        if (!found.rows.isEmpty()) break;
        // The rows after a first key that is a value end; those with a null one may follow.
        if (fromFirstNull || after.isEmpty() || isNullValue(after.first()) || !nullsAfter)
            return true;
        fromFirstNull = true;
    }
    auto next = std::make_unique<PacketRead>(*query, bound);
    QVector<QVariant> identities;
    // The found row's keys stay with it, as every packet's do: the window reads the rows before
    // and after the packet it holds by them.
    QVector<QVariant> keys;
    query->takeKeys(found, next->after, identities, keys);
    // Marks the found row as sent, so that nextPacket leaves it out if it turns up again.
    next->sent.insert(KeysetQuery::identityNumber(identities.value(0)));
    {
        QVector<QVariant> values = bound;
        const QString sql = query->countThroughSql(driver, next->after, values);
        const TDataPacket counted = readBoundAgainOnLoss(db, sql, values);
        // The count includes the found row, so a count of 7 gives position 6. The floor of 0 also
        // covers an answer with no rows.
        position = std::max(0, counted.rows.value(0).value(0).toInt() - 1);
    }
    packet = std::move(found);
    packet.keys = std::move(keys);
    packet.keyCount = query->keyCount();
    // With a count of 1 nothing has looked beyond the found row, so a read is handed out and the
    // next packet discovers whether more follow.
    packet.eof = false;
    if (count > 1) {
        TDataPacket more = nextPacket(db, *next, count - 1);
        for (auto &row : more.rows)
            packet.rows.append(std::move(row));
        if (more.keyCount == packet.keyCount)
            packet.keys += more.keys;
        else if (!more.rows.isEmpty())
            packet.keys.clear(); // keys for some rows and not others would misplace them
        packet.eof = more.eof;
    }
    if (!packet.eof) read = std::move(next);
    return true;
}

// Collects up to count rows not sent before, and moves read forward as it goes. Several queries
// may be needed: if 50 rows are asked for and 3 of them were already sent, 47 are kept and the
// next round asks for 3 more after the last keys.
TDataPacket SqlProvider::nextPacket(SqlDatabase &db, PacketRead &read, int count)
{
    count = std::max(1, count);
    TDataPacket out;
    for (;;) {
        const int wanted = count - int(out.rows.size());
        // A fresh copy for each round, because packetSql completes the values for the text it
        // makes, and read.values must stay as the parameters gave them.
        QVector<QVariant> values = read.values;
        const QString sql = read.query->packetSql(db.driver(), read.after, wanted, values,
                                                  read.fromFirstNull, read.offset);
        // The offset is spent by the first query; later ones start from the keys of the last row
        // read.
        read.offset = 0;
        TDataPacket packet = readBoundAgainOnLoss(db, sql, values);
        const qsizetype got = packet.rows.size();
        QVector<QVariant> identities, keys;
        read.query->takeKeys(packet, read.after, identities, keys);
        // Once rows have come, read.after holds the keys of a real row, and the special start at
        // the first null is no longer needed.
        if (got > 0) read.fromFirstNull = false;
        // Taken once, after takeKeys has separated the keys from the packet; later rounds add only
        // rows and keys.
        if (out.columns.isEmpty()) {
            out.columns = packet.columns;
            out.converted = packet.converted;
            out.keyCount = read.query->keyCount();
        }
        // A row another session moved on in the order since it was sent is not sent again.
        for (qsizetype r = 0; r < packet.rows.size(); ++r) {
            const qint64 id = KeysetQuery::identityNumber(identities.at(r));
            if (read.sent.contains(id)) continue;
            read.sent.insert(id);
            out.rows.append(std::move(packet.rows[r]));
            for (int k = 0; k < out.keyCount; ++k)
                out.keys.append(std::move(keys[r * out.keyCount + k]));
        }
        // Compares what the query returned, before repeats were dropped. A short answer means this
        // range of rows has ended, while repeats in a full answer do not.
        if (got < wanted) {
            // The rows after a first key that is a value end; those with a null one may follow.
            const bool nullsToCome = !read.fromFirstNull && !read.after.isEmpty() &&
                                     !isNullValue(read.after.first()) &&
                                     read.query->nullsAfterFirstKey(db.driver());
            if (!nullsToCome) {
                out.eof = true;
                return out;
            }
            // The null rows are read by another query, and they fill what is left of the same
            // packet.
            read.fromFirstNull = true;
            continue;
        }
        // A full packet never claims to be the last. With 100 rows read 50 at a time, the second
        // packet still says more may follow, and the third comes empty with eof set.
        if (out.rows.size() >= count) {
            out.eof = false;
            return out;
        }
    }
}

// Reads the whole result in one packet, with the same single retry after a lost connection as
// readBoundAgainOnLoss.
TDataPacket SqlProvider::getRecords(SqlDatabase &db, const QString &commandText,
                                    const TParams &params)
{
    const QString text = commandText.trimmed().isEmpty() ? m_statement : commandText;
    if (text.trimmed().isEmpty()) throw EDatabaseError(msg::providerNoStatement().arg(m_name));
    const int losses = db.lossCount();
    try {
        return fetch(db, text, params);
    } catch (const EDatabaseError &) {
        // A read is safe to repeat once on a fresh connection.
        if (db.lossCount() == losses) throw;
        return fetch(db, text, params);
    }
}

// The name is written into SQL text, where it cannot be bound, so anything but a plain identifier
// is refused. An empty name turns off the recording of applied transactions.
void SqlProvider::setAppliedTable(const QString &table)
{
    if (!table.isEmpty() && !isSqlIdentifier(table))
        throw EDatabaseError(msg::invalidTableName().arg(table));
    m_appliedTable = table;
}

void SqlProvider::setRowDeleter(const QString &function)
{
    if (!function.isEmpty() && !isSqlIdentifier(function))
        throw EDatabaseError(msg::invalidTableName().arg(function));
    m_rowDeleter = function;
}

// Both steps run inside the apply's transaction, one before the first row and the other after the
// last, and either may be empty. They run again with each attempt after contention, so an effect
// they have outside the database would be repeated.
void SqlProvider::setApplySteps(ApplyStep begin, ApplyStep end)
{
    m_applyBegin = std::move(begin);
    m_applyEnd = std::move(end);
}

void SqlProvider::applyUpdates(SqlDatabase &db, const TDelta &delta)
{
    const QString table =
        delta.tableName.trimmed().isEmpty() ? m_mainTable : delta.tableName.trimmed();
    // A provider without a main table is read-only, and a delta may name no table but that one, in
    // any letter case.
    if (m_mainTable.isEmpty() || table.compare(m_mainTable, Qt::CaseInsensitive) != 0 ||
        !isSqlIdentifier(table))
        throw EDatabaseError(msg::providerReadOnly().arg(m_name));
    const QHash<QString, TColumnType> *tableCols = db.tableColumns(table);
    if (!tableCols) fail(QStringLiteral("la tabla %1 no existe").arg(table));

    // Only columns the table really has ever reach the SQL text.
    QVector<int> columns;
    for (int i = 0; i < delta.fields.size(); ++i) {
        const QString &name = delta.fields.at(i).name;
        // Keeps positions in delta.fields instead of names. A field the table lacks is left out
        // without an error, and the lookup is by lower-case name.
        if (isSqlIdentifier(name) && tableCols->contains(name.toLower())) columns << i;
    }

    // A deadlock or serialisation failure rolled everything back: the same apply may run again.
    for (int attempt = 1;; ++attempt) {
        try {
            applyOnce(db, table, delta, columns);
            return;
        } catch (const EApplyContention &) {
            if (attempt >= kApplyAttempts) throw;
            // Waits 20 to 39 ms after the first attempt and 40 to 59 after the second, if so many
            // are allowed. The random part keeps two sessions that clashed from meeting again in
            // step.
            QThread::msleep(20 * attempt + QRandomGenerator::global()->bounded(20));
        }
    }
}

void SqlProvider::applyOnce(SqlDatabase &db, const QString &table, const TDelta &delta,
                            const QVector<int> &columns)
{
    SqlTransaction tx(db, m_name);
    // The record needs both an id from the client and a table to keep it in; without either, a
    // resent delta is applied like a new one.
    if (!delta.transactionId.isEmpty() && !m_appliedTable.isEmpty()) {
        // Recorded first, in the same transaction: a conflict rolls the record back with the
        // rows, and an apply committed by an earlier attempt whose answer was lost finds its id
        // taken and writes nothing. A resend that meets the first one still running waits for
        // it on the key's lock, so the two never both write.
        const QVector<QVariant> mark{
            delta.transactionId,
            db.driver().bindValue(TFieldType::ftDateTime, QDateTime::currentDateTime())};
        if (tx.run(db.driver().markApplied(m_appliedTable), mark).numRowsAffected() == 0) return;
    }

    if (m_applyBegin) m_applyBegin(db, delta);
    SqlResolver resolver(tx, db.driver(), table, delta, columns);
    resolver.setRowDeleter(m_rowDeleter);
    for (int e = 0; e < delta.entries.size(); ++e) {
        const TDeltaEntry &entry = delta.entries.at(e);
        int written = 0;
        switch (entry.kind) {
        case TDeltaEntry::Insert:
            written = resolver.insertRow(entry);
            break;
        case TDeltaEntry::Modify:
            written = resolver.updateRow(entry);
            break;
        case TDeltaEntry::Delete:
            written = resolver.deleteRow(entry);
            break;
        }
        // Each entry must touch exactly one row. None means the row is no longer as the client
        // knew it, and more than one means the entry did not single out a row. The rollback comes
        // before serverRows, so that the rows reported are not this transaction's own writes. The
        // entry's index e tells the client which change failed.
        if (written != 1) {
            tx.rollback();
            throw EUpdateConflict(msg::updateConflict(), e, resolver.fieldNames(),
                                  resolver.serverRows(db, entry));
        }
    }

    // Runs before the commit, so its work is kept or lost together with the rows, and an exception
    // from it leaves before anything is committed.
    if (m_applyEnd) m_applyEnd(db, delta);
    tx.commit();
}

} // namespace vxl
