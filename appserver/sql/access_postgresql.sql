-- A shared PostgreSQL database: who may see and change what, and the trail of every change to a
-- movement. Run once, after schema.sql, by the administrator who is to own the tables.
--
-- The suite user of a session is the one gn_ulogi maps its authenticated login (session_user)
-- to; nothing a client sends can claim another. Users log in as ordinary roles that are members
-- of the group role <database>_usuarios, which holds exactly the grants the module needs. Row
-- security on every table with cod_empr lets a login reach only the companies gn_uempr grants its
-- suite user, whatever the client. The policies name their tables in their own text, bound when
-- they are created, so that no table a session makes (a temporary one first in its search path)
-- can stand in for the mapping.

-- Which suite user each database login is. Only the administrator writes it.
CREATE TABLE gn_ulogi (
    nom_logi VARCHAR(63) NOT NULL PRIMARY KEY,
    cod_usua VARCHAR(8) NOT NULL
);

-- Every insert, update and delete of a movement, written by the database in the same
-- transaction: when (the server's clock), what (A insert, M update, B delete), who (the suite
-- user and the login), and the row before and after as JSON.
CREATE TABLE nm_hmovt (
    ide_audi BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    cod_empr SMALLINT NOT NULL,
    fec_audi TIMESTAMP NOT NULL,
    tip_oper VARCHAR(1) NOT NULL,
    cod_usua VARCHAR(8),
    nom_logi VARCHAR(63),
    val_ante TEXT,
    val_nuev TEXT
);
-- The history of a movement looks its rows up by the values they wrote: a hash of the text is
-- all an equality needs, and stays small however long the text.
CREATE INDEX nm_hmovt_nuev ON nm_hmovt USING hash (val_nuev);
CREATE INDEX nm_hmovt_oper ON nm_hmovt (cod_empr, tip_oper, ide_audi);

-- The trail is written with the owner's rights, so that users need no right to write it.
-- Inserts and deletes are written per statement, from the statement's transition table, so that
-- loading many rows at once stays one statement.
CREATE FUNCTION nm_hmovt_altas() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    AS $$
BEGIN
    INSERT INTO nm_hmovt (cod_empr, fec_audi, tip_oper, cod_usua, nom_logi, val_ante, val_nuev)
    SELECT n.cod_empr, LOCALTIMESTAMP, 'A',
           (SELECT l.cod_usua FROM gn_ulogi l WHERE l.nom_logi = session_user), session_user,
           NULL, CAST(to_jsonb(n) AS TEXT)
    FROM nm_movto_nuevas n;
    RETURN NULL;
END
$$;

CREATE FUNCTION nm_hmovt_bajas() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    AS $$
BEGIN
    INSERT INTO nm_hmovt (cod_empr, fec_audi, tip_oper, cod_usua, nom_logi, val_ante, val_nuev)
    SELECT v.cod_empr, LOCALTIMESTAMP, 'B',
           (SELECT l.cod_usua FROM gn_ulogi l WHERE l.nom_logi = session_user), session_user,
           CAST(to_jsonb(v) AS TEXT), NULL
    FROM nm_movto_viejas v;
    RETURN NULL;
END
$$;

CREATE FUNCTION nm_hmovt_cambios() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    AS $$
BEGIN
    INSERT INTO nm_hmovt (cod_empr, fec_audi, tip_oper, cod_usua, nom_logi, val_ante, val_nuev)
    VALUES (NEW.cod_empr, LOCALTIMESTAMP, 'M',
            (SELECT l.cod_usua FROM gn_ulogi l WHERE l.nom_logi = session_user), session_user,
            CAST(to_jsonb(OLD) AS TEXT), CAST(to_jsonb(NEW) AS TEXT));
    RETURN NULL;
END
$$;

-- Audit rows stay as written, whoever asks.
CREATE FUNCTION nm_hmovt_inmutable() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    RAISE EXCEPTION 'Las filas de auditoría no se pueden modificar ni borrar.';
END
$$;

CREATE TRIGGER nm_movto_audita_altas AFTER INSERT ON nm_movto
    REFERENCING NEW TABLE AS nm_movto_nuevas
    FOR EACH STATEMENT EXECUTE FUNCTION nm_hmovt_altas();
CREATE TRIGGER nm_movto_audita_bajas AFTER DELETE ON nm_movto
    REFERENCING OLD TABLE AS nm_movto_viejas
    FOR EACH STATEMENT EXECUTE FUNCTION nm_hmovt_bajas();
CREATE TRIGGER nm_movto_audita_cambios AFTER UPDATE ON nm_movto
    FOR EACH ROW EXECUTE FUNCTION nm_hmovt_cambios();
CREATE TRIGGER nm_hmovt_sin_cambios BEFORE UPDATE OR DELETE ON nm_hmovt
    FOR EACH ROW EXECUTE FUNCTION nm_hmovt_inmutable();

