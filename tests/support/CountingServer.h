/*
 * Data calls go on to the server given at construction, except locateRecords while searches is
 * false. The overrides that return a packet at once pass it through counted(), which adds its size
 * to rowsSent on the way back. rowsSent runs on over the life of the object, so measuring one step
 * means setting it to zero or taking a difference.
 */
#pragma once
// An application server between a client dataset and the real one, counting the rows its
// packets carry to the client; it may refuse Locate's search, as a server without one does.

#include "platform/protocol/AppServer.h"

namespace testsupport
{

using namespace vxl;

class CountingServer : public TCustomRemoteServer, public IAppServer
{
public:
    explicit CountingServer(IAppServer *server) : s(server) {}
    // Returns this object rather than s, so whoever asks the remote server for its interface has
    // its calls counted.
    IAppServer *appServer() override { return this; }
    int rowsSent = 0;
    bool searches = true; // false: Locate reads the rows itself, as from a server without search

    TDataPacket getRecords(const QString &p, const QString &c, const TParams &a) override
    {
        return counted(s->getRecords(p, c, a));
    }
    void applyUpdates(const QString &p, const TDelta &delta) override { s->applyUpdates(p, delta); }
    QVariant callMethod(const QString &name, QVariantList &args) override
    {
        return s->callMethod(name, args);
    }
    // The cursor is the real server's own and passes through unchanged, so getNextRecords and
    // closeRecords can hand it straight back to s.
    TDataPacket getFirstRecords(const QString &p, const QString &c, const TParams &a, int n,
                                int &cursor) override
    {
        return counted(s->getFirstRecords(p, c, a, n, cursor));
    }
    TDataPacket getNextRecords(int cursor, int count) override
    {
        return counted(s->getNextRecords(cursor, count));
    }
    void closeRecords(int cursor) override { s->closeRecords(cursor); }
    TDataPacket getRecordsAt(const QString &p, const QString &c, const TParams &a, int offset,
                             int count, int &cursor) override
    {
        return counted(s->getRecordsAt(p, c, a, offset, count, cursor));
    }
    TDataPacket getLastRecords(const QString &p, const QString &c, const TParams &a,
                               int count) override
    {
        return counted(s->getLastRecords(p, c, a, count));
    }
    TDataPacket getRecordsAfter(const QString &p, const QString &c, const TParams &a,
                                const QVector<QVariant> &keys, int count, int &cursor) override
    {
        return counted(s->getRecordsAfter(p, c, a, keys, count, cursor));
    }
    TDataPacket getRecordsBefore(const QString &p, const QString &c, const TParams &a,
                                 const QVector<QVariant> &keys, int count) override
    {
        return counted(s->getRecordsBefore(p, c, a, keys, count));
    }
    // The future is handed on without waiting for its result, so its rows do not enter rowsSent.
    QFuture<TDataPacket> getRecordsApart(const QString &p, const QString &c,
                                         const TParams &a) override
    {
        return s->getRecordsApart(p, c, a);
    }
    void sampleKeysApart(const QString &p, const QString &c, const TParams &a) override
    {
        s->sampleKeysApart(p, c, a);
    }
    bool locateRecords(const QString &p, const QString &c, const TParams &a,
                       const QVector<TLocateTerm> &terms, int from, int count, TDataPacket &packet,
                       int &position, int &cursor) override
    {
        // The qualified name runs the interface's own implementation on this object instead of
        // asking s.
        if (!searches)
            return IAppServer::locateRecords(p, c, a, terms, from, count, packet, position, cursor);
        const bool looked = s->locateRecords(p, c, a, terms, from, count, packet, position, cursor);
        // The packet comes back by reference, so its rows are added here and not through
        // counted(); they count whatever looked says.
        rowsSent += int(packet.rows.size());
        return looked;
    }

private:
    // Packets of 50 and then 20 rows leave rowsSent at 70; the rows themselves are not changed.
    TDataPacket counted(TDataPacket packet)
    {
        rowsSent += int(packet.rows.size());
        return packet;
    }
    // Not owned: nothing here deletes it, so it must outlive this object.
    IAppServer *s;
};

} // namespace testsupport
