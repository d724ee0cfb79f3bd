/*
 * Holds the tables that describe the movement's columns and the code tables behind its names, and
 * answers questions about them. columns() and codeTables() each build a constant vector on first
 * use, and the other functions search, filter or sort it, or, in CodeTable, write SQL from one
 * row. The pointers handed out point into those vectors, so they stay valid until the program ends
 * and nobody frees them.
 */
#include "MovementColumns.h"

#include <algorithm>

using vxl::TFieldKind;
using vxl::TFieldType;

namespace MovementColumns
{

namespace
{

using Side = ListingPlace::Side;
constexpr TFieldKind Data = TFieldKind::fkData;
constexpr TFieldKind Calculated = TFieldKind::fkCalculated;
constexpr TFieldKind LookupKind = TFieldKind::fkLookup;

const Lookup kCompanyName{"cod_empr", nullptr, "COD_EMPR", "INI_EMPR"};
const Lookup kConceptName{"cod_conc", "QryConceptos", "cod_conc", "nom_conc"};
// Uses the same movement field as kConceptName, cod_conc, but matches it with COD_PROV in another
// dataset, so one code can have a name in both.
const Lookup kParafiscalName{"cod_conc", "QryNmParaf", "COD_PROV", "NOM_PROV"};

} // namespace

// Rows are filled by position, and neighbouring members share a type, so two swapped strings still
// compile. Grid places are independent of row order: DtfNmbCuentas stands after DtfNmbNivel1 here
// but has place 4 against 10, beside its code at 3. A nameField must repeat the name row's field
// exactly. A listing place ending in true prints blank in the movement listing unless kWordMemos
// gives it a memo that MasterData1OnBeforePrint fills.
const std::vector<Column> &columns()
{
    // One column a row.
    // clang-format off
    static const std::vector<Column> all = {
        // field, caption, type, size, kind, flags, format, name, lookup, grid, listing
        {"cod_empr", "Código Empresa", TFieldType::ftSmallint, 0, Data, 0, nullptr, nullptr,
         nullptr, -1, {}},
        {"fec_proc", "Fecha Proceso", TFieldType::ftDateTime, 0, Data, 0, nullptr, nullptr,
         nullptr, 0, {0, Side::Left, "Fec. Proceso :", "FecProc"}},
        {"cod_conc", "Concepto", TFieldType::ftSmallint, 0, Data, 0, nullptr, "DtfNmbConcepto",
         nullptr, 1, {3, Side::Left, "Concepto :", "Concepto"}},
        {"cod_cuen", "Cuenta Contable", TFieldType::ftString, 16, Data, Column::Key, nullptr,
         "DtfNmbCuentas", nullptr, 3, {0, Side::Beside, "Cuenta :", "Cuenta"}},
        {"cod_ccos", "Centro de Costo", TFieldType::ftSmallint, 0, Data, 0, nullptr, "DtfNmbCcos",
         nullptr, 5, {1, Side::Left, "Ctro.Costo :", "Ccos"}},
        {"cod_unes", "Unidad", TFieldType::ftSmallint, 0, Data, 0, nullptr, "DtfNmbUnidades",
         nullptr, 7, {5, Side::Left, "Unidad :", "Unidad"}},
        {"cod_niv1", "Nivel", TFieldType::ftSmallint, 0, Data, 0, nullptr, "DtfNmbNivel1", nullptr,
         9, {4, Side::Left, "Nivel 1 :", "Nivel1"}},
        {"tip_apli", "Tipo Aplicación", TFieldType::ftString, 2, Data, 0, nullptr, nullptr,
         nullptr, 11, {5, Side::Right, "Tipo Aplicación :", "TipApli", true}},
        {"nit_terc", "Nit Tercero", TFieldType::ftFloat, 0, Data, Column::Key, nullptr, nullptr,
         nullptr, 12, {2, Side::Right, "Nit Tercero :", "NitTerc"}},
        {"val_tran", "Valor Transacción", TFieldType::ftFloat, 0, Data, Column::Key,
         "$ #,##0.00;(#,##0.00)\t", nullptr, nullptr, 13,
         {3, Side::Right, "Valor Transacción :", "ValTran"}},
        {"nat_tran", "Naturaleza Trans.", TFieldType::ftString, 1, Data, 0, nullptr, nullptr,
         nullptr, 14, {4, Side::Right, "Naturaleza Transacción :", "NatTran", true}},
        {"des_deta", "Detalle", TFieldType::ftString, 40, Data, 0, nullptr, nullptr, nullptr, 15,
         {2, Side::Left, "Detalle :", "Detalle"}},
        {"act_usua", "Usuario", TFieldType::ftString, 8, Data, Column::Stamped, nullptr, nullptr,
         nullptr, -1, {}},
        {"act_hora", "Fecha", TFieldType::ftDateTime, 0, Data, Column::Stamped, nullptr, nullptr,
         nullptr, -1, {}},
        {"act_esta", "Operación", TFieldType::ftString, 1, Data, Column::Stamped, nullptr, nullptr,
         nullptr, -1, {}},
        {"DtfNmbEmpresa", "Nombre Empresa", TFieldType::ftString, 10, LookupKind, 0, nullptr,
         nullptr, &kCompanyName, -1, {}},
        {"DtfNmbConcepto", "Nombre Concepto", TFieldType::ftString, 40, LookupKind, 0, nullptr,
         nullptr, &kConceptName, 2, {}},
        {"DtfNmbNivel1", "Nombre Nivel", TFieldType::ftString, 40, Calculated, 0, nullptr, nullptr,
         nullptr, 10, {}},
        {"DtfNmbParaf", "Nombre Parafiscal", TFieldType::ftString, 40, LookupKind, 0, nullptr,
         nullptr, &kParafiscalName, -1, {}},
        {"DtfNmbCuentas", "Nombre Cuenta", TFieldType::ftString, 60, Calculated, 0, nullptr,
         nullptr, nullptr, 4, {}},
        {"DtfNmbCcos", "Nombre Centro Costo", TFieldType::ftString, 90, Calculated, 0, nullptr,
         nullptr, nullptr, 6, {}},
        {"DtfNmbUnidades", "Nombre Unidad", TFieldType::ftString, 40, Calculated, 0, nullptr,
         nullptr, nullptr, 8, {}},
    };
    // clang-format on
    return all;
}

// The sizes repeat those in columns(): 16 for the account code, and 60, 90 and 40 for the three
// names. A change of width belongs in both tables. The last two strings of a row must be field
// names from columns().
const std::vector<CodeTable> &codeTables()
{
    // One table a row.
    // clang-format off
    static const std::vector<CodeTable> all = {
        {"QryCuentas", "DtsPCuentas", "cod_cuen > 0", "nm_ctaco", "cod_cuen", "nom_cuen",
         TFieldType::ftString, 16, TFieldType::ftString, 60, "where cod_empr = :CODEMPR and",
         "La Cuenta [%1] ... No Existe.", "cod_cuen", "DtfNmbCuentas"},
        {"QryCcos", "DtsPCcos", "cod_ccos  > 0", "gn_ccost", "cod_ccos", "nom_ccos",
         TFieldType::ftSmallint, 0, TFieldType::ftFixedChar, 90, "where cod_empr = :CODEMPR and ",
         "El Centro de Costo [%1] ... No Existe.", "cod_ccos", "DtfNmbCcos"},
        {"QryUnidades", "DtsPUnidades", "cod_unes > 0", "nm_unest", "cod_unes", "nom_unes",
         TFieldType::ftSmallint, 0, TFieldType::ftString, 40, "where cod_empr = :CODEMPR and",
         "La Unidad [%1] ... No Existe.", "cod_unes", "DtfNmbUnidades"},
    };
    // clang-format on
    return all;
}

// The code column also names the parameter, so the unit table ends in "cod_unes = :cod_unes" and
// the caller binds CODEMPR and cod_unes. companyLine has to end in "and", because the code's
// condition follows it directly; without it the SQL would not parse.
QString CodeTable::perCodeStatement() const
{
    return QStringLiteral("select %1, %2\r\nfrom %3\r\n%4\r\n           %1 = :%1\r\n")
        .arg(QLatin1String(code), QLatin1String(name), QLatin1String(table),
             QLatin1String(companyLine));
}

// Writes the company condition itself, as companyLine ends in an "and" that would have nothing
// after it here. There is no ORDER BY, so callers can't count on any order of the rows.
QString CodeTable::companyStatement() const
{
    return QStringLiteral("select %1, %2\r\nfrom %3\r\nwhere cod_empr = :CODEMPR\r\n")
        .arg(QLatin1String(code), QLatin1String(name), QLatin1String(table));
}

// A linear search through columns(): "COD_CUEN" finds the cod_cuen row. Callers must test for null
// before using the result.
const Column *column(const QString &field)
{
    for (const Column &c : columns())
        if (field.compare(QLatin1String(c.field), Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

// Place 0 counts as shown; only negative places are left out. Places need not be consecutive, and
// two columns with the same place keep their order in columns().
QStringList gridColumns()
{
    std::vector<const Column *> shown;
    for (const Column &c : columns())
        if (c.grid >= 0) shown.push_back(&c);
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Column *a, const Column *b) { return a->grid < b->grid; });
    QStringList names;
    for (const Column *c : shown)
        names << QString::fromLatin1(c->field);
    return names;
}

std::vector<const Column *> listingColumns()
{
    std::vector<const Column *> printed;
    for (const Column &c : columns())
        if (c.printed()) printed.push_back(&c);
    std::stable_sort(printed.begin(), printed.end(), [](const Column *a, const Column *b) {
        return std::make_pair(a->listing.line, int(a->listing.side)) <
               std::make_pair(b->listing.line, int(b->listing.side));
    });
    return printed;
}

// Flags are bits, so a column that is both Key and Stamped would be listed too. As the table
// stands, this gives act_usua, act_hora and act_esta.
QStringList stampedFields()
{
    QStringList names;
    for (const Column &c : columns())
        if (c.flags & Column::Stamped) names << QString::fromLatin1(c.field);
    return names;
}

// Searches by the movement's field, not by the table's own code column, though the two are spelled
// alike in the present rows. cod_conc and cod_niv1 give null: their names come from a lookup
// dataset and the level tree.
const CodeTable *codeTable(const QString &movementCode)
{
    for (const CodeTable &t : codeTables())
        if (movementCode.compare(QLatin1String(t.movementCode), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

} // namespace MovementColumns
