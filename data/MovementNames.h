#pragma once
// The names a movement row shows beside its codes, answered from memory, so that showing,
// printing or exporting every row costs no query per row.
//
// Accounts, cost centres and units come from the company's code tables, read on first use and
// kept until the company changes or the movements are read again (Open, Refresh). Level names
// come from the imputation parameters, level names and level tree that the data module holds
// open; they are indexed again whenever one of those datasets changes. Each answer is the one the
// rule for a single row gives: a code missing from its table has no name, and the level name
// follows the company's parameters (walking the tree up to the selected depth, in at most as many
// steps as the tree has nodes).

#include "host/ctl/Usclientdataset.h"

#include <QHash>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

class MovementNames : public QObject
{
    Q_OBJECT
public:
    struct Sources {
        SClientDataSet *movements = nullptr; // reading it anew drops the code tables
        // The per-code queries: their providers, connection and field layout are used to read
        // the whole table of a company.
        SClientDataSet *accounts = nullptr, *costCentres = nullptr, *units = nullptr;
        SClientDataSet *parameters = nullptr, *levelNames = nullptr, *levelTree = nullptr;
    };
    explicit MovementNames(const Sources &sources, QObject *parent = nullptr);
    ~MovementNames() override;

    // The name of a code of the company; nullopt when the code is not in its table.
    std::optional<QString> account(int company, const QString &code);
    std::optional<QString> costCentre(int company, int code);
    std::optional<QString> unit(int company, int code);
    // The level name of a row charged to codNiv1 (null: charged to no level, an empty name);
    // nullopt when the level tree is not open and the name is to be left as it is.
    std::optional<QString> level(const QVariant &codNiv1);

    // Forgets the code tables; the next name reads them again.
    void invalidate() { m_company = -1; }
    // How many times the code tables have been read.
    int loads() const { return m_loads; }

private:
    // COD_ARBO, IDE_ARBO, NUM_NIVE, COD_NIVE: a null part matches only a null column.
    using LevelKey = std::tuple<std::optional<int>, std::optional<QString>, std::optional<int>,
                                std::optional<int>>;
    struct Node {
        qint32 parent;               // RMT_ANTE, 0 when null
        std::optional<int> depth;    // NUM_NIVE
        std::optional<LevelKey> key; // nullopt: a key no level name can have
    };

    void ensureCodes(int company);
    void indexLevels();
    QString walk(qint32 node) const;
    std::optional<QString> levelName(const std::optional<LevelKey> &key) const;
    std::optional<LevelKey> levelKey(SClientDataSet *keyTypes, const QVariantList &values) const;

    Sources m_sources;
    SClientDataSet *m_accountTable, *m_costCentreTable, *m_unitTable;
    int m_company = -1;
    int m_loads = 0;
    QHash<QString, QString> m_accounts;
    QHash<int, QString> m_costCentres, m_units;

    bool m_levelsStale = true;
    bool m_treeOpen = false;
    QString m_manArbo, m_tipNive;
    QVariant m_codArbo, m_ideArbo, m_numNive;
    std::map<LevelKey, QString> m_levelNames;
    std::vector<Node> m_nodes;
    QHash<qint32, int> m_nodeIndex; // RMT_ANIV -> first node with it
    int m_treeSize = 0;
    QHash<int, QString> m_levelByCode;
};
