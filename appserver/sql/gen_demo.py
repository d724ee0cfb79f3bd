#!/usr/bin/env python3
"""Writes demo.sql: a small, believable payroll set-up for three companies.

Run it again after changing the data below; the output is deterministic.
"""
import random
from pathlib import Path

rnd = random.Random(20261223)
out = ["-- Demo data, written by gen_demo.py. Company 1 has everything; company 2 has no",
       "-- imputation parameters; company 3 has parameters but no level tree.", ""]


def q(v):
    if v is None:
        return "NULL"
    if isinstance(v, (int, float)):
        return repr(v)
    return "'" + str(v).replace("'", "''") + "'"


def ins(table, cols, rows):
    for r in rows:
        out.append(f"INSERT INTO {table} ({', '.join(cols)}) VALUES ({', '.join(q(v) for v in r)});")
    out.append("")


ins("gn_empre", ["cod_empr", "nom_empr", "ini_empr", "nit_empr"], [
    (1, "Nómina Andina de Servicios S.A.", "NAS", "900.123.456-7"),
    (2, "Comercializadora del Río Ltda.", "CRL", "830.555.210-1"),
    (3, "Técnicos Asociados de Bogotá S.A.S.", "TAB", "901.777.030-4"),
])
ins("gn_uempr", ["cod_usua", "cod_empr"], [
    ("ADMIN", 1), ("ADMIN", 2), ("ADMIN", 3), ("CONTADOR", 1), ("CONTADOR", 3),
])

concepts = [(1, "Sueldo básico"), (2, "Horas extra diurnas"), (3, "Recargo nocturno"),
            (4, "Auxilio de transporte"), (5, "Comisiones"), (6, "Bonificación"),
            (10, "Vacaciones disfrutadas"), (11, "Prima de servicios"), (12, "Cesantías"),
            (13, "Intereses sobre cesantías"), (20, "Aporte salud empleado"),
            (21, "Aporte pensión empleado"), (22, "Fondo de solidaridad"),
            (30, "Retención en la fuente"), (40, "Préstamo a empleados")]
accounts = [("510506", "Sueldos"), ("510515", "Horas extras y recargos"),
            ("510527", "Auxilio de transporte"), ("510530", "Cesantías"),
            ("510533", "Intereses sobre cesantías"), ("510536", "Prima de servicios"),
            ("510539", "Vacaciones"), ("510568", "Aportes a administradoras de riesgos"),
            ("510569", "Aportes a entidades promotoras de salud"),
            ("510570", "Aportes a fondos de pensiones"), ("510572", "Aportes cajas de compensación"),
            ("510575", "Aportes ICBF"), ("510578", "SENA"), ("250505", "Salarios por pagar"),
            ("237005", "Aportes a EPS por pagar"), ("238030", "Fondos de pensiones por pagar"),
            ("236505", "Retención en la fuente por pagar"), ("261005", "Provisión de cesantías"),
            ("261010", "Provisión intereses cesantías"), ("261015", "Provisión de vacaciones"),
            ("261020", "Provisión prima de servicios")]
centres = [(100, "Gerencia general"), (110, "Contabilidad y finanzas"), (120, "Gestión humana"),
           (200, "Producción planta Funza"), (210, "Mantenimiento"), (300, "Ventas región Andina"),
           (310, "Ventas región Caribe"), (400, "Logística y distribución")]
units = [(1, "Unidad administrativa"), (2, "Unidad operativa"), (3, "Unidad comercial"),
         (4, "Unidad de apoyo técnico")]
providers = [(1, "Caja de Compensación Familiar Compensar", "A"),
             (2, "Instituto de Bienestar Familiar ICBF", "A"),
             (3, "Servicio Nacional de Aprendizaje SENA", "A"),
             (4, "Provisión prestaciones sociales", "P"),
             (5, "Provisión vacaciones", "P"),
             (6, "ARL Positiva Compañía de Seguros", "A")]

for company, share in ((1, 1.0), (2, 0.6), (3, 0.8)):
    ins("nm_conce", ["cod_empr", "cod_conc", "nom_conc"],
        [(company, c, n) for c, n in concepts[: int(len(concepts) * share) or 1]])
    ins("nm_ctaco", ["cod_empr", "cod_cuen", "nom_cuen"],
        [(company, c, n) for c, n in accounts])
    ins("gn_ccost", ["cod_empr", "cod_ccos", "nom_ccos"],
        [(company, c, n) for c, n in centres])
    ins("nm_unest", ["cod_empr", "cod_unes", "nom_unes"],
        [(company, c, n) for c, n in units])
    ins("nm_bepro", ["cod_empr", "cod_prov", "nom_prov", "ind_prov"],
        [(company, c, n, i) for c, n, i in providers])

# Company 1: a three-level organisation tree (1 management, 2 department, 3 section).
names = {1: [(1, "Dirección general"), (2, "Dirección de operaciones")],
         2: [(1, "Departamento financiero"), (2, "Departamento de personal"),
             (3, "Departamento de producción"), (4, "Departamento comercial")],
         3: [(1, "Sección tesorería"), (2, "Sección nómina"), (3, "Sección planta"),
             (4, "Sección mantenimiento"), (5, "Sección ventas norte"), (6, "Sección ventas sur")]}