-- Adds a user of the module, or changes one: the login (made without a password when it does
-- not exist; the administrator gives it one with \password), its suite user code and the
-- companies it may use. Only the administrator may run it.
CREATE FUNCTION gn_alta_usuario(p_login TEXT, p_usuario TEXT, p_empresas INTEGER[])
    RETURNS VOID
    LANGUAGE plpgsql
    AS $$
DECLARE
    codigo TEXT := upper(trim(p_usuario));
BEGIN
    IF p_login IS NULL OR length(p_login) = 0 OR length(p_login) > 63 THEN
        RAISE EXCEPTION 'El nombre de acceso debe tener de 1 a 63 caracteres.';
    END IF;
    IF codigo IS NULL OR length(codigo) = 0 OR length(codigo) > 8 THEN
        RAISE EXCEPTION 'El código de usuario debe tener de 1 a 8 caracteres.';
    END IF;
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = p_login AND (rolsuper OR rolbypassrls)) THEN
        RAISE EXCEPTION 'El rol % salta la seguridad por filas: no puede ser un usuario del módulo.',
            p_login;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = p_login) THEN
        EXECUTE format('CREATE ROLE %I LOGIN', p_login);
    END IF;
    EXECUTE format('GRANT %I TO %I', current_database() || '_usuarios', p_login);
    INSERT INTO gn_ulogi (nom_logi, cod_usua) VALUES (p_login, codigo)
        ON CONFLICT (nom_logi) DO UPDATE SET cod_usua = EXCLUDED.cod_usua;
    INSERT INTO gn_uempr (cod_usua, cod_empr)
        SELECT codigo, e FROM unnest(p_empresas) AS e
        ON CONFLICT DO NOTHING;
END
$$;
REVOKE ALL ON FUNCTION gn_alta_usuario(TEXT, TEXT, INTEGER[]) FROM PUBLIC;

DO $$
DECLARE
    grupo TEXT := current_database() || '_usuarios';
    esquema TEXT := current_schema();
    tabla TEXT;
    empresas TEXT := 'cod_empr IN (SELECT u.cod_empr FROM gn_uempr u JOIN gn_ulogi l '
                     'ON l.cod_usua = u.cod_usua WHERE l.nom_logi = session_user)';
BEGIN
    -- Functions that run with the owner's rights find only the owner's tables.
    EXECUTE format('ALTER FUNCTION nm_hmovt_altas() SET search_path = %I, pg_temp', esquema);
    EXECUTE format('ALTER FUNCTION nm_hmovt_bajas() SET search_path = %I, pg_temp', esquema);
    EXECUTE format('ALTER FUNCTION nm_hmovt_cambios() SET search_path = %I, pg_temp', esquema);

    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = grupo) THEN
        EXECUTE format('CREATE ROLE %I NOLOGIN', grupo);
    END IF;
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', esquema, grupo);

    FOR tabla IN
        SELECT c.relname FROM pg_class c
        WHERE c.relnamespace = esquema::regnamespace AND c.relkind = 'r'
    LOOP
        EXECUTE format('GRANT SELECT ON %I TO %I', tabla, grupo);
    END LOOP;
    -- What the module writes: movements and record notes, and the record of its applies.
    EXECUTE format('GRANT INSERT, UPDATE, DELETE ON nm_movto, gn_notas TO %I', grupo);
    EXECUTE format('GRANT INSERT ON gn_aplic TO %I', grupo);

    FOR tabla IN
        SELECT c.relname FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid
        WHERE c.relnamespace = esquema::regnamespace AND c.relkind = 'r'
          AND a.attname = 'cod_empr' AND NOT a.attisdropped AND c.relname <> 'gn_uempr'
    LOOP
        EXECUTE format('ALTER TABLE %I ENABLE ROW LEVEL SECURITY', tabla);
        EXECUTE format('CREATE POLICY %I ON %I USING (%s) WITH CHECK (%s)',
                       tabla || '_empresas', tabla, empresas, empresas);
    END LOOP;
END
$$;

-- A user sees its own mapping and its own companies, nobody else's.
ALTER TABLE gn_ulogi ENABLE ROW LEVEL SECURITY;
CREATE POLICY gn_ulogi_propio ON gn_ulogi USING (nom_logi = session_user);
ALTER TABLE gn_uempr ENABLE ROW LEVEL SECURITY;
CREATE POLICY gn_uempr_propio ON gn_uempr
    USING (cod_usua IN (SELECT l.cod_usua FROM gn_ulogi l WHERE l.nom_logi = session_user));

-- The administrator who initialises the database is the suite's ADMIN.
INSERT INTO gn_ulogi (nom_logi, cod_usua) VALUES (session_user, 'ADMIN');
