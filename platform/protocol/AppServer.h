#pragma once
// The contract between a client dataset and its application server: what a server answers, and
// the connection component that hands one out.

#include "LocateTerm.h"
#include "Params.h"
#include "platform/rtl/RtlConsts.h"

#include <QFuture>
#include <QPromise>
#include <algorithm>
#include <exception>

namespace vxl
{

// What a client dataset needs of an application server.
class VXLPLATFORM_EXPORT IAppServer
{
public:
    virtual ~IAppServer() = default;
    virtual TDataPacket getRecords(const QString &provider, const QString &commandText,
                                   const TParams &params) = 0;
    // Writes the whole delta or nothing; throws EUpdateConflict, EDatabaseError.
    virtual void applyUpdates(const QString &provider, const TDelta &delta) = 0;
    // Late-bound method call; arguments passed by reference are written back into args.
    virtual QVariant callMethod(const QString &name, QVariantList &args) = 0;
    // The suite user this session acts as. A server that authenticates its users answers the
    // one it knows, whatever the client claims, or throws when the login has none; one that
    // does not (a single-user file) takes the claim.
    virtual QString sessionUser(const QString &claimed) { return claimed; }
    // What the user should know of the database before using it (a file others may read, one
    // that takes no writes), each a sentence that says what to do; none by default.
    virtual QStringList warnings() { return QStringList(); }

    // Rows in packets: the first `packetRecords` now; when the packet is not the last, `cursor`
    // names the rest for getNextRecords until a packet comes with eof set, or until
    // closeRecords. A server that reads everything at once answers with one last packet.
    virtual TDataPacket getFirstRecords(const QString &provider, const QString &commandText,
                                        const TParams &params, int packetRecords, int &cursor)
    {
        Q_UNUSED(packetRecords);
        cursor = 0;
        TDataPacket packet = getRecords(provider, commandText, params);
        packet.eof = true;
        return packet;
    }
    virtual TDataPacket getNextRecords(int cursor, int count)
    {
        Q_UNUSED(cursor);
        Q_UNUSED(count);
        return TDataPacket();
    }
    virtual void closeRecords(int cursor) { Q_UNUSED(cursor); }
    // A packet `offset` rows into the order (a jump far from the rows read), with `cursor` for
    // the rows after it as getFirstRecords gives one; and the last `count` rows, read by the
    // order reversed, with no cursor. A server that reads everything at once cuts them out of
    // every row.
    virtual TDataPacket getRecordsAt(const QString &provider, const QString &commandText,
                                     const TParams &params, int offset, int count, int &cursor)
    {
        cursor = 0;
        TDataPacket packet = getRecords(provider, commandText, params);
        packet.rows = packet.rows.mid(std::clamp<qsizetype>(offset, 0, packet.rows.size()),
                                      std::max(count, 1));
        packet.eof = true;
        return packet;
    }
    virtual TDataPacket getLastRecords(const QString &provider, const QString &commandText,
                                       const TParams &params, int count)
    {
        TDataPacket packet = getRecords(provider, commandText, params);
        packet.rows = packet.rows.mid(std::max<qsizetype>(0, packet.rows.size() - count));
        packet.eof = true;
        return packet;
    }

    // Reads next to a row the client holds, by the row's keys as a packet gave them
    // (TDataPacket::keys): up to `count` rows after it, with `cursor` for the rest as
    // getFirstRecords gives one, and up to `count` rows before it, in the order, with no cursor.
    // Rows others inserted or deleted meanwhile neither repeat nor push others out. Only a
    // server whose packets carry keys is asked; one without them has no such read.
    virtual TDataPacket getRecordsAfter(const QString &provider, const QString &commandText,
                                        const TParams &params, const QVector<QVariant> &keys,
                                        int count, int &cursor)
    {
        Q_UNUSED(provider);
        Q_UNUSED(commandText);
        Q_UNUSED(params);
        Q_UNUSED(keys);
        Q_UNUSED(count);
        cursor = 0;
        throw EDatabaseError(msg::cursorGone());
    }
    virtual TDataPacket getRecordsBefore(const QString &provider, const QString &commandText,
                                         const TParams &params, const QVector<QVariant> &keys,
                                         int count)
    {
        int cursor = 0;
        return getRecordsAfter(provider, commandText, params, keys, count, cursor);
    }

    // Locate's search: the packet of up to `count` rows from the first row, at or after row
    // `from` of the order, where every term holds (a row it gives may still fail Locate's own
    // comparison, never the other way round), with `cursor` for the rows after it as
    // getRecordsAt gives one, and that row's number in `position` (-1 and no packet: none).
    // False when the server cannot look for the terms, and the client reads the rows itself:
    // a server that reads everything at once has them all there already.
    virtual bool locateRecords(const QString &provider, const QString &commandText,
                               const TParams &params, const QVector<TLocateTerm> &terms,
                               int from, int count, TDataPacket &packet, int &position,
                               int &cursor)
    {
        Q_UNUSED(provider);
        Q_UNUSED(commandText);
        Q_UNUSED(params);
        Q_UNUSED(terms);
        Q_UNUSED(from);
        Q_UNUSED(count);
        Q_UNUSED(packet);
        position = -1;
        cursor = 0;
        return false;
    }

    // A read that runs apart from the session, so that whoever asks need not wait for it (a
    // count or a sum over many rows); the future holds the packet or the error. A server without
    // threads of its own answers at once.
    virtual QFuture<TDataPacket> getRecordsApart(const QString &provider,
                                                 const QString &commandText, const TParams &params)
    {
        QPromise<TDataPacket> promise;
        promise.start();
        try {
            promise.addResult(getRecords(provider, commandText, params));
        } catch (...) {
            promise.setException(std::current_exception());
        }
        promise.finish();
        return promise.future();
    }
    // The statement's rows are a window the user will jump through: a server may read, apart
    // and in short statements, a sample of its order's keys by which far packets seek. A server
    // without threads of its own does nothing.
    virtual void sampleKeysApart(const QString &provider, const QString &commandText,
                                 const TParams &params)
    {
        Q_UNUSED(provider);
        Q_UNUSED(commandText);
        Q_UNUSED(params);
    }
};

// A connection component: hands out its server, connecting on first use.
class VXLPLATFORM_EXPORT TCustomRemoteServer
{
public:
    virtual ~TCustomRemoteServer() = default;
    virtual IAppServer *appServer() = 0;
};

} // namespace vxl