ins("gn_nivel", ["cod_empr", "cod_arbo", "ide_arbo", "num_nive", "cod_nive", "nom_nive"],
    [(1, 1, "OR", depth, code, name) for depth, lst in names.items() for code, name in lst])
nodes = [  # rmt_aniv, depth, level code, parent
    (10, 1, 1, -1), (20, 1, 2, -1),
    (101, 2, 1, 10), (102, 2, 2, 10), (201, 2, 3, 20), (202, 2, 4, 20),
    (1011, 3, 1, 101), (1021, 3, 2, 102), (2011, 3, 3, 201), (2012, 3, 4, 201),
    (2021, 3, 5, 202), (2022, 3, 6, 202)]
ins("gn_anive", ["cod_empr", "rmt_aniv", "cod_arbo", "ide_arbo", "num_nive", "cod_nive", "rmt_ante"],
    [(1, n, 1, "OR", d, c, p) for n, d, c, p in nodes])

paric = ["cod_empr", "man_unid", "tip_unid", "rel_ccos", "num_cons", "man_arbo", "cod_arbo",
         "ide_arbo", "num_nive", "act_usua", "act_hora", "act_esta", "man_cent", "pai_seso",
         "tip_nive"]
ins("nm_paric", paric, [
    (1, "S", "U", "S", 1, "S", 1, "OR", 2, "ADMIN", "2026-01-02 08:00:00", "A", "S", "N", "V"),
    (3, "S", "U", "N", 1, "N", None, None, None, "ADMIN", "2026-01-02 08:00:00", "A", "S", "N", "V"),
])

ins("gn_progr", ["cod_prog", "pat_prog"], [
    ("VGNCCOST", "programas/VGnCcost"), ("VNMUNEST", "programas/VNmUnest"),
    ("VNMCTACO", "programas/VNmCtaco"), ("VGNTERCE", "programas/VGnTerce"),
])

movement_cols = ["cod_empr", "fec_proc", "cod_conc", "cod_cuen", "cod_ccos", "cod_unes", "cod_niv1",
                 "tip_apli", "nit_terc", "val_tran", "nat_tran", "des_deta", "act_usua", "act_hora",
                 "act_esta"]
details = ["Causación nómina quincenal", "Ajuste liquidación", "Provisión mensual",
           "Aportes parafiscales", "Seguridad social del mes", "Reclasificación contable",
           "Pago de prestaciones", "Nómina de vacaciones"]
thirds = [79845123, 52369874, 1018456789, 80123456, 860007336, 899999034, 800251440]
deep_nodes = [101, 102, 201, 202, 1011, 1021, 2011, 2012, 2021, 2022]


def movements(company, count, with_levels):
    rows = []
    for i in range(count):
        month = 1 + (i * 12) // count
        day = 1 + rnd.randrange(28)
        tip = rnd.choice("NNNNAPS")
        if tip in "AP":
            conc = rnd.choice([p[0] for p in providers if p[2] == tip])
        else:
            conc = rnd.choice(concepts)[0]
        value = round(rnd.uniform(50_000, 9_500_000) / 100) * 100 + rnd.choice([0, 0.5, 0.25])
        rows.append((company, f"2026-{month:02d}-{day:02d} 00:00:00", conc,
                     rnd.choice(accounts)[0], rnd.choice(centres)[0],
                     rnd.choice(units)[0] if rnd.random() < 0.8 else None,
                     rnd.choice(deep_nodes) if with_levels and rnd.random() < 0.85 else None,
                     tip, float(rnd.choice(thirds)), value, rnd.choice("DC"),
                     rnd.choice(details), "ADMIN", f"2026-{month:02d}-{day:02d} 17:30:00", "A"))
    return rows


ins("nm_movto", movement_cols, movements(1, 320, True))
ins("nm_movto", movement_cols, movements(2, 40, False))
ins("nm_movto", movement_cols, movements(3, 60, False))



def logo_xpm(name, background, mark):
    """A small company emblem as XPM: plain ASCII, so the bare literal stores the same bytes on
    SQLite (as text in the picture column) and PostgreSQL (read by bytea's input), and Qt reads it like any picture."""
    w, h = 96, 60
    rows = []
    for y in range(h):
        line = []
        for x in range(w):
            inside = 3 <= x < w - 3 and 3 <= y < h - 3
            dx, dy = x - w / 2, y - h / 2
            ring = 14 <= (dx * dx + dy * dy) ** 0.5 < 22
            bar = abs(dy) < 3 and abs(dx) < 30
            line.append("." if not inside else ("x" if ring or bar else "o"))
        rows.append('"' + "".join(line) + '"')
    header = f'"{w} {h} 3 1", ". c #FFFFFF", "o c {background}", "x c {mark}"'
    return f"/* XPM */\nstatic char *{name}[] = {{\n{header},\n" + ",\n".join(rows) + "};\n"


out.append("-- Report logos (BMP_REPO) of the first two companies; the third has none.")
for company, colours in [(1, ("#1F4E8C", "#F2B705")), (2, ("#2E7D32", "#FFFFFF"))]:
    out.append(f"UPDATE gn_empre SET bmp_repo = {q(logo_xpm(f'logo{company}', *colours))} "
               f"WHERE cod_empr = {company};")
out.append("")

Path(__file__).with_name("demo.sql").write_text("\n".join(out), encoding="utf-8")
