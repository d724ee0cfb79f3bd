#include "MovementNames.h"

#include "platform/rtl/SysUtils.h"

using vxl::TFieldType;

namespace
{

// A query over the whole code table of a company, with the provider, connection and fields of the
// query that reads one code, so that every value converts as it does there.
SClientDataSet *companyTable(QObject *owner, SClientDataSet *perCode, const char *statement)
{
    auto *ds = new SClientDataSet(owner, perCode->Name() + QStringLiteral("Empresa"));
    ds->setProviderName(perCode->ProviderName());
    ds->setCommandText(QString::fromLatin1(statement));
    ds->Params().CreateParam(TFieldType::ftSmallint, QStringLiteral("CODEMPR"),
                             vxl::TParamType::ptInput);
    for (int i = 0; i < perCode->FieldCount(); ++i) {
        const vxl::TField *f = perCode->Fields(i);
        ds->addField(f->FieldName(), f->DataType(), f->Size());
    }
    return ds;
}

template <typename Row>
void readTable(SClientDataSet *ds, SClientDataSet *perCode, int company, Row row)
{
    ds->setRemoteServer(perCode->RemoteServer());
    ds->Close();
    ds->ParamByName(QStringLiteral("CODEMPR")).setAsSmallInt(company);
    ds->Open();
    vxl::TField *code = ds->Fields(0);
    vxl::TField *name = ds->Fields(1);
    for (ds->First(); !ds->Eof(); ds->Next())
        if (!code->IsNull()) row(code, name->AsString());
    ds->Close();
}

// A stored value as the dataset's exact search compares it.
QString storedText(const vxl::TField *f, const QVariant &v)
{
    return f->DataType() == TFieldType::ftFixedChar ? vxl::trimRight(v.toString()) : v.toString();
}

} // namespace

MovementNames::MovementNames(const Sources &sources, QObject *parent)
    : QObject(parent), m_sources(sources)
{
    m_accountTable = companyTable(this, sources.accounts,
                                  "select cod_cuen, nom_cuen\r\nfrom nm_ctaco\r\n"
                                  "where cod_empr = :CODEMPR\r\n");
    m_costCentreTable = companyTable(this, sources.costCentres,
                                     "select cod_ccos, nom_ccos\r\nfrom gn_ccost\r\n"
                                     "where cod_empr = :CODEMPR\r\n");
    m_unitTable = companyTable(this, sources.units,
                               "select cod_unes, nom_unes\r\nfrom nm_unest\r\n"
                               "where cod_empr = :CODEMPR\r\n");
    // Kept across queries: a new company reads them again (ensureCodes), and so does the user's
    // refresh, which asks for the server's state.
    connect(sources.movements, &vxl::TDataSet::refreshed, this, [this] { invalidate(); });
    const auto stale = [this] { m_levelsStale = true; };
    for (SClientDataSet *ds : {sources.parameters, sources.levelNames, sources.levelTree}) {
        connect(ds, &vxl::TDataSet::layoutReset, this, stale);
        connect(ds, &vxl::TDataSet::dataChanged, this, stale);
        connect(ds, &vxl::TDataSet::stateChanged, this, stale);
        connect(ds, &vxl::TDataSet::rowsInserted, this, stale);
        connect(ds, &vxl::TDataSet::rowsRemoved, this, stale);
        connect(ds, &vxl::TDataSet::rowsChanged, this, stale);
        connect(ds, &vxl::TDataSet::rowMoved, this, stale);
    }
}

MovementNames::~MovementNames() = default;

