/*
 * Finds the names that belong to a movement's codes in two in-memory caches. Code tables are read
 * whole for one company: name() and calculate() pick the table by field, have ensureCodes() load
 * the tables if the company differs from m_company, and look the code up in a hash. Level names
 * come from an index over three datasets held elsewhere; their signals just set m_levelsStale, and
 * the next level() that needs the index rebuilds it with indexLevels(). From there a level is
 * found either by one key or by walking up the tree, and the result is remembered per code.
 */
#include "MovementNames.h"

#include "platform/rtl/SysUtils.h"

using vxl::TFieldType;

namespace
{

// A query over the whole code table of a company, with the provider, connection and fields of the
// query that reads one code, so that every value converts as it does there.
SClientDataSet *companyTable(QObject *owner, SClientDataSet *perCode, const QString &statement)
{
    auto *ds = new SClientDataSet(owner, perCode->Name() + QStringLiteral("Empresa"));
    ds->setProviderName(perCode->ProviderName());
    ds->setCommandText(statement);
    ds->Params().CreateParam(TFieldType::ftSmallint, QStringLiteral("CODEMPR"),
                             vxl::TParamType::ptInput);
    // The order of the fields matters: readTable() takes field 0 as the code and field 1 as the
    // name, so the per-code query must list them in that order.
    for (int i = 0; i < perCode->FieldCount(); ++i) {
        const vxl::TField *f = perCode->Fields(i);
        ds->addField(f->FieldName(), f->DataType(), f->Size());
    }
    return ds;
}

// Hands each row with a non-null code to the callback while the dataset stands on it, so the
// callback must take the field's value before returning. The Close before the parameter is set
// also clears a dataset left open when an earlier read threw.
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
    // Fixed-width text can come padded with blanks: a stored "A1   " becomes "A1" and so equals a
    // key without padding. Other types keep their trailing blanks.
    return f->DataType() == TFieldType::ftFixedChar ? vxl::trimRight(v.toString()) : v.toString();
}

} // namespace

