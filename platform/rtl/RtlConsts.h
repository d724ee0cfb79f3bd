/*
 * Supplies the wording of errors shown to the user, as functions that return a template by value;
 * being inline, they can be included from many sources and still link. The caller fills %1, %2 and
 * so on with QString::arg, and the marker's number, not its place in the sentence, decides which
 * argument it gets. A text can therefore be reworded and its markers moved, but renumbering them
 * means changing the callers too. readNumber shows the whole path: it picks a template by the kind
 * of failure, fills it and throws it in an EConvertError.
 */
#pragma once
// Every message that the platform itself raises, in one place. The window speaks Spanish, and so
// do these; arguments are filled in with QString::arg.

#include <QString>

namespace vxl::msg
{
inline QString invalidInteger()
{
    return QStringLiteral("'%1' no es un valor entero válido.");
}
// readNumber passes the text as it was typed, without trimming it.
inline QString invalidFloat()
{
    return QStringLiteral("'%1' no es un valor numérico válido.");
}
// A number whose separators do not fit the session's rule: %2 is separatorRule, %3 an example.
inline QString ambiguousNumber()
{
    // The rule runs on into the words after it: "la coma (,) separa los decimales y el punto (.)
    // los miles, en grupos de tres cifras". %2 must therefore be a clause with no full stop.
    return QStringLiteral("'%1' no se puede leer con certeza como número: %2, en grupos de tres "
                          "cifras (por ejemplo, %3).");
}
// The field takes %2 here, which moves the rule to %3 and the example to %4; an argument list made
// for ambiguousNumber does not fit.
inline QString ambiguousFieldNumber()
{
    return QStringLiteral("'%1' no es un valor claro para el campo '%2': %3, en grupos de tres "
                          "cifras (por ejemplo, %4).");
}
inline QString invalidDateTime()
{
    return QStringLiteral("'%1' no es una fecha y hora válida.");
}
inline QString invalidCast()
{
    return QStringLiteral("Conversión de tipo no válida.");
}
inline QString fieldRequired()
{
    return QStringLiteral("El campo '%1' debe tener un valor.");
}
// %1 the fields' labels, each in quotes, joined as a list is read ("'A', 'B' y 'C'").
inline QString fieldsRequired()
{
    // The wording is plural and the list arrives already quoted and joined, so a single missing
    // field belongs to fieldRequired.
    return QStringLiteral("Los campos %1 deben tener un valor.");
}
inline QString fieldNotFound()
{
    return QStringLiteral("%1: No se encontró el campo '%2'.");
}
inline QString paramNotFound()
{
    return QStringLiteral("%1: No se encontró el parámetro '%2'.");
}
inline QString paramNoValue()
{
    return QStringLiteral("%1: Falta el valor del parámetro '%2'.");
}
inline QString dataSetClosed()
{
    return QStringLiteral(
        "%1: No se puede realizar esta operación en un conjunto de datos cerrado.");
}
inline QString notEditing()
{
    return QStringLiteral("%1: El conjunto de datos no está en modo de edición o inserción.");
}
inline QString dataSetEmpty()
{
    return QStringLiteral("%1: No se puede realizar esta operación en un conjunto de datos vacío.");
}
// %1 is the refused value and %2 the field; %3 and %4 are the lowest and highest values allowed,
// in that order.
inline QString fieldRange()
{
    return QStringLiteral(
        "%1 no es un valor válido para el campo '%2'. El rango permitido es de %3 a %4.");
}
inline QString fieldReadOnly()
{
    return QStringLiteral("El campo '%1' no se puede modificar.");
}
// %2 is the length the value has and %3 the length allowed; swapped, the sentence would contradict
// itself.
inline QString fieldTooLong()
{
    return QStringLiteral("El valor del campo '%1' tiene %2 caracteres; el máximo es %3.");
}
inline QString cursorGone()
{
    return QStringLiteral("Las filas pendientes de la consulta ya no están en el servidor; "
                          "refresque los datos para volver a leerlas.");
}
// A pass over every row (an export, a listing) with changes pending here, while other users
// inserted or deleted rows before those held.
inline QString rowsMovedDuringPass()
{
    return QStringLiteral("Otro usuario agregó o borró movimientos mientras se leían todas las "
                          "filas, y hay cambios sin aplicar en esta ventana: aplique o descarte "
                          "los cambios pendientes y vuelva a intentarlo.");
}

// %2 says what the text holds (UnstorableText::what).
// A movement dated in a company's closed period (%1 company, %2 its closing day).
inline QString closedPeriod()
{
    // The closing day itself counts as closed: with 31/01/2026 as %2, the text rules out a
    // movement of that day but not one of 01/02/2026.
    return QStringLiteral("El período de la empresa %1 está cerrado hasta el %2: no se pueden "
                          "crear, modificar ni borrar movimientos de esa fecha o anteriores. Pida "
                          "al administrador una excepción si debe corregir uno.");
}
// %2 follows "contiene", so it has to be a noun phrase naming what the text holds, not the text
// itself.
inline QString unstorableFieldText()
{
    return QStringLiteral("El valor del campo '%1' contiene %2, que no se puede guardar.");
}
// %1 names where the value goes ("La columna 'des_deta'", "El parámetro 'texto'").
inline QString unstorableValue()
{
    // %1 opens the sentence, so it comes with its article and a capital letter. The text also says
    // that nothing was sent, which holds only if the value is checked before the statement goes
    // out.
    return QStringLiteral("%1 lleva %2, que la base de datos no puede guardar ni buscar; no se "
                          "envió. Corrija el texto.");
}
// Speaks of the present state, where fieldReadOnly refuses changes to the field without that
// condition.
inline QString fieldCannotModify()
{
    return QStringLiteral("El campo '%1' no se puede modificar en este estado.");
}
// %2 is the number of decimals the field has, not the number typed.
inline QString tooManyDecimals()
{
    return QStringLiteral("'%1' lleva más decimales de los %2 que tiene el campo '%3'. %4 (por "
                          "ejemplo, %5).");
}
inline QString tooManyDigits()
{
    return QStringLiteral("'%1' tiene más de %2 cifras: el campo '%3' no lo guardaría exacto.");
}
// readNumber knows no field, so this is tooManyDigits without the field's name; it fills %2 with
// kExactDigits.
inline QString tooManyNumberDigits()
{
    return QStringLiteral("'%1' tiene más de %2 cifras y no se guardaría exacto.");
}
// A typed amount the other convention reads as another number (%4, as the field shows it);
// %5 is separatorRule, %6 an example.
inline QString otherConventionDecimals()
{
    // For a field that shows two decimals, "1.500" typed with a decimal point carries three, and
    // with point and comma swapped it is 1500, the number to show as %4.
    return QStringLiteral("'%1' lleva más decimales de los %2 que muestra el campo '%3' y, con la "
                          "otra convención, sería %4. %5 (por ejemplo, %6).");
}
inline QString invalidFieldValue()
{
    return QStringLiteral("'%1' no es un valor válido para el campo '%2'.");
}
// %3 is dateRule.
inline QString invalidFieldDate()
{
    // The full stop after %3 is here because dateRule ends without one.
    return QStringLiteral("'%1' no es una fecha válida para el campo '%2': escríbala %3.");
}
inline QString filterSyntax()
{
    return QStringLiteral("Error en la expresión del filtro: %1 (posición %2).");
}
inline QString noRemoteServer()
{
    return QStringLiteral("%1: Falta el servidor remoto.");
}
inline QString noProvider()
{
    return QStringLiteral("%1: Falta el nombre del proveedor.");
}
inline QString serverNotRegistered()
{
    return QStringLiteral("El servidor de aplicaciones '%1' no está registrado.");
}
// %1 is the registry, %2 the server and %3 the library path. serverLibraryMissing takes the server
// first and the registry second, so the two argument lists cannot be exchanged.
inline QString serverEntryNotAbsolute()
{
    return QStringLiteral(
        "El registro de servidores %1 nombra para '%2' la biblioteca '%3', que no "
        "es una ruta absoluta.");
}
inline QString serverLibraryMissing()
{
    return QStringLiteral("El servidor de aplicaciones '%1' está registrado en %2, pero su "
                          "biblioteca %3 no existe.");
}
// Here the library is %1 and the server %2. The reason in %3 ends the message, with no full stop
// added after it.
inline QString serverLibraryLoad()
{
    return QStringLiteral("No se pudo cargar la biblioteca %1 del servidor de aplicaciones "
                          "'%2': %3");
}
inline QString serverLibraryForeign()
{
    return QStringLiteral("La biblioteca %1 no es un servidor de aplicaciones: no registra '%2'.");
}
inline QString providerNotFound()
{
    return QStringLiteral("El proveedor '%1' no existe en el servidor de aplicaciones.");
}
inline QString providerSqlError()
{
    return QStringLiteral("Error en el proveedor %1: %2");
}
inline QString providerNoStatement()
{
    return QStringLiteral("El proveedor %1 no tiene una sentencia SQL.");
}
inline QString providerReadOnly()
{
    return QStringLiteral("El proveedor %1 no admite cambios.");
}
// Covers both a changed and a deleted row, so the caller need not find out which of them happened.
inline QString updateConflict()
{
    return QStringLiteral("El registro fue modificado o borrado por otro usuario.");
}
inline QString methodNotFound()
{
    return QStringLiteral("El método '%1' no existe en el servidor de aplicaciones.");
}
// Names the accepted protocols in the text itself, so it has to change together with the code that
// accepts them.
inline QString unknownProtocol()
{
    return QStringLiteral("El protocolo '%1' no es soportado. Use SQLITE o POSTGRESQL.");
}
inline QString databaseOpen()
{
    return QStringLiteral("No se pudo abrir la base de datos %1: %2");
}
// Promises that the rows shown and the pending changes are kept, so it fits only where the caller
// has discarded neither.
inline QString connectionLost()
{
    return QStringLiteral(
        "Se perdió la conexión con la base de datos %1: el servidor la cerró o no "
        "responde. Se conservan los datos que se muestran y los cambios "
        "pendientes; vuelva a intentarlo cuando el servidor esté disponible.");
}
// For a commit whose outcome is unknown: it claims neither success nor failure, and it tells the
// user that the changes will be checked before they are sent again, which the caller must then do.
inline QString commitUnknown()
{
    return QStringLiteral("No se pudo confirmar si los cambios quedaron grabados; se verificarán "
                          "antes de volver a enviarlos.");
}
inline QString applyPending()
{
    return QStringLiteral("Hay cambios sin aplicar.");
}
inline QString sqlDriverMissing()
{
    return QStringLiteral("El controlador de base de datos %1 no está instalado.");
}
// For a lock met while writing, with the changes still pending; tableLocked is its counterpart for
// a lock met while reading.
inline QString recordLocked()
{
    return QStringLiteral("Otro usuario tiene bloqueado este registro o la tabla en este momento. "
                          "Los cambios siguen pendientes; vuelva a aplicarlos en unos instantes.");
}
inline QString tableLocked()
{
    return QStringLiteral("Otro usuario tiene bloqueada la tabla en este momento y no se pudieron "
                          "leer los datos. Se conservan los que se muestran; vuelva a intentarlo "
                          "en unos instantes.");
}
// The cause is the company the record belongs to, so the remedy is access to that company;
// writeDenied is for a user who lacks the permission to write.
inline QString rowSecurityRefused()
{
    return QStringLiteral("La base de datos no deja grabar este registro: su usuario no tiene "
                          "acceso a la empresa del registro. Los cambios siguen pendientes; pida "
                          "acceso al administrador o descártelos.");
}
inline QString writeDenied()
{
    return QStringLiteral("Su usuario no tiene permiso para grabar estos cambios en la base de "
                          "datos %1. Los cambios siguen pendientes; pida el permiso al "
                          "administrador o descártelos.");
}
inline QString readDenied()
{
    return QStringLiteral("Su usuario no tiene permiso para leer estos datos en la base de datos "
                          "%1. Pida el permiso al administrador.");
}
// The user, %2, comes before the database, %1, in the sentence; the arguments still go in the
// order of their numbers.
inline QString setupDenied()
{
    return QStringLiteral("El usuario '%2' no tiene permiso para crear las tablas del programa en "
                          "la base de datos %1. Inicialícela con el usuario dueño de la base de "
                          "datos o con uno que pueda crear tablas en su esquema public.");
}
// Sends the user to an administrator to initialise the database, while missingTablesFile is for a
// database that is a file the user can replace.
inline QString missingTables()
{
    return QStringLiteral("La base de datos %1 no tiene las tablas del programa: no se ha "
                          "inicializado o es de otro programa. Pida al administrador que la "
                          "inicialice con vorlix --init-database.");
}
inline QString missingTablesFile()
{
    return QStringLiteral("La base de datos %1 no tiene las tablas del programa: el archivo está "
                          "vacío o es de otro programa. Abra el archivo de la base de datos del "
                          "programa; si este no guarda nada, bórrelo y vorlix creará uno nuevo.");
}
inline QString databaseDamaged()
{
    return QStringLiteral("La base de datos %1 está dañada (el archivo está incompleto o no es una "
                          "base de datos) y no se puede usar. Restáurela desde una copia de "
                          "seguridad.");
}
// Says that the changes are still pending, which databaseDamaged does not, so it belongs to a
// failed save and not to a failed opening or reading.
inline QString databaseDamagedOnWrite()
{
    return QStringLiteral("La base de datos %1 está dañada y no se pudieron grabar los cambios. "
                          "Siguen pendientes; restaure la base de datos desde una copia de "
                          "seguridad antes de volver a aplicarlos.");
}
// Reports a save that has already failed and leaves its changes pending; readOnlyFile instead says
// beforehand that movements can be consulted but not changed.
inline QString databaseReadOnly()
{
    return QStringLiteral("La base de datos %1 solo admite lecturas y no se pudieron grabar los "
                          "cambios. Siguen pendientes; cuando tenga permiso de escritura (en "
                          "SQLite, sobre el archivo y su carpeta) vuelva a aplicarlos, o "
                          "descártelos.");
}
inline QString readOnlyFile()
{
    return QStringLiteral("El archivo %1 es de solo lectura para su usuario: puede consultar los "
                          "movimientos, pero no grabar cambios. Para grabarlos, cierre la ventana, "
                          "dé permiso de escritura al archivo y a su carpeta (chmod u+w) y vuelva "
                          "a abrirla.");
}
// %1 stands twice, for the file and inside the command to copy; a single arg fills both places. %2
// is the file's present permissions.
inline QString fileReadableByOthers()
{
    return QStringLiteral(
        "El archivo %1 lo pueden leer o cambiar otros usuarios de este equipo (permisos "
        "%2), y guarda la nómina de las empresas. Déjelo solo para su usuario: "
        "chmod 600 '%1'");
}
// Here others were changing the same records at the same moment, so applying again may work;
// updateConflict reports a record that has already been changed or deleted.
inline QString applyContention()
{
    return QStringLiteral("Otros usuarios estaban cambiando los mismos registros al mismo tiempo "
                          "y no se pudieron grabar los cambios. Siguen pendientes; vuelva a "
                          "aplicarlos.");
}
inline QString invalidTableName()
{
    return QStringLiteral("'%1' no es un nombre de tabla válido.");
}
} // namespace vxl::msg
