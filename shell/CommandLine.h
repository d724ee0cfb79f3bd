/*
 * Holds each option as one constant that serves both to register it and to ask for its value
 * later. The caller builds the struct, calls parse, and then either reads the parser through these
 * members or, on false, shows the error text. A default value answers value() but leaves isSet()
 * false, which lets callers tell an option that was given from one that was assumed.
 */
#pragma once
// vorlix's options, read from the command line before any application object exists, so that
// the help, the version and the administrator's commands need no display.

#include <QCommandLineParser>

struct CommandLine {
    CommandLine();
    // False with error set (in Spanish) when the arguments are not valid.
    bool parse(const QStringList &arguments);
    // Every option with its text in Spanish, and the environment the program reads.
    QString helpText() const;
    static QString versionText();

    // Its isSet and value answers mean something only after parse has run.
    QCommandLineParser parser;
    // Meaningful only after parse returned false; main prints it and ends with code 1.
    QString error;
    const QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Muestra esta ayuda y termina.")};
    const QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Muestra la versión y termina.")};
    // Read only under SQLITE, where connectionParams puts its absolute path in the server field,
    // replacing any --server text. --verify-audit does not create a missing file but ends with
    // code 3.
    const QCommandLineOption database{
        QStringLiteral("database"),
        QStringLiteral(
            "Archivo SQLite (se crea con datos de demostración si no existe; por omisión "
            "vorlix.db en la carpeta de datos del usuario)."),
        QStringLiteral("ARCHIVO")};
    // parse does not check this value; connectionParams trims and upper-cases it, so postgresql
    // works too, and an empty one becomes SQLITE.
    const QCommandLineOption protocol{QStringLiteral("protocol"),
                                      QStringLiteral("SQLITE (por omisión) o POSTGRESQL."),
                                      QStringLiteral("PROTOCOLO"), QStringLiteral("SQLITE")};
    const QCommandLineOption server{
        QStringLiteral("server"),
        QStringLiteral("PostgreSQL: servidor, host[:puerto] (varios separados por comas; IPv6 "
                       "entre corchetes), una cadena de conexión de libpq (host=... port=... "
                       "sslmode=...) o una URI postgresql://.... Lo que no diga lo toma libpq de "
                       "su entorno (PGHOST, PGPORT...), del archivo de servicios y de ~/.pgpass."),
        QStringLiteral("SERVIDOR")};
    // connectionParams appends it to the options read from --server, so the two can be given
    // together.
    const QCommandLineOption service{
        QStringLiteral("service"),
        QStringLiteral("PostgreSQL: servicio del archivo de servicios de libpq "
                       "(~/.pg_service.conf); PGSERVICE hace lo mismo."),
        QStringLiteral("SERVICIO")};
    const QCommandLineOption alias{QStringLiteral("alias"),
                                   QStringLiteral("PostgreSQL: nombre de la base de datos."),
                                   QStringLiteral("BASE")};
    const QCommandLineOption user{
        QStringLiteral("user"),
        QStringLiteral("Usuario de la sesión (por omisión admin). En PostgreSQL es el rol con que "
                       "se entra; el código de usuario de la suite es el que el servidor le "
                       "asigna."),
        QStringLiteral("USUARIO"), QStringLiteral("admin")};
    // The default serves the window's session. --verify-audit looks at isSet instead: without the
    // option it passes -1 and walks the companies the login may read, with --company 1 just that
    // one.
    const QCommandLineOption company{QStringLiteral("company"),
                                     QStringLiteral("Código de la empresa (por omisión 1)."),
                                     QStringLiteral("CÓDIGO"), QStringLiteral("1")};
    const QCommandLineOption params{QStringLiteral("params"),
                                    QStringLiteral("Cadena de parámetros de la sesión."),
                                    QStringLiteral("TEXTO")};
    // This option, --report, --export and --import make a run scripted: messages go to the error
    // stream, questions are answered no, and the program ends without entering the event loop.
    // Given together, they run as import, report, export, screenshot.
    const QCommandLineOption screenshot{
        QStringLiteral("screenshot"),
        QStringLiteral("Guarda la ventana, como aparece al abrirse, en ARCHIVO.png y termina."),
        QStringLiteral("ARCHIVO.png")};
    const QCommandLineOption report{
        QStringLiteral("report"),
        QStringLiteral("Guarda el listado de los movimientos de la ventana en ARCHIVO.pdf y "
                       "termina."),
        QStringLiteral("ARCHIVO.pdf")};
    const QCommandLineOption exportFile{
        QStringLiteral("export"),
        QStringLiteral("Exporta las filas de la ventana a ARCHIVO.csv o ARCHIVO.xlsx (según la "
                       "extensión) y termina."),
        QStringLiteral("ARCHIVO")};
    const QCommandLineOption importFile{
        QStringLiteral("import"),
        QStringLiteral("Importa los movimientos de ARCHIVO.csv o ARCHIVO.xlsx a la empresa de la "
                       "sesión, todos o ninguno: dice qué filas no pasan la revisión y termina."),
        QStringLiteral("ARCHIVO")};
    // It has no default because 1.234 is ambiguous: with "," as the mark it is one thousand two
    // hundred thirty-four, with "." it is just over one. When not given, importFile receives an
    // empty text.
    const QCommandLineOption decimal{
        QStringLiteral("decimal"),
        QStringLiteral("Con --import: el separador decimal de los números del archivo, \",\" "
                       "(1.234,56) o \".\" (1,234.56), cuando el archivo no lo deja ver."),
        QStringLiteral("SEPARADOR")};
    // When empty, main looks beside the program first and then in the installed library folder; a
    // module that fails to load ends the run with code 2.
    const QCommandLineOption module{
        QStringLiteral("module"),
        QStringLiteral("Ruta del módulo (por omisión libZOzEdade.so junto a vorlix)."),
        QStringLiteral("RUTA")};
    // An SQLite file that already exists is left as it is, with code 0. main tests --verify-audit
    // first, then --register-servers, then this one, and runs only the first it finds.
    const QCommandLineOption init{
        QStringLiteral("init-database"),
        QStringLiteral("Administrador: crea en la base de datos las tablas, el rol de grupo de "
                       "los usuarios, las reglas de acceso y la auditoría, dice qué creó y "
                       "termina. En una base ya inicializada pone al día las reglas, repara lo "
                       "que le falte (tras restaurarla con otro nombre, por ejemplo) y dice qué "
                       "hizo, sin cambiar ningún dato.")};
    // Only initDatabase reads it, so without --init-database it has no effect.
    const QCommandLineOption demo{
        QStringLiteral("demo"),
        QStringLiteral("Con --init-database en PostgreSQL: añade los datos de demostración a "
                       "una base nueva (un archivo SQLite nuevo siempre los lleva).")};
    // Code 10 is kept for a broken chain. A check that could not be made, for a missing file or a
    // company the login may not read, gives 3, so scripts can tell the two apart.
    const QCommandLineOption verifyAudit{
        QStringLiteral("verify-audit"),
        QStringLiteral("Recorre la cadena de auditoría de cada empresa (o de la que diga "
                       "--company), dice si está íntegra o en qué fila se rompe, y termina; sale "
                       "con 10 si alguna está rota.")};
    // Prints the registry file and the library written to it; a failed write ends with code 3.
    const QCommandLineOption registerServers{
        QStringLiteral("register-servers"),
        QStringLiteral("Anota en el registro de servidores del usuario la biblioteca del servidor "
                       "de aplicaciones, para que cualquier anfitrión la encuentre, y termina.")};
};
