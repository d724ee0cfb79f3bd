-- Tables of the payroll accounting-movement program as they were before the schema's versions
-- were recorded; every later change is a migration (appserver/VNmMovtoMigrations.cpp), applied
-- after this script to a new database as to an old one. One script for SQLite and PostgreSQL:
-- only types and constraints that both understand, and nothing that must run first, so that it
-- also loads with psql -f. Pictures are BYTEA, which SQLite stores as the bytes given.

CREATE TABLE gn_empre (
    cod_empr SMALLINT NOT NULL PRIMARY KEY,
    nom_empr VARCHAR(60) NOT NULL,
    ini_empr VARCHAR(10),
    nit_empr VARCHAR(20),
    bmp_repo BYTEA
);

CREATE TABLE gn_uempr (
    cod_usua VARCHAR(8) NOT NULL,
    cod_empr SMALLINT NOT NULL REFERENCES gn_empre (cod_empr),
    PRIMARY KEY (cod_usua, cod_empr)
);

CREATE TABLE nm_conce (
    cod_empr SMALLINT NOT NULL REFERENCES gn_empre (cod_empr),
    cod_conc SMALLINT NOT NULL,
    nom_conc VARCHAR(40),
    PRIMARY KEY (cod_empr, cod_conc)
);

CREATE TABLE nm_ctaco (
    cod_empr SMALLINT NOT NULL REFERENCES gn_empre (cod_empr),
    cod_cuen VARCHAR(16) NOT NULL,
    nom_cuen VARCHAR(60),
    PRIMARY KEY (cod_empr, cod_cuen)
);

CREATE TABLE gn_ccost (
    cod_empr SMALLINT NOT NULL REFERENCES gn_empre (cod_empr),
    cod_ccos SMALLINT NOT NULL,
    nom_ccos CHAR(90),
    PRIMARY KEY (cod_empr, cod_ccos)
);

CREATE TABLE nm_unest (
    cod_empr SMALLINT NOT NULL REFERENCES gn_empre (cod_empr),
    cod_unes SMALLINT NOT NULL,
    nom_unes VARCHAR(40),
    PRIMARY KEY (cod_empr, cod_unes)
);

-- Level names per tree, depth and level code.
CREATE TABLE gn_nivel (
    cod_empr SMALLINT NOT NULL REFERENCES gn_empre (cod_empr),
    cod_arbo SMALLINT NOT NULL,
    ide_arbo VARCHAR(2) NOT NULL,
    num_nive SMALLINT NOT NULL,
    cod_nive SMALLINT NOT NULL,
    nom_nive VARCHAR(40),
    PRIMARY KEY (cod_empr, cod_arbo, ide_arbo, num_nive, cod_nive)
);

-- The level tree: one node per row, rmt_ante is the parent node (-1 at the root).
CREATE TABLE gn_anive (
    cod_empr SMALLINT NOT NULL REFERENCES gn_empre (cod_empr),
    rmt_aniv INTEGER NOT NULL,
    cod_arbo SMALLINT NOT NULL,
    ide_arbo VARCHAR(2) NOT NULL,
    num_nive SMALLINT NOT NULL,
    cod_nive SMALLINT NOT NULL,
    rmt_ante INTEGER NOT NULL,
    PRIMARY KEY (cod_empr, cod_arbo, ide_arbo, rmt_aniv)
);

-- Accounting-imputation parameters: one row per company.
CREATE TABLE nm_paric (
    cod_empr SMALLINT NOT NULL PRIMARY KEY REFERENCES gn_empre (cod_empr),
    man_unid VARCHAR(1),
    tip_unid VARCHAR(1),
    rel_ccos VARCHAR(1),
    num_cons INTEGER,
    man_arbo VARCHAR(1),
    cod_arbo SMALLINT,
    ide_arbo VARCHAR(2),
    num_nive SMALLINT,
    act_usua VARCHAR(8),
    act_hora TIMESTAMP,
    act_esta VARCHAR(1),
    man_cent CHAR(1),
    pai_seso CHAR(1),
    tip_nive CHAR(1)
);

-- Parafiscal providers and entities.
CREATE TABLE nm_bepro (
    cod_empr SMALLINT NOT NULL REFERENCES gn_empre (cod_empr),
    cod_prov SMALLINT NOT NULL,
    nom_prov VARCHAR(40),
    ind_prov VARCHAR(1),
    PRIMARY KEY (cod_empr, cod_prov)
);

CREATE TABLE nm_movto (
    cod_empr SMALLINT NOT NULL REFERENCES gn_empre (cod_empr),
    fec_proc TIMESTAMP,
    cod_conc SMALLINT,
    cod_cuen VARCHAR(16) NOT NULL,
    cod_ccos SMALLINT,
    cod_unes SMALLINT,
    cod_niv1 SMALLINT,
    tip_apli VARCHAR(2),
    nit_terc DOUBLE PRECISION NOT NULL,
    val_tran DOUBLE PRECISION NOT NULL,
    nat_tran VARCHAR(1),
    des_deta VARCHAR(40),
    act_usua VARCHAR(8),
    act_hora TIMESTAMP,
    act_esta VARCHAR(1),
    FOREIGN KEY (cod_empr, cod_cuen) REFERENCES nm_ctaco (cod_empr, cod_cuen),
    FOREIGN KEY (cod_empr, cod_ccos) REFERENCES gn_ccost (cod_empr, cod_ccos),
    FOREIGN KEY (cod_empr, cod_unes) REFERENCES nm_unest (cod_empr, cod_unes)
);

-- The window reads a company's movements by date and account; a query by account reads them by
-- date. The code tables are read by company through their primary keys.
CREATE INDEX nm_movto_empr ON nm_movto (cod_empr, fec_proc, cod_cuen);
CREATE INDEX nm_movto_cuen ON nm_movto (cod_empr, cod_cuen, fec_proc);

-- Program paths that the information keys of the windows open.
CREATE TABLE gn_progr (
    cod_prog VARCHAR(20) NOT NULL PRIMARY KEY,
    pat_prog VARCHAR(200)
);

-- Notes attached to records of any window.
CREATE TABLE gn_notas (
    nom_form VARCHAR(40) NOT NULL,
    cod_empr SMALLINT NOT NULL,
    val_llav VARCHAR(200) NOT NULL,
    tex_nota TEXT,
    act_usua VARCHAR(8),
    act_hora TIMESTAMP,
    PRIMARY KEY (nom_form, cod_empr, val_llav)
);

-- Change logs already committed, so that one whose answer was lost is never written twice.
CREATE TABLE gn_aplic (
    ide_tran VARCHAR(40) NOT NULL PRIMARY KEY,
    fec_tran TIMESTAMP
);