MovementNames::MovementNames(const Sources &sources, QObject *parent)
    : QObject(parent), m_sources(sources)
{
    const auto &tables = MovementColumns::codeTables();
    for (size_t i = 0; i < tables.size(); ++i) {
        const MovementColumns::CodeTable &def = tables[i];
        // codeQueries runs parallel to codeTables(): the query at position i must be the one for
        // the table at position i.
        SClientDataSet *perCode = sources.codeQueries.at(int(i));
        m_tables.push_back(
            {&def,
             perCode,
             companyTable(this, perCode, def.companyStatement()),
             sources.movements->FieldByName(QString::fromLatin1(def.movementCode)),
             sources.movements->FieldByName(QString::fromLatin1(def.movementName)),
             def.codeType == TFieldType::ftString || def.codeType == TFieldType::ftFixedChar,
             {},
             {}});
    }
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

// The pointer leads into the hash and holds until ensureCodes() swaps the tables, so callers copy
// the text at once.
const QString *MovementNames::Table::find(const QVariant &code) const
{
    if (text) {
        const auto it = texts.constFind(code.toString());
        return it == texts.constEnd() ? nullptr : &*it;
    }
    const auto it = numbers.constFind(code.toInt());
    return it == numbers.constEnd() ? nullptr : &*it;
}

const QString *MovementNames::Table::find(const vxl::TField *code) const
{
    if (text) {
        const auto it = texts.constFind(code->AsString());
        return it == texts.constEnd() ? nullptr : &*it;
    }
    const auto it = numbers.constFind(code->AsInteger());
    return it == numbers.constEnd() ? nullptr : &*it;
}

MovementNames::Table *MovementNames::table(const QString &movementCode)
{
    for (Table &t : m_tables)
        if (movementCode.compare(QLatin1String(t.def->movementCode), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

void MovementNames::ensureCodes(int company)
{
    // -1 marks tables not loaded yet or dropped by invalidate(), so it cannot serve as a company
    // number. With the same company as last time nothing is read.
    if (company == m_company) return;
    // Everything is read into local hashes first. If a query throws halfway, m_tables and
    // m_company still describe the previous load together, instead of mixing two companies.
    std::vector<std::pair<QHash<QString, QString>, QHash<int, QString>>> read(m_tables.size());
    for (size_t i = 0; i < m_tables.size(); ++i) {
        const Table &t = m_tables[i];
        auto &[texts, numbers] = read[i];
        // The first row of a code wins, as the first row of the query for one code would.
        readTable(t.whole, t.perCode, company,
                  [&, text = t.text](vxl::TField *code, const QString &name) {
                      if (!text) {
                          if (!numbers.contains(code->AsInteger()))
                              numbers.insert(code->AsInteger(), name);
                      } else if (const QString key = code->AsString();
                                 !key.isEmpty() && !texts.contains(key)) {
                          texts.insert(key, name);
                      }
                  });
    }
    for (size_t i = 0; i < m_tables.size(); ++i) {
        m_tables[i].texts.swap(read[i].first);
        m_tables[i].numbers.swap(read[i].second);
    }
    m_company = company;
    ++m_loads;
}

std::optional<QString> MovementNames::name(const QString &movementCode, int company,
                                           const QVariant &code)
{
    Table *t = table(movementCode);
    // Tested before ensureCodes(), so a field without a table or an empty text code triggers no
    // read.
    if (!t || (t->text && code.toString().isEmpty())) return std::nullopt;
    ensureCodes(company);
    if (const QString *found = t->find(code)) return *found;
    return std::nullopt;
}

std::optional<QString> MovementNames::codeName(const QString &movementCode, int company,
                                               const QVariant &code)
{
    if (movementCode.compare(u"cod_niv1", Qt::CaseInsensitive) == 0) return level(code);
    return name(movementCode, company, code);
}

void MovementNames::calculate(int company)
{
    for (const Table &t : m_tables) {
        // Skipped ahead of ensureCodes(), so a record without codes reads nothing. After the first
        // call in the loop the company matches and later calls return at once.
        if (t.code->IsNull() || (t.text && t.code->AsString().isEmpty())) continue;
        ensureCodes(company);
        if (const QString *found = t.find(t.code)) t.name->setValue(*found);
    }
}

// The key as the exact search of the level names compares it with their columns: the tree
// identifier as text, the numbers converted to their columns' types; nullopt when a number cannot
// be one of theirs.
std::optional<MovementNames::LevelKey> MovementNames::levelKey(SClientDataSet *keyTypes,
                                                               const QVariantList &values) const
{
    static const char *const numbers[] = {"COD_ARBO", "NUM_NIVE", "COD_NIVE"};
    // values comes as COD_ARBO, IDE_ARBO, NUM_NIVE, COD_NIVE; the three numbers sit at 0, 2 and 3,
    // so ints[1] is the NUM_NIVE taken from values[2]. Position 1 is text and is handled apart.
    static const int positions[] = {0, 2, 3};
    std::optional<int> ints[3];
    for (int n = 0; n < 3; ++n) {
        const QVariant &v = values.at(positions[n]);
        // A null stays nullopt inside the key and matches a null column, unlike the nullopt
        // returned below for the whole key, which matches nothing.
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
    // With the level names closed the index stays empty, and level() then yields empty names
    // rather than nullopt as long as the tree is open.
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
            // The parts stand in the same order as in levelKey(), or the tuples would not compare
            // equal. storedText() trims just this stored side; the key being sought keeps its text
            // as given.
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
        // The first row with a number wins. A row without a number keeps its place in m_nodes but
        // cannot be reached from the index.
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
        // Stepping to the parent before the test does not disturb it, since node still refers to
        // the current one. With depth 2 selected and node 7 (depth 3, parent 3) under node 3
        // (depth 2), the first step moves on to 3 and the second returns the name of 3.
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
    // Any other mode gives an empty name even when the tree is closed, so this test has to come
    // before the m_treeOpen one.
    if (m_manArbo != u"S" && m_manArbo != u"N") return QString();
    if (!m_treeOpen) return std::nullopt;
    const int code = vxl::convertValue(TFieldType::ftInteger, codNiv1).toInt();
    const auto memo = m_levelByCode.constFind(code);
    if (memo != m_levelByCode.constEnd()) return *memo;
    QString name;
    // Unless the type is V, the code is the last part of a key whose other parts come from the
    // parameters. With V it is the number of a tree node (RMT_ANIV) to climb from.
    if (m_tipNive != u"V")
        name = levelName(levelKey(m_sources.levelNames, {m_codArbo, m_ideArbo, m_numNive, codNiv1}))
                   .value_or(QString());
    else
        name = walk(code);
    // Empty results are stored too, so a code without a name is not searched again before the next
    // rebuild.
    m_levelByCode.insert(code, name);
    return name;
}
