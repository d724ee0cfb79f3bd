/*
 * Keeps the units in one vector in the order they were added: start-up walks it forwards and
 * shut-down backwards, so a unit is undone before those it was built on. Steps left empty are
 * skipped.
 */
#include "ModuleUnits.h"

bool ModuleUnits::add(Unit unit)
{
    if (contains(unit.name)) return false;
    m_units.push_back(std::move(unit));
    return true;
}

bool ModuleUnits::contains(const QString &name) const
{
    for (const Unit &u : m_units)
        if (u.name == name) return true;
    return false;
}

QStringList ModuleUnits::names() const
{
    QStringList list;
    for (const Unit &u : m_units)
        list << u.name;
    return list;
}

void ModuleUnits::initialize()
{
    if (m_initialized) return;
    // Set before the steps run: if one throws, finalize still runs, over the units not reached
    // too.
    m_initialized = true;
    for (const Unit &u : m_units)
        if (u.initialization) u.initialization();
}

void ModuleUnits::finalize()
{
    if (!m_initialized) return;
    m_initialized = false;
    for (auto it = m_units.rbegin(); it != m_units.rend(); ++it)
        if (it->finalization) it->finalization();
}

void ModuleUnits::create(Session &session)
{
    for (const Unit &u : m_units)
        if (u.create) u.create(session);
}

void ModuleUnits::release()
{
    for (auto it = m_units.rbegin(); it != m_units.rend(); ++it)
        if (it->release) it->release();
}
