#!/usr/bin/env python3
"""Fails when a function handed to QtConcurrent::run captures `this`,
captures by reference ([&], [&x]) or captures everything ([=], which takes
`this` along). Work on the thread pool takes copies of what it needs and
hands back a value; the object that started it goes on with that value on
its own thread, so no object is ever touched from two threads.

Usage: prueba_hilos.py SOURCE_ROOT"""

import pathlib
import re
import sys

LLAMADA = re.compile(r"QtConcurrent::run\s*\(\s*\[([^\]]*)\]")


def capturas_malas(capturas: str) -> list:
    malas = []
    for c in (p.strip() for p in capturas.split(",")):
        if c in ("this", "=") or c.startswith("&"):
            malas.append(c)
    return malas


def main() -> int:
    raiz = pathlib.Path(sys.argv[1])
    vistas, fallos = 0, []
    for carpeta in ("reglas", "motor", "actualizador", "ventana", "app"):
        if not (raiz / carpeta).is_dir():
            print(f"{carpeta}/ is not there: the layers' folders moved, and this test with them?")
            return 1
        for f in sorted((raiz / carpeta).rglob("*")):
            if f.suffix not in (".cpp", ".h"):
                continue
            texto = f.read_text(encoding="utf-8")
            for m in LLAMADA.finditer(texto):
                vistas += 1
                malas = capturas_malas(m.group(1))
                if malas:
                    linea = texto.count("\n", 0, m.start()) + 1
                    fallos.append(f"{f.relative_to(raiz)}:{linea}: captures {', '.join(malas)}")
    for f in fallos:
        print(f)
    print(f"{vistas} thread-pool lambdas read; {len(fallos)} capture this, references or everything.")
    return 1 if fallos else 0


if __name__ == "__main__":
    sys.exit(main())
