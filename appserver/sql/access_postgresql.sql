-- A shared PostgreSQL database: who may see and change what, and the trail of every change to a
-- movement. Run by the administrator who is to own the tables, after schema.sql; run again on a
-- database it already prepared, it brings the rules up to date and leaves every row as it is.
--
-- The suite user of a session is the one gn_ulogi maps its authenticated login (session_user)
-- to; nothing a client sends can claim another. Users log in as ordinary roles that are members
-- of one group role, which holds exactly the grants the module needs; its name is written once, in
-- gn_grupo, so that a copy restored under another database name keeps its users. Row security on
-- every table with cod_empr lets a login reach only the companies gn_uempr grants its suite user,
-- whatever the client. The policies read the session's companies once per statement, so that a
-- user's query plans as the owner's does, and name their tables in their own text, bound when
-- they are created, so that no table a session makes (a temporary one first in its search path)
-- can stand in for the mapping.
--
-- No user may hold a lock that stops the others: a table-wide lock stronger than ROW EXCLUSIVE
-- needs the table-level UPDATE, DELETE or TRUNCATE right, and the group has none of them. It
-- updates through column rights (which LOCK TABLE does not count) and deletes through
-- gn_borra_fila, which deletes one row the caller may reach and nothing else.
--
-- What a run repairs (a group role or rights a restore lost, a user's settings in this database)
-- is told in the transaction's setting vorlix.informe, one line each, for --init-database to say.

-- Which suite user each database login is. Only the administrator writes it.
CREATE TABLE IF NOT EXISTS gn_ulogi (
    nom_logi VARCHAR(63) NOT NULL PRIMARY KEY,
    cod_usua VARCHAR(8) NOT NULL
);

-- The group role whose members are the module's users: one row. A database prepared before this
-- table existed keeps the group it had (named after the database, or the role its movements were
-- granted to, as a restore under another name leaves it).
CREATE TABLE IF NOT EXISTS gn_grupo (
    ind_unic BOOLEAN NOT NULL DEFAULT TRUE PRIMARY KEY CHECK (ind_unic),
    nom_grup VARCHAR(63) NOT NULL
);
INSERT INTO gn_grupo (nom_grup)
SELECT COALESCE(
    (SELECT r.rolname FROM pg_roles r WHERE r.rolname = current_database() || '_usuarios'),
    (SELECT r.rolname FROM pg_roles r
     WHERE NOT r.rolcanlogin AND r.rolname NOT LIKE 'pg\_%'
       AND to_regclass('nm_movto') IS NOT NULL
       AND EXISTS (SELECT 1 FROM pg_class c, aclexplode(c.relacl) a
                   WHERE c.oid = to_regclass('nm_movto') AND a.grantee = r.oid
                     AND a.privilege_type = 'INSERT')
     ORDER BY r.rolname LIMIT 1),
    current_database() || '_usuarios')
WHERE NOT EXISTS (SELECT 1 FROM gn_grupo);

-- Every insert, update and delete of a movement, written by the database in the same
-- transaction: when (the server's clock, as an instant: no session's time zone moves it), what
-- (A insert, M update, B delete), who (the suite user and the login), and the row before and
-- after as JSON.
CREATE TABLE IF NOT EXISTS nm_hmovt (
    ide_audi BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    cod_empr SMALLINT NOT NULL,
    fec_audi TIMESTAMPTZ NOT NULL,
    tip_oper VARCHAR(1) NOT NULL,
    cod_usua VARCHAR(8),
    nom_logi VARCHAR(63),
    val_ante TEXT,
    val_nuev TEXT
);
-- The history of a movement looks its rows up by the values they wrote: a hash of the text is
-- all an equality needs, and stays small however long the text.
CREATE INDEX IF NOT EXISTS nm_hmovt_nuev ON nm_hmovt USING hash (val_nuev);
CREATE INDEX IF NOT EXISTS nm_hmovt_oper ON nm_hmovt (cod_empr, tip_oper, ide_audi);

-- A trail written before its times were instants kept the server's local time of day: read in
-- the server's own zone, those are the same instants.
DO $$
BEGIN
    IF (SELECT data_type FROM information_schema.columns WHERE table_schema = current_schema()
        AND table_name = 'nm_hmovt' AND column_name = 'fec_audi') = 'timestamp without time zone'
    THEN
        EXECUTE format('ALTER TABLE nm_hmovt ALTER COLUMN fec_audi TYPE TIMESTAMPTZ USING '
                       'fec_audi AT TIME ZONE %L', current_setting('TimeZone'));
    END IF;
END
$$;

-- An operation groups the trail rows of one apply that the user asked for as a whole (a
-- restoration, an undo, a reversal, an import) and says what it was: its kind, a description (a
-- file name and row count, say) and the trail row it refers to. Opened only through
-- gn_abre_operacion, inside the apply's own transaction: the trail takes the operation of its
-- transaction and of its login, never one a session names by hand.
CREATE TABLE IF NOT EXISTS nm_hoper (
    ide_oper BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    cod_empr SMALLINT NOT NULL,
    cla_oper VARCHAR(10) NOT NULL,
    des_oper TEXT,
    ref_audi BIGINT,
    cod_usua VARCHAR(8),
    nom_logi VARCHAR(63) NOT NULL,
    fec_oper TIMESTAMPTZ NOT NULL,
    xid_oper BIGINT NOT NULL
);
ALTER TABLE nm_hmovt ADD COLUMN IF NOT EXISTS ide_oper BIGINT;
CREATE INDEX IF NOT EXISTS nm_hmovt_ideo ON nm_hmovt (cod_empr, ide_oper)
    WHERE ide_oper IS NOT NULL;

CREATE OR REPLACE FUNCTION gn_abre_operacion(p_empresa SMALLINT, p_clase TEXT, p_detalle TEXT,
                                             p_referencia BIGINT)
    RETURNS BIGINT
    LANGUAGE plpgsql SECURITY DEFINER
    AS $$
DECLARE
    id BIGINT;
BEGIN
    IF p_clase IS NULL OR p_clase !~ '^[A-Z]{1,10}$' THEN
        RAISE EXCEPTION 'Clase de operación no válida: %.', p_clase USING ERRCODE = '22023';
    END IF;
    IF NOT pg_has_role(session_user, (SELECT c.relowner FROM pg_class c
                                      WHERE c.oid = 'nm_movto'::regclass), 'MEMBER')
       AND NOT EXISTS (SELECT 1 FROM gn_uempr u JOIN gn_ulogi l ON l.cod_usua = u.cod_usua
                       WHERE l.nom_logi = session_user AND u.cod_empr = p_empresa) THEN
        RAISE EXCEPTION 'No tiene acceso a la empresa %.', p_empresa USING ERRCODE = '42501';
    END IF;
    INSERT INTO nm_hoper (cod_empr, cla_oper, des_oper, ref_audi, cod_usua, nom_logi, fec_oper,
                          xid_oper)
    VALUES (p_empresa, p_clase, p_detalle, p_referencia,
            (SELECT l.cod_usua FROM gn_ulogi l WHERE l.nom_logi = session_user), session_user,
            now(), txid_current())
    RETURNING ide_oper INTO id;
    PERFORM set_config('vorlix.operacion', CAST(id AS TEXT), true);
    RETURN id;
END
$$;

-- Each trail row written while an operation is open carries it: the operation must have been
-- opened by this transaction, for this company, by this login.
CREATE OR REPLACE FUNCTION nm_hmovt_operacion() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    AS $$
DECLARE
    abierta TEXT := current_setting('vorlix.operacion', true);
BEGIN
    IF TG_RELID <> 'nm_hmovt'::regclass OR TG_OP <> 'INSERT' OR TG_LEVEL <> 'ROW' THEN
        RAISE EXCEPTION 'Las operaciones se anotan solo en la tabla nm_hmovt.'
            USING ERRCODE = '42501';
    END IF;
    NEW.ide_oper := NULL;
    IF abierta ~ '^[0-9]{1,18}$' THEN
        NEW.ide_oper := (SELECT o.ide_oper FROM nm_hoper o
                         WHERE o.ide_oper = CAST(abierta AS BIGINT)
                           AND o.xid_oper = txid_current() AND o.nom_logi = session_user
                           AND o.cod_empr = NEW.cod_empr);
    END IF;
    RETURN NEW;
END
$$;

-- The trail is a chain per company: each row carries the SHA-256 (has_audi) of the hash of the
-- company's row before it (has_ante, empty for the first) followed by its own content, so that
-- a row changed, removed, added or moved breaks the chain where it happened. The database seals
-- every row as it is written, in the writing transaction; rows written before the chain existed
-- have no hash and stay before its start. The writers of one company take turns (a lock held to
-- the end of the transaction), taken before a row gets its place in the trail (ide_audi), so
-- that two transactions never chain to the same row and the chain's order is the trail's.
ALTER TABLE nm_hmovt ADD COLUMN IF NOT EXISTS has_ante TEXT;
ALTER TABLE nm_hmovt ADD COLUMN IF NOT EXISTS has_audi TEXT;
CREATE INDEX IF NOT EXISTS nm_hmovt_cade ON nm_hmovt (cod_empr, ide_audi) INCLUDE (has_audi);

-- What a row's hash covers, as one text: every field but its place, each as its length and its
-- text (a dash when null), so that no two different rows give the same text; the time in UTC,
-- whatever the session's zone or date style.
CREATE OR REPLACE FUNCTION nm_hmovt_contenido(p_empresa SMALLINT, p_fecha TIMESTAMPTZ,
                                              p_tipo TEXT, p_usuario TEXT, p_login TEXT,
                                              p_antes TEXT, p_despues TEXT, p_operacion BIGINT)
    RETURNS TEXT
    LANGUAGE sql STABLE
    AS $$
SELECT concat_ws('|',
    COALESCE(length(CAST($1 AS TEXT)) || ':' || CAST($1 AS TEXT), '-'),
    COALESCE(length(to_char($2 AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US')) || ':' ||
             to_char($2 AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US'), '-'),
    COALESCE(length($3) || ':' || $3, '-'),
    COALESCE(length($4) || ':' || $4, '-'),
    COALESCE(length($5) || ':' || $5, '-'),
    COALESCE(length($6) || ':' || $6, '-'),
    COALESCE(length($7) || ':' || $7, '-'),
    COALESCE(length(CAST($8 AS TEXT)) || ':' || CAST($8 AS TEXT), '-'))
$$;

-- The seal reads the company's last hash from the trail at every row (see nm_hmovt_sello).
DROP FUNCTION IF EXISTS nm_hmovt_ultima(SMALLINT);

-- Seals a row of the trail as it is written. Named to run after nm_hmovt_operacion (triggers of
-- one event run in the order of their names): the operation is part of what the hash covers.
-- The content is nm_hmovt_contenido's, written out here because a call per row would cost the
-- writer a fifth of its time.
-- It runs with the rights and the search path of whoever inserts the row, and keeps no path of
-- its own: a function's own path is set and undone at every call, which cost the writer of a
-- 100,000-row update more than the hashing itself. Only the trail's writers (the owner's, with
-- their fixed path) and the owner insert into nm_hmovt, so it never runs with a user's path.
CREATE OR REPLACE FUNCTION nm_hmovt_sello() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
DECLARE
    fecha TEXT := to_char(NEW.fec_audi AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US');
BEGIN
    IF TG_RELID <> 'nm_hmovt'::regclass OR TG_OP <> 'INSERT' OR TG_LEVEL <> 'ROW' THEN
        RAISE EXCEPTION 'La cadena de auditoría se escribe solo en la tabla nm_hmovt.'
            USING ERRCODE = '42501';
    END IF;
    -- The company's turn is held already: the trail's writers (the only ones the rights allow)
    -- take it, to the end of the transaction, before they insert, so that a row's place
    -- (ide_audi, given as it is inserted) comes after the turn.
    -- Under repeatable read or serializable the transaction's snapshot may be older than the
    -- turn before its own, and would not see the row it must chain to.
    IF current_setting('transaction_isolation') <> 'read committed' THEN
        RAISE EXCEPTION 'Los movimientos se escriben en transacciones READ COMMITTED: la cadena '
            'de auditoría de la empresa % debe seguir a la última fila escrita.', NEW.cod_empr
            USING ERRCODE = '25001';
    END IF;
    -- The company's last sealed row, read from the trail itself (the turn is held, so nobody
    -- else writes the company's rows until this transaction ends): nothing a session can set
    -- stands in for it.
    SELECT h.has_audi INTO NEW.has_ante FROM nm_hmovt h
    WHERE h.cod_empr = NEW.cod_empr AND h.has_audi IS NOT NULL
    ORDER BY h.ide_audi DESC LIMIT 1;
    NEW.has_ante := COALESCE(NEW.has_ante, '');
    NEW.has_audi := encode(sha256(convert_to(NEW.has_ante || concat_ws('|',
        COALESCE(length(CAST(NEW.cod_empr AS TEXT)) || ':' || CAST(NEW.cod_empr AS TEXT), '-'),
        COALESCE(length(fecha) || ':' || fecha, '-'),
        COALESCE(length(NEW.tip_oper) || ':' || NEW.tip_oper, '-'),
        COALESCE(length(NEW.cod_usua) || ':' || NEW.cod_usua, '-'),
        COALESCE(length(NEW.nom_logi) || ':' || NEW.nom_logi, '-'),
        COALESCE(length(NEW.val_ante) || ':' || NEW.val_ante, '-'),
        COALESCE(length(NEW.val_nuev) || ':' || NEW.val_nuev, '-'),
        COALESCE(length(CAST(NEW.ide_oper AS TEXT)) || ':' || CAST(NEW.ide_oper AS TEXT), '-')),
        'UTF8')), 'hex');
    RETURN NEW;
END
$$;

-- The record of applied change logs belongs to the login that applied it.
ALTER TABLE gn_aplic ADD COLUMN IF NOT EXISTS nom_logi VARCHAR(63) NOT NULL DEFAULT session_user;

-- The trail is written with the owner's rights, so that users need no right to write it, and
-- only from the movement table's own triggers: a trigger a user attaches to a table of its own
-- gets an error, not a row in another company's trail. Inserts and deletes are written per
-- statement, from the statement's transition table, so that loading many rows at once stays one
-- statement.
CREATE OR REPLACE FUNCTION nm_hmovt_altas() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    AS $$
BEGIN
    IF TG_RELID <> 'nm_movto'::regclass OR TG_OP <> 'INSERT' OR TG_LEVEL <> 'STATEMENT' THEN
        RAISE EXCEPTION 'La auditoría de movimientos se escribe solo desde la tabla nm_movto.'
            USING ERRCODE = '42501';
    END IF;
    PERFORM pg_advisory_xact_lock(1853321588, e) FROM (SELECT DISTINCT n.cod_empr AS e FROM nm_movto_nuevas n) t
        ORDER BY e;
    INSERT INTO nm_hmovt (cod_empr, fec_audi, tip_oper, cod_usua, nom_logi, val_ante, val_nuev)
    SELECT n.cod_empr, now(), 'A',
           (SELECT l.cod_usua FROM gn_ulogi l WHERE l.nom_logi = session_user), session_user,
           NULL, CAST(to_jsonb(n) AS TEXT)
    FROM nm_movto_nuevas n;
    RETURN NULL;
END
$$;

CREATE OR REPLACE FUNCTION nm_hmovt_bajas() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    AS $$
BEGIN
    IF TG_RELID <> 'nm_movto'::regclass OR TG_OP <> 'DELETE' OR TG_LEVEL <> 'STATEMENT' THEN
        RAISE EXCEPTION 'La auditoría de movimientos se escribe solo desde la tabla nm_movto.'
            USING ERRCODE = '42501';
    END IF;
    PERFORM pg_advisory_xact_lock(1853321588, e) FROM (SELECT DISTINCT v.cod_empr AS e FROM nm_movto_viejas v) t
        ORDER BY e;
    INSERT INTO nm_hmovt (cod_empr, fec_audi, tip_oper, cod_usua, nom_logi, val_ante, val_nuev)
    SELECT v.cod_empr, now(), 'B',
           (SELECT l.cod_usua FROM gn_ulogi l WHERE l.nom_logi = session_user), session_user,
           CAST(to_jsonb(v) AS TEXT), NULL
    FROM nm_movto_viejas v;
    RETURN NULL;
END
$$;

CREATE OR REPLACE FUNCTION nm_hmovt_cambios() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    AS $$
BEGIN
    IF TG_RELID <> 'nm_movto'::regclass OR TG_OP <> 'UPDATE' OR TG_LEVEL <> 'ROW' THEN
        RAISE EXCEPTION 'La auditoría de movimientos se escribe solo desde la tabla nm_movto.'
            USING ERRCODE = '42501';
    END IF;
    -- The company's turn to write the trail (see nm_hmovt_sello); 1853321588 keeps these locks
    -- apart from any other program's.
    PERFORM pg_advisory_xact_lock(1853321588, NEW.cod_empr);
    INSERT INTO nm_hmovt (cod_empr, fec_audi, tip_oper, cod_usua, nom_logi, val_ante, val_nuev)
    VALUES (NEW.cod_empr, now(), 'M',
            (SELECT l.cod_usua FROM gn_ulogi l WHERE l.nom_logi = session_user), session_user,
            CAST(to_jsonb(OLD) AS TEXT), CAST(to_jsonb(NEW) AS TEXT));
    RETURN NULL;
END
$$;

-- Audit rows stay as written, whoever asks.
CREATE OR REPLACE FUNCTION nm_hmovt_inmutable() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    RAISE EXCEPTION 'Las filas de auditoría no se pueden modificar ni borrar.';
END
$$;

-- The user who last changed a row is the one the login is mapped to, whatever the client wrote.
-- A login without a mapping (the owner at maintenance) keeps what it wrote.
CREATE OR REPLACE FUNCTION gn_act_usua() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    NEW.act_usua := COALESCE((SELECT l.cod_usua FROM gn_ulogi l WHERE l.nom_logi = session_user),
                             NEW.act_usua);
    RETURN NEW;
END
$$;

-- Deletes the row p_fila (a physical row id, as the module locates a row before it writes it)
-- of p_tabla, when the caller may reach that row: its companies, or every row for the tables'
-- owner, as row security would let it. Answers one row per row deleted.
CREATE OR REPLACE FUNCTION gn_borra_fila(p_tabla TEXT, p_fila TID) RETURNS SETOF INTEGER
    LANGUAGE plpgsql SECURITY DEFINER
    AS $$
DECLARE
    tabla REGCLASS;
    alcance TEXT := 'cod_empr IN (SELECT u.cod_empr FROM gn_uempr u JOIN gn_ulogi l '
                    'ON l.cod_usua = u.cod_usua WHERE l.nom_logi = session_user)';
BEGIN
    IF lower(p_tabla) NOT IN ('nm_movto', 'gn_notas') THEN
        RAISE EXCEPTION 'No se pueden borrar filas de la tabla %.', p_tabla
            USING ERRCODE = '42501';
    END IF;
    tabla := CAST(lower(p_tabla) AS REGCLASS);
    IF pg_has_role(session_user, (SELECT c.relowner FROM pg_class c WHERE c.oid = tabla),
                   'MEMBER') THEN
        alcance := 'true';
    END IF;
    RETURN QUERY EXECUTE format('DELETE FROM %s WHERE ctid = $1 AND %s RETURNING 1', tabla,
                                alcance)
        USING p_fila;
END
$$;

-- Saved queries (nm_consu, made by a migration): a user keeps its own under a name per company;
-- an administrator (the suite's ADMIN, or a login acting as the tables' owner) shares one with
-- the whole company. Users write them only through these two functions, which take the author
-- from the login, never from the caller.
CREATE OR REPLACE FUNCTION gn_guarda_consulta(p_empresa SMALLINT, p_nombre TEXT,
                                              p_condiciones TEXT, p_compartida BOOLEAN)
    RETURNS BIGINT
    LANGUAGE plpgsql SECURITY DEFINER
    AS $$
DECLARE
    usuario TEXT := (SELECT l.cod_usua FROM gn_ulogi l WHERE l.nom_logi = session_user);
    id BIGINT;
BEGIN
    IF to_regclass('nm_consu') IS NULL THEN
        RAISE EXCEPTION 'La base de datos no tiene consultas guardadas: póngala al día con '
            '--init-database.';
    END IF;
    IF usuario IS NULL OR NOT EXISTS (SELECT 1 FROM gn_uempr u WHERE u.cod_usua = usuario
                                                              AND u.cod_empr = p_empresa) THEN
        RAISE EXCEPTION 'No tiene acceso a la empresa %.', p_empresa USING ERRCODE = '42501';
    END IF;
    IF p_compartida AND usuario <> 'ADMIN'
       AND NOT pg_has_role(session_user, (SELECT c.relowner FROM pg_class c
                                          WHERE c.oid = 'nm_consu'::regclass), 'MEMBER') THEN
        RAISE EXCEPTION 'Solo un administrador comparte consultas con la empresa.'
            USING ERRCODE = '42501';
    END IF;
    IF p_nombre IS NULL OR length(trim(p_nombre)) = 0 OR length(trim(p_nombre)) > 60 THEN
        RAISE EXCEPTION 'El nombre de la consulta debe tener de 1 a 60 caracteres.'
            USING ERRCODE = '22023';
    END IF;
    UPDATE nm_consu SET des_cond = p_condiciones, fec_cons = LOCALTIMESTAMP
    WHERE cod_empr = p_empresa AND ind_comp = CASE WHEN p_compartida THEN 1 ELSE 0 END
      AND cod_usua = usuario AND nom_cons = trim(p_nombre)
    RETURNING ide_cons INTO id;
    IF id IS NULL THEN
        INSERT INTO nm_consu (cod_empr, cod_usua, nom_cons, ind_comp, des_cond, fec_cons)
        VALUES (p_empresa, usuario, trim(p_nombre), CASE WHEN p_compartida THEN 1 ELSE 0 END,
                p_condiciones, LOCALTIMESTAMP)
        RETURNING ide_cons INTO id;
    END IF;
    RETURN id;
END
$$;

-- Deletes a saved query: the caller's own, or a shared one by an administrator. Answers whether
-- one was deleted.
CREATE OR REPLACE FUNCTION gn_borra_consulta(p_id BIGINT) RETURNS BOOLEAN
    LANGUAGE plpgsql SECURITY DEFINER
    AS $$
DECLARE
    usuario TEXT := (SELECT l.cod_usua FROM gn_ulogi l WHERE l.nom_logi = session_user);
    administrador BOOLEAN := usuario = 'ADMIN' OR pg_has_role(session_user,
        (SELECT c.relowner FROM pg_class c WHERE c.oid = 'nm_consu'::regclass), 'MEMBER');
BEGIN
    DELETE FROM nm_consu q
    WHERE q.ide_cons = p_id
      AND q.cod_empr IN (SELECT u.cod_empr FROM gn_uempr u WHERE u.cod_usua = usuario)
      AND ((q.ind_comp = 0 AND q.cod_usua = usuario) OR (q.ind_comp = 1 AND administrador));
    RETURN FOUND;
END
$$;

-- Adds a user of the module, or changes one: the login (made without a password when it does
-- not exist; the administrator gives it one with \password), its suite user code and the
-- companies it may use. Only the administrator may run it. A login that is, or through its
-- roles acts as, a superuser, a role that bypasses row security or may create roles, or the
-- owner of the tables would pass every rule here: it is refused.
CREATE OR REPLACE FUNCTION gn_alta_usuario(p_login TEXT, p_usuario TEXT, p_empresas INTEGER[])
    RETURNS VOID
    LANGUAGE plpgsql
    AS $$
DECLARE
    codigo TEXT := upper(trim(p_usuario));
    grupo TEXT := (SELECT g.nom_grup FROM gn_grupo g);
    poderoso TEXT;
BEGIN
    IF p_login IS NULL OR length(p_login) = 0 OR length(p_login) > 63 THEN
        RAISE EXCEPTION 'El nombre de acceso debe tener de 1 a 63 caracteres.';
    END IF;
    IF codigo IS NULL OR length(codigo) = 0 OR length(codigo) > 8 THEN
        RAISE EXCEPTION 'El código de usuario debe tener de 1 a 8 caracteres.';
    END IF;
    -- A database made without the demo rows has no company until the suite adds them.
    SELECT string_agg(DISTINCT CAST(e AS TEXT), ', ') INTO poderoso
    FROM unnest(p_empresas) AS e
    WHERE NOT EXISTS (SELECT 1 FROM gn_empre g WHERE g.cod_empr = e);
    IF poderoso IS NOT NULL THEN
        RAISE EXCEPTION 'No existen en gn_empre las empresas %: regístrelas antes de dárselas a '
            'un usuario.', poderoso;
    END IF;
    poderoso := NULL;
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = p_login) THEN
        SELECT r.rolname INTO poderoso
        FROM pg_roles r
        WHERE pg_has_role(p_login, r.oid, 'MEMBER')
          AND (r.rolsuper OR r.rolbypassrls OR r.rolcreaterole
               OR r.oid IN (SELECT c.relowner FROM pg_class c
                            WHERE c.relnamespace = current_schema()::regnamespace)
               OR r.oid = (SELECT n.nspowner FROM pg_namespace n
                           WHERE n.nspname = current_schema()))
        ORDER BY r.rolname <> p_login, r.rolname
        LIMIT 1;
        IF poderoso = p_login THEN
            RAISE EXCEPTION 'El rol % salta la seguridad por filas (es superusuario, crea roles, '
                'salta la seguridad por filas o es dueño de las tablas): no puede ser un usuario '
                'del módulo.', p_login;
        ELSIF poderoso IS NOT NULL THEN
            RAISE EXCEPTION 'El rol % es miembro de %, que salta la seguridad por filas: no puede '
                'ser un usuario del módulo. Quítele esa pertenencia primero.', p_login, poderoso;
        END IF;
    ELSE
        EXECUTE format('CREATE ROLE %I LOGIN', p_login);
    END IF;
    EXECUTE format('GRANT %I TO %I', grupo, p_login);
    -- Settings of the group role reach no member's session: each login gets them itself.
    EXECUTE format('ALTER ROLE %I IN DATABASE %I SET idle_in_transaction_session_timeout = %L',
                   p_login, current_database(), '60s');
    EXECUTE format('ALTER ROLE %I IN DATABASE %I SET lock_timeout = %L', p_login,
                   current_database(), '5s');
    INSERT INTO gn_ulogi (nom_logi, cod_usua) VALUES (p_login, codigo)
        ON CONFLICT (nom_logi) DO UPDATE SET cod_usua = EXCLUDED.cod_usua;
    INSERT INTO gn_uempr (cod_usua, cod_empr)
        SELECT codigo, e FROM unnest(p_empresas) AS e
        ON CONFLICT DO NOTHING;
END
$$;

-- Takes a login away from the module: its mapping, its membership of the group and its settings
-- here, and the companies of its suite user when no other login is mapped to that user. The role
-- itself stays (it may serve other databases); the trail keeps what it did. Only the
-- administrator may run it. Answers what it removed.
CREATE OR REPLACE FUNCTION gn_baja_usuario(p_login TEXT) RETURNS TEXT
    LANGUAGE plpgsql
    AS $$
DECLARE
    grupo TEXT := (SELECT g.nom_grup FROM gn_grupo g);
    codigo TEXT;
    empresas INTEGER := 0;
BEGIN
    SELECT l.cod_usua INTO codigo FROM gn_ulogi l WHERE l.nom_logi = p_login;
    IF codigo IS NULL THEN
        RAISE EXCEPTION 'El acceso % no es usuario del módulo.', p_login;
    END IF;
    IF p_login = session_user THEN
        RAISE EXCEPTION 'El acceso % es el del administrador que ejecuta la baja.', p_login;
    END IF;
    DELETE FROM gn_ulogi WHERE nom_logi = p_login;
    IF NOT EXISTS (SELECT 1 FROM gn_ulogi l WHERE l.cod_usua = codigo) THEN
        DELETE FROM gn_uempr WHERE cod_usua = codigo;
        GET DIAGNOSTICS empresas = ROW_COUNT;
    END IF;
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = p_login) THEN
        IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = grupo) THEN
            EXECUTE format('REVOKE %I FROM %I', grupo, p_login);
        END IF;
        EXECUTE format('ALTER ROLE %I IN DATABASE %I RESET idle_in_transaction_session_timeout',
                       p_login, current_database());
        EXECUTE format('ALTER ROLE %I IN DATABASE %I RESET lock_timeout', p_login,
                       current_database());
    END IF;
    RETURN format('%s ya no es usuario del módulo (era %s); empresas quitadas: %s.', p_login,
                  codigo, empresas);
END
$$;

DROP TRIGGER IF EXISTS nm_movto_audita_altas ON nm_movto;
DROP TRIGGER IF EXISTS nm_movto_audita_bajas ON nm_movto;
DROP TRIGGER IF EXISTS nm_movto_audita_cambios ON nm_movto;
DROP TRIGGER IF EXISTS nm_movto_act_usua ON nm_movto;
DROP TRIGGER IF EXISTS gn_notas_act_usua ON gn_notas;
DROP TRIGGER IF EXISTS nm_hmovt_sin_cambios ON nm_hmovt;
DROP TRIGGER IF EXISTS nm_hmovt_operacion ON nm_hmovt;
DROP TRIGGER IF EXISTS nm_hmovt_sello ON nm_hmovt;
DROP TRIGGER IF EXISTS nm_hoper_sin_cambios ON nm_hoper;
CREATE TRIGGER nm_movto_audita_altas AFTER INSERT ON nm_movto
    REFERENCING NEW TABLE AS nm_movto_nuevas
    FOR EACH STATEMENT EXECUTE FUNCTION nm_hmovt_altas();
CREATE TRIGGER nm_movto_audita_bajas AFTER DELETE ON nm_movto
    REFERENCING OLD TABLE AS nm_movto_viejas
    FOR EACH STATEMENT EXECUTE FUNCTION nm_hmovt_bajas();
CREATE TRIGGER nm_movto_audita_cambios AFTER UPDATE ON nm_movto
    FOR EACH ROW EXECUTE FUNCTION nm_hmovt_cambios();
CREATE TRIGGER nm_movto_act_usua BEFORE INSERT OR UPDATE ON nm_movto
    FOR EACH ROW EXECUTE FUNCTION gn_act_usua();
CREATE TRIGGER gn_notas_act_usua BEFORE INSERT OR UPDATE ON gn_notas
    FOR EACH ROW EXECUTE FUNCTION gn_act_usua();
CREATE TRIGGER nm_hmovt_sin_cambios BEFORE UPDATE OR DELETE ON nm_hmovt
    FOR EACH ROW EXECUTE FUNCTION nm_hmovt_inmutable();
CREATE TRIGGER nm_hmovt_operacion BEFORE INSERT ON nm_hmovt
    FOR EACH ROW EXECUTE FUNCTION nm_hmovt_operacion();
CREATE TRIGGER nm_hmovt_sello BEFORE INSERT ON nm_hmovt
    FOR EACH ROW EXECUTE FUNCTION nm_hmovt_sello();
CREATE TRIGGER nm_hoper_sin_cambios BEFORE UPDATE OR DELETE ON nm_hoper
    FOR EACH ROW EXECUTE FUNCTION nm_hmovt_inmutable();

DO $$
DECLARE
    grupo TEXT := (SELECT g.nom_grup FROM gn_grupo g);
    esquema TEXT := current_schema();
    tabla TEXT;
    funcion REGPROCEDURE;
    columnas TEXT;
    login TEXT;
    -- The session's companies as one array, read by an uncorrelated subquery: the planner runs
    -- it once per statement (an InitPlan) and hands its value to every row, in parallel workers
    -- too, so that a user's query plans as the owner's does. A per-row look-up (a hashed subplan
    -- in the scan's filter) or a function call per statement would cost every query more.
    empresas TEXT := 'cod_empr = ANY (CAST((SELECT array_agg(u.cod_empr) FROM gn_uempr u '
                     'JOIN gn_ulogi l ON l.cod_usua = u.cod_usua '
                     'WHERE l.nom_logi = session_user) AS SMALLINT[]))';
    -- Whether the group held its rights before this run: a restore without them, or under a
    -- server without the role, lost them.
    tenia BOOLEAN;
    hecho TEXT[] := '{}';
BEGIN
    -- Functions find only the owner's tables, never one a session put first in its path (the
    -- seal, run only inside the writers, takes theirs: see nm_hmovt_sello).
    FOR funcion IN
        SELECT p.oid FROM pg_proc p
        WHERE p.pronamespace = esquema::regnamespace AND p.proowner = current_user::regrole
          AND p.proname IN ('nm_hmovt_altas', 'nm_hmovt_bajas', 'nm_hmovt_cambios',
                            'nm_hmovt_operacion', 'nm_hmovt_contenido',
                            'gn_abre_operacion', 'gn_act_usua',
                            'gn_borra_fila', 'gn_alta_usuario', 'gn_baja_usuario',
                            'gn_guarda_consulta', 'gn_borra_consulta')
    LOOP
        EXECUTE format('ALTER FUNCTION %s SET search_path = %I, pg_temp', funcion, esquema);
    END LOOP;
    -- The seal, run inside the trail's writers, reads the company's last row by the index at
    -- every row: a plan made while the trail was small, or believed empty by its statistics,
    -- would scan it instead, and a statement writing many rows would scan it once a row.
    -- The writers set their path at every call already; two settings more cost them little,
    -- where the seal setting its own would cost it its whole set and undo. Without the second,
    -- a plan that must scan (the writers' look-up of the login) would look costly enough to be
    -- compiled, at every row.
    ALTER FUNCTION nm_hmovt_altas() SET enable_seqscan = off SET jit = off;
    ALTER FUNCTION nm_hmovt_bajas() SET enable_seqscan = off SET jit = off;
    ALTER FUNCTION nm_hmovt_cambios() SET enable_seqscan = off SET jit = off;
    -- Nobody runs the owner's functions but the owner, save the one delete the group needs;
    -- without EXECUTE a trigger function cannot be attached to a table of the user's own.
    FOR funcion IN
        SELECT p.oid FROM pg_proc p
        WHERE p.pronamespace = esquema::regnamespace AND p.proowner = current_user::regrole
    LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', funcion);
    END LOOP;

    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = grupo) THEN
        EXECUTE format('CREATE ROLE %I NOLOGIN', grupo);
        hecho := hecho || format('rol de grupo %s creado', grupo);
        tenia := false;
    ELSE
        tenia := has_table_privilege(grupo, 'nm_movto', 'INSERT')
                 AND has_function_privilege(grupo, 'gn_borra_fila(text, tid)', 'EXECUTE');
    END IF;
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', esquema, grupo);
    EXECUTE format('GRANT EXECUTE ON FUNCTION gn_borra_fila(TEXT, TID) TO %I', grupo);
    EXECUTE format('GRANT EXECUTE ON FUNCTION gn_abre_operacion(SMALLINT, TEXT, TEXT, BIGINT) '
                   'TO %I', grupo);
    EXECUTE format('GRANT EXECUTE ON FUNCTION gn_guarda_consulta(SMALLINT, TEXT, TEXT, BOOLEAN) '
                   'TO %I', grupo);
    EXECUTE format('GRANT EXECUTE ON FUNCTION gn_borra_consulta(BIGINT) TO %I', grupo);
    -- What the trail's hashes cover, for a user who checks the chain of its companies.
    EXECUTE format('GRANT EXECUTE ON FUNCTION nm_hmovt_contenido(SMALLINT, TIMESTAMPTZ, TEXT, '
                   'TEXT, TEXT, TEXT, TEXT, BIGINT) TO %I', grupo);
    -- For logins that take the group's settings themselves (and for the record): an idle
    -- transaction or a wait for a lock never lasts long.
    EXECUTE format('ALTER ROLE %I SET idle_in_transaction_session_timeout = %L', grupo, '60s');
    EXECUTE format('ALTER ROLE %I SET lock_timeout = %L', grupo, '5s');
    IF NOT tenia AND EXISTS (SELECT 1 FROM gn_ulogi l WHERE l.nom_logi <> session_user) THEN
        hecho := hecho || format('derechos del rol de grupo %s sobre las tablas restablecidos',
                                 grupo);
    END IF;

    -- Every mapped login is a member of the group and has its settings in this database (a
    -- database restored under another name, or on another server, has neither).
    FOR login IN
        SELECT l.nom_logi FROM gn_ulogi l JOIN pg_roles r ON r.rolname = l.nom_logi
        WHERE l.nom_logi <> session_user
          AND NOT pg_has_role(r.oid, (SELECT g.oid FROM pg_roles g WHERE g.rolname = grupo),
                              'MEMBER')
          AND NOT r.rolsuper AND NOT r.rolbypassrls AND NOT r.rolcreaterole
        ORDER BY 1
    LOOP
        EXECUTE format('GRANT %I TO %I', grupo, login);
        hecho := hecho || format('%s hecho miembro de %s', login, grupo);
    END LOOP;
    FOR login IN
        SELECT l.nom_logi FROM gn_ulogi l JOIN pg_roles r ON r.rolname = l.nom_logi
        WHERE l.nom_logi <> session_user
          AND pg_has_role(r.oid, (SELECT g.oid FROM pg_roles g WHERE g.rolname = grupo), 'MEMBER')
          AND NOT EXISTS (SELECT 1 FROM pg_db_role_setting s
                          WHERE s.setrole = r.oid
                            AND s.setdatabase = (SELECT d.oid FROM pg_database d
                                                 WHERE d.datname = current_database())
                            AND 'lock_timeout=5s' = ANY (s.setconfig))
        ORDER BY 1
    LOOP
        EXECUTE format('ALTER ROLE %I IN DATABASE %I SET idle_in_transaction_session_timeout '
                       '= %L', login, current_database(), '60s');
        EXECUTE format('ALTER ROLE %I IN DATABASE %I SET lock_timeout = %L', login,
                       current_database(), '5s');
        hecho := hecho || format('tiempos de espera de %s en esta base puestos', login);
    END LOOP;
    FOR login IN
        SELECT l.nom_logi FROM gn_ulogi l JOIN pg_roles r ON r.rolname = l.nom_logi
        WHERE l.nom_logi <> session_user AND (r.rolsuper OR r.rolbypassrls OR r.rolcreaterole)
          AND NOT pg_has_role(r.oid, (SELECT g.oid FROM pg_roles g WHERE g.rolname = grupo),
                              'MEMBER')
        ORDER BY 1
    LOOP
        hecho := hecho || format('%s no se hizo miembro de %s: es superusuario, crea roles o '
                                 'salta la seguridad por filas', login, grupo);
    END LOOP;
    FOR login IN
        SELECT l.nom_logi FROM gn_ulogi l
        WHERE NOT EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = l.nom_logi)
        ORDER BY 1
    LOOP
        hecho := hecho || format('%s está en gn_ulogi pero no existe en el servidor: créelo '
                                 'con gn_alta_usuario o quítelo con gn_baja_usuario', login);
    END LOOP;
    IF cardinality(hecho) > 0 THEN
        PERFORM set_config('vorlix.informe', array_to_string(hecho, E'\n'), true);
    END IF;

    FOR tabla IN
        SELECT c.relname FROM pg_class c
        WHERE c.relnamespace = esquema::regnamespace AND c.relkind = 'r'
    LOOP
        EXECUTE format('REVOKE ALL ON %I FROM %I', tabla, grupo);
        EXECUTE format('GRANT SELECT ON %I TO %I', tabla, grupo);
    END LOOP;
    -- What the module writes: movements and record notes, and the record of its applies.
    FOR tabla IN SELECT unnest(ARRAY['nm_movto', 'gn_notas'])
    LOOP
        SELECT string_agg(format('%I', a.attname), ', ' ORDER BY a.attnum) INTO columnas
        FROM pg_attribute a
        WHERE a.attrelid = CAST(tabla AS REGCLASS) AND a.attnum > 0 AND NOT a.attisdropped;
        EXECUTE format('GRANT INSERT ON %I TO %I', tabla, grupo);
        EXECUTE format('GRANT UPDATE (%s) ON %I TO %I', columnas, tabla, grupo);
    END LOOP;
    EXECUTE format('GRANT INSERT ON gn_aplic TO %I', grupo);

    FOR tabla IN
        SELECT c.relname FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid
        WHERE c.relnamespace = esquema::regnamespace AND c.relkind = 'r'
          AND a.attname = 'cod_empr' AND NOT a.attisdropped AND c.relname <> 'gn_uempr'
    LOOP
        EXECUTE format('ALTER TABLE %I ENABLE ROW LEVEL SECURITY', tabla);
        EXECUTE format('DROP POLICY IF EXISTS %I ON %I', tabla || '_empresas', tabla);
        EXECUTE format('CREATE POLICY %I ON %I USING (%s) WITH CHECK (%s)',
                       tabla || '_empresas', tabla, empresas, empresas);
    END LOOP;
END
$$;

-- A user sees, of its companies' saved queries, its own and the shared ones.
DO $$
BEGIN
    IF to_regclass('nm_consu') IS NOT NULL THEN
        ALTER TABLE nm_consu ENABLE ROW LEVEL SECURITY;
        DROP POLICY IF EXISTS nm_consu_propias ON nm_consu;
        CREATE POLICY nm_consu_propias ON nm_consu AS RESTRICTIVE FOR SELECT
            USING (ind_comp = 1 OR cod_usua = (SELECT l.cod_usua FROM gn_ulogi l
                                               WHERE l.nom_logi = session_user));
    END IF;
END
$$;

-- A user sees its own mapping, its own companies and its own applies, nobody else's.
ALTER TABLE gn_ulogi ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS gn_ulogi_propio ON gn_ulogi;
CREATE POLICY gn_ulogi_propio ON gn_ulogi USING (nom_logi = session_user);
ALTER TABLE gn_uempr ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS gn_uempr_propio ON gn_uempr;
CREATE POLICY gn_uempr_propio ON gn_uempr
    USING (cod_usua IN (SELECT l.cod_usua FROM gn_ulogi l WHERE l.nom_logi = session_user));
ALTER TABLE gn_aplic ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS gn_aplic_propio ON gn_aplic;
CREATE POLICY gn_aplic_propio ON gn_aplic
    USING (nom_logi = session_user) WITH CHECK (nom_logi = session_user);

-- The administrator who initialises the database is the suite's ADMIN.
INSERT INTO gn_ulogi (nom_logi, cod_usua) VALUES (session_user, 'ADMIN')
    ON CONFLICT (nom_logi) DO NOTHING;