void MovementNames::ensureCodes(int company)
{
    if (company == m_company) return;
    QHash<QString, QString> accounts;
    QHash<int, QString> costCentres, units;
    // The first row of a code wins, as the first row of the query for one code would.
    readTable(m_accountTable, m_sources.accounts, company,
              [&](vxl::TField *code, const QString &name) {
                  const QString key = code->AsString();
                  if (!key.isEmpty() && !accounts.contains(key)) accounts.insert(key, name);
              });
    readTable(m_costCentreTable, m_sources.costCentres, company,
              [&](vxl::TField *code, const QString &name) {
                  if (!costCentres.contains(code->AsInteger()))
                      costCentres.insert(code->AsInteger(), name);
              });
    readTable(m_unitTable, m_sources.units, company, [&](vxl::TField *code, const QString &name) {
        if (!units.contains(code->AsInteger())) units.insert(code->AsInteger(), name);
    });
    m_accounts.swap(accounts);
    m_costCentres.swap(costCentres);
    m_units.swap(units);
    m_company = company;
    ++m_loads;
}

std::optional<QString> MovementNames::account(int company, const QString &code)
{
    // An empty code goes to the server as null, which equals no account.
    if (code.isEmpty()) return std::nullopt;
    ensureCodes(company);
    const auto it = m_accounts.constFind(code);
    if (it == m_accounts.constEnd()) return std::nullopt;
    return *it;
}

std::optional<QString> MovementNames::costCentre(int company, int code)
{
    ensureCodes(company);
    const auto it = m_costCentres.constFind(code);
    if (it == m_costCentres.constEnd()) return std::nullopt;
    return *it;
}

std::optional<QString> MovementNames::unit(int company, int code)
{
    ensureCodes(company);
    const auto it = m_units.constFind(code);
    if (it == m_units.constEnd()) return std::nullopt;
    return *it;
}

// The key as the exact search of the level names compares it with their columns: the tree
// identifier as text, the numbers converted to their columns' types; nullopt when a number cannot
// be one of theirs.
std::optional<MovementNames::LevelKey> MovementNames::levelKey(SClientDataSet *keyTypes,
                                                               const QVariantList &values) const
{
    static const char *const numbers[] = {"COD_ARBO", "NUM_NIVE", "COD_NIVE"};
    static const int positions[] = {0, 2, 3};
    std::optional<int> ints[3];
    for (int n = 0; n < 3; ++n) {
        const QVariant &v = values.at(positions[n]);
        if (vxl::isNullValue(v)) continue;
        const vxl::TField *f = keyTypes->FieldByName(QString::fromLatin1(numbers[n]));
        try {
            ints[n] = vxl::convertValue(f->DataType(), v).toInt();
        } catch (const vxl::EConvertError &) {
            return std::nullopt;
        }
    }
    const QVariant &ide = values.at(1);
    return LevelKey{ints[0],
                    vxl::isNullValue(ide) ? std::nullopt : std::optional<QString>(ide.toString()),
                    ints[1], ints[2]};
}

