#pragma once
// The names a movement row shows beside its codes, answered from memory, so that showing,
// printing or exporting every row costs no query per row.
//
// Every code with a name (MovementColumns::codeTables: accounts, cost centres, units) goes through
// one cache: the company's code tables, each read whole on first use and kept until the company
// changes or the movements are read again (Open, Refresh). Level names
// come from the imputation parameters, level names and level tree that the data module holds
// open; they are indexed again whenever one of those datasets changes. Each answer is the one the
// rule for a single row gives: a code missing from its table has no name, and the level name
// follows the company's parameters (walking the tree up to the selected depth, in at most as many
// steps as the tree has nodes).

#include "MovementColumns.h"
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
        // The per-code queries, one a code table in the order of MovementColumns::codeTables():
        // their providers, connection and field layout are used to read the whole table of a
        // company.
        QList<SClientDataSet *> codeQueries;
        SClientDataSet *parameters = nullptr, *levelNames = nullptr, *levelTree = nullptr;
    };
    explicit MovementNames(const Sources &sources, QObject *parent = nullptr);
    ~MovementNames() override;

    // The name of a code of the company in the table of the movement's code field
    // (MovementColumns::CodeTable::movementCode); nullopt when the code is not in its table or
    // the field has no code table.
    std::optional<QString> name(const QString &movementCode, int company, const QVariant &code);
    std::optional<QString> account(int company, const QString &code)
    {
        return name(QStringLiteral("cod_cuen"), company, code);
    }
    std::optional<QString> costCentre(int company, int code)
    {
        return name(QStringLiteral("cod_ccos"), company, code);
    }
    std::optional<QString> unit(int company, int code)
    {
        return name(QStringLiteral("cod_unes"), company, code);
    }
    // The name shown beside any code of the movement (a code table's or the level's); nullopt
    // when there is none.
    std::optional<QString> codeName(const QString &movementCode, int company, const QVariant &code);
    // Sets the name fields of the movement's current record from its codes, in the order of the
    // code tables; a code that is null or not in its table leaves its name as it is.
    void calculate(int company);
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

    struct Table {
        const MovementColumns::CodeTable *def;
        SClientDataSet *perCode, *whole;
        vxl::TField *code, *name; // the movement's fields
        bool text;                // a text code; a number otherwise
        QHash<QString, QString> texts;
        QHash<int, QString> numbers;
        // The name of a code; null when it has none. An empty text code goes to the server as
        // null, which equals no code.
        const QString *find(const QVariant &code) const;
        const QString *find(const vxl::TField *code) const;
    };
    Table *table(const QString &movementCode);
    void ensureCodes(int company);
    void indexLevels();
    QString walk(qint32 node) const;
    std::optional<QString> levelName(const std::optional<LevelKey> &key) const;
    std::optional<LevelKey> levelKey(SClientDataSet *keyTypes, const QVariantList &values) const;

    Sources m_sources;
    std::vector<Table> m_tables;
    int m_company = -1;
    int m_loads = 0;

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
