#pragma once
// The kit's client dataset: a client dataset that also names the table its changes are written
// to (SMainTable), the company it belongs to and whether the kit stamps audit columns itself.

#include "VorlixCtlExport.h"
#include "platform/db/ClientDataSet.h"

class VORLIXCTL_EXPORT SClientDataSet : public vxl::TClientDataSet
{
    Q_OBJECT
public:
    explicit SClientDataSet(QObject *owner = nullptr, const QString &name = QString());

    int Company() const { return m_company; }
    void setCompany(int company) { m_company = company; }
    const QString &SMainTable() const { return m_mainTable; }
    void setSMainTable(const QString &table) { m_mainTable = table; }
    bool SAuditFields() const { return m_auditFields; }
    void setSAuditFields(bool on) { m_auditFields = on; }

protected:
    QString updateTableName() const override { return m_mainTable; }

private:
    int m_company = 0;
    QString m_mainTable;
    bool m_auditFields = false;
};
