#include "RemoteDataModule.h"
#include "../rtl/RtlConsts.h"

namespace vxl
{

TRemoteDataModule::TRemoteDataModule(const TConnectionParams &params)
    : m_db(std::make_unique<SqlDatabase>(params))
{
}

TRemoteDataModule::~TRemoteDataModule() = default;

SqlProvider &TRemoteDataModule::addProvider(const QString &name, const QString &statement,
                                            const QString &mainTable)
{
    auto p = std::make_unique<SqlProvider>(name, statement, mainTable);
    SqlProvider &ref = *p;
    m_providers[name.toUpper()] = std::move(p);
    return ref;
}

void TRemoteDataModule::addMethod(const QString &name, Method method)
{
    m_methods[name.toUpper()] = std::move(method);
}

QStringList TRemoteDataModule::providerNames() const
{
    QStringList names;
    for (const auto &[key, p] : m_providers)
        names << p->name();
    return names;
}

SqlProvider &TRemoteDataModule::provider(const QString &name)
{
    const auto it = m_providers.find(name.toUpper());
    if (it == m_providers.end()) throw EDatabaseError(msg::providerNotFound().arg(name));
    return *it->second;
}

TDataPacket TRemoteDataModule::getRecords(const QString &name, const QString &commandText,
                                          const TParams &params)
{
    return provider(name).getRecords(*m_db, commandText, params);
}

void TRemoteDataModule::applyUpdates(const QString &name, const TDelta &delta)
{
    provider(name).applyUpdates(*m_db, delta);
}

QVariant TRemoteDataModule::callMethod(const QString &name, QVariantList &args)
{
    const auto it = m_methods.find(name.toUpper());
    if (it == m_methods.end()) throw EDatabaseError(msg::methodNotFound().arg(name));
    return it->second(*m_db, args);
}

} // namespace vxl
