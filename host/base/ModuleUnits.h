#pragma once
// The units of a loaded module, each with its own start-up and shut-down steps, run in the
// order the units were added and undone in the reverse one, as a package initialises and
// finalises its units. A unit adds the units it is built on before itself, so a unit that
// several others use is added, and started, once.
//
// Two lifetimes: initialization/finalization run once while the module is loaded (a second
// load does not repeat them); create/release make and free the unit's objects for one session,
// and run at every load (a load over a load releases the first session's objects first).

#include "Session.h"
#include "VorlixBaseExport.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class VORLIXBASE_EXPORT ModuleUnits
{
public:
    struct Unit {
        QString name;
        std::function<void()> initialization, finalization;
        // create makes the unit's objects for the session, which outlives them; release frees
        // only what exists (a failed load leaves some made, some not).
        std::function<void(Session &)> create;
        std::function<void()> release;
    };

    // Adds the unit unless one of that name is there already; returns whether it was added.
    bool add(Unit unit);
    bool contains(const QString &name) const;
    QStringList names() const;

    // The units' initializations in order, once until finalize.
    void initialize();
    // The units' finalizations in reverse order, when initialized.
    void finalize();
    bool initialized() const { return m_initialized; }
    // Every unit's create in order; an exception stops there and propagates, what was made
    // stays until release.
    void create(Session &session);
    // Every unit's release in reverse order.
    void release();

private:
    std::vector<Unit> m_units;
    bool m_initialized = false;
};