void MovementNames::indexLevels()
{
    m_levelsStale = false;
    m_levelByCode.clear();
    m_levelNames.clear();
    m_nodes.clear();
    m_nodeIndex.clear();

    SClientDataSet *par = m_sources.parameters;
    m_manArbo = par->FieldByName(QStringLiteral("MAN_ARBO"))->AsString();
    m_tipNive = par->FieldByName(QStringLiteral("TIP_NIVE"))->AsString();
    m_codArbo = par->FieldByName(QStringLiteral("COD_ARBO"))->Value();
    m_ideArbo = par->FieldByName(QStringLiteral("IDE_ARBO"))->Value();
    m_numNive = par->FieldByName(QStringLiteral("NUM_NIVE"))->Value();

    SClientDataSet *names = m_sources.levelNames;
    if (names->Active()) {
        static const char *const columns[] = {"COD_ARBO", "IDE_ARBO", "NUM_NIVE", "COD_NIVE"};
        vxl::TField *fields[4];
        for (int k = 0; k < 4; ++k)
            fields[k] = names->FieldByName(QString::fromLatin1(columns[k]));
        vxl::TField *name = names->FieldByName(QStringLiteral("NOM_NIVE"));
        const auto part = [&](int k, int row) -> std::optional<int> {
            const QVariant v = names->valueAt(row, fields[k]);
            if (vxl::isNullValue(v)) return std::nullopt;
            return v.toInt();
        };
        for (int row = 0; row < names->rowCount(); ++row) {
            const QVariant ide = names->valueAt(row, fields[1]);
            const LevelKey key{part(0, row),
                               vxl::isNullValue(ide)
                                   ? std::nullopt
                                   : std::optional<QString>(storedText(fields[1], ide)),
                               part(2, row), part(3, row)};
            // The first row with the key is the one a search finds.
            m_levelNames.emplace(key, name->textOf(names->valueAt(row, name), false));
        }
    }

    SClientDataSet *tree = m_sources.levelTree;
    m_treeOpen = tree->Active();
    if (!m_treeOpen) return;
    m_treeSize = tree->RecordCount();
    const auto column = [&](const char *c) { return tree->FieldByName(QString::fromLatin1(c)); };
    vxl::TField *aniv = column("RMT_ANIV"), *ante = column("RMT_ANTE"), *depth = column("NUM_NIVE"),
                *arbo = column("COD_ARBO"), *ide = column("IDE_ARBO"), *nive = column("COD_NIVE");
    const auto asInteger = [](const QVariant &v) {
        return vxl::isNullValue(v) ? 0 : vxl::convertValue(TFieldType::ftInteger, v).toInt();
    };
    for (int row = 0; row < tree->rowCount(); ++row) {
        const QVariant number = tree->valueAt(row, aniv);
        const QVariant d = tree->valueAt(row, depth);
        Node node{asInteger(tree->valueAt(row, ante)),
                  vxl::isNullValue(d) ? std::nullopt : std::optional<int>(asInteger(d)),
                  levelKey(names, {tree->valueAt(row, arbo), tree->valueAt(row, ide), d,
                                   tree->valueAt(row, nive)})};
        m_nodes.push_back(node);
        if (!vxl::isNullValue(number) && !m_nodeIndex.contains(asInteger(number)))
            m_nodeIndex.insert(asInteger(number), int(m_nodes.size()) - 1);
    }
}

std::optional<QString> MovementNames::levelName(const std::optional<LevelKey> &key) const
{
    if (!key) return std::nullopt;
    const auto it = m_levelNames.find(*key);
    if (it == m_levelNames.end()) return std::nullopt;
    return it->second;
}

// Up from the node to its ancestor at the selected depth (the node itself when it has it). The
// walk takes at most as many steps as the tree has nodes, so a loop in the parent chain ends with
// an empty name; a node at the depth shows its name even when it has no parent.
QString MovementNames::walk(qint32 key) const
{
    const bool depthSet = !vxl::isNullValue(m_numNive);
    const int depth = depthSet ? vxl::convertValue(TFieldType::ftInteger, m_numNive).toInt() : 0;
    for (int steps = m_treeSize; steps > 0; --steps) {
        const auto it = m_nodeIndex.constFind(key);
        if (it == m_nodeIndex.constEnd()) break;
        const Node &node = m_nodes[size_t(*it)];
        key = node.parent;
        if (depthSet && node.depth && *node.depth == depth)
            return levelName(node.key).value_or(QString());
    }
    return QString();
}

std::optional<QString> MovementNames::level(const QVariant &codNiv1)
{
    if (vxl::isNullValue(codNiv1)) return QString();
    if (m_levelsStale) indexLevels();
    if (m_manArbo != u"S" && m_manArbo != u"N") return QString();
    if (!m_treeOpen) return std::nullopt;
    const int code = vxl::convertValue(TFieldType::ftInteger, codNiv1).toInt();
    const auto memo = m_levelByCode.constFind(code);
    if (memo != m_levelByCode.constEnd()) return *memo;
    QString name;
    if (m_tipNive != u"V")
        name = levelName(levelKey(m_sources.levelNames, {m_codArbo, m_ideArbo, m_numNive, codNiv1}))
                   .value_or(QString());
    else
        name = walk(code);
    m_levelByCode.insert(code, name);
    return name;
}
