#!/usr/bin/env python3
"""Windows-shaped yt-dlp and Deno releases for test_actualizador, made at
build time on the build machine (Python's zipfile, gpg with a throwaway key
of its own): what the loopback imitation of the release sites serves to the
updater's Windows table.

    publicaciones_windows.py STAND_IN OUTPUT_FOLDER

STAND_IN is the suite's stand-in yt-dlp as built for the target system; each
release holds a copy as its program (yt-dlp.exe, deno.exe) and the stand-in's
scripts (guion.<kind>) that make it answer as the release would. OUTPUT_FOLDER
gets:

  clave.gpg                   the throwaway key's public keyring (binary)
  yt-dlp/<tag>/yt-dlp_win.zip yt-dlp.exe, its scripts, _internal/
  yt-dlp/<tag>/SHA2-256SUMS   its sum among others', signed by the key in
  yt-dlp/<tag>/SHA2-256SUMS.sig
  deno/<tag>.zip              deno.exe and its script

  2099.01.01, 2099.02.02  answer --version with their tag; a run of any other
                          kind says "empieza", waits for paso.1 in its folder,
                          then prints its tag
  2099.03.03              exits 1
  v9.0.0, v9.1.0          answer as Deno does, "deno 9.x.0 (stable, ...)"
  v9.2.0                  exits 1
  v9.5.0, v9.6.0, v9.7.0  also hold a file whose name Windows cannot hold:
                          a device's (CON), one with a colon, one ending in
                          a dot

The secret key goes with the temporary folder it was made in.
"""

import hashlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile


def zip_de(entradas):
    """entradas: (name, bytes or None for a folder, executable)"""
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w') as z:
        for nombre, datos, ejecutable in entradas:
            zi = zipfile.ZipInfo(nombre, (2020, 1, 1, 0, 0, 0))
            zi.compress_type = zipfile.ZIP_DEFLATED
            zi.create_system = 3
            zi.external_attr = ((0o40755 if datos is None else 0o100755 if ejecutable else 0o100644) << 16)
            z.writestr(zi, b'' if datos is None else datos)
    return b.getvalue()


def escribir(ruta, datos):
    os.makedirs(os.path.dirname(ruta), exist_ok=True)
    with open(ruta, 'wb') as f:
        f.write(datos)


def main():
    falso, salida = sys.argv[1], sys.argv[2]
    with open(falso, 'rb') as f:
        programa = f.read()
    nueva = salida + '.nueva'
    shutil.rmtree(nueva, ignore_errors=True)
    os.makedirs(nueva)

    gpg = shutil.which('gpg')
    home = tempfile.mkdtemp(prefix='vurez-gpg-')
    base = [gpg, '--homedir', home, '--batch', '--pinentry-mode', 'loopback', '--passphrase', '']
    try:
        subprocess.run(base + ['--quick-gen-key', 'Vurez Ozeze RUD, clave de prueba de Windows',
                               'ed25519', 'sign', 'never'], check=True, capture_output=True)
        escribir(os.path.join(nueva, 'clave.gpg'),
                 subprocess.run(base + ['--export'], check=True, capture_output=True).stdout)

        for tag, version in (('2099.01.01', 'salida 2099.01.01'), ('2099.02.02', 'salida 2099.02.02'),
                             ('2099.03.03', 'salir 1')):
            larga = 'salida empieza\npaso 1\n' + version if version.startswith('salida') else version
            zip_ = zip_de([
                ('yt-dlp.exe', programa, True),
                ('guion.version', version.encode() + b'\n', False),
                ('guion.descarga', larga.encode() + b'\n', False),
                ('_internal/', None, False),
                ('_internal/base_library.zip', b'PK\x05\x06' + bytes(18), False),
                ('_internal/yt_dlp/', None, False),
                ('_internal/yt_dlp/version.txt', tag.encode() + b'\n', False),
            ])
            carpeta = os.path.join(nueva, 'yt-dlp', tag)
            escribir(os.path.join(carpeta, 'yt-dlp_win.zip'), zip_)
            sumas = ''.join('%s  %s\n' % (h, n) for h, n in (
                (hashlib.sha256(b'otro').hexdigest(), 'yt-dlp'),
                (hashlib.sha256(b'otro.exe').hexdigest(), 'yt-dlp.exe'),
                (hashlib.sha256(zip_).hexdigest(), 'yt-dlp_win.zip'),
                (hashlib.sha256(b'otro.zip').hexdigest(), 'yt-dlp_win_x86.zip'),
            ))
            escribir(os.path.join(carpeta, 'SHA2-256SUMS'), sumas.encode())
            subprocess.run(base + ['--detach-sign', '-o', os.path.join(carpeta, 'SHA2-256SUMS.sig'),
                                   os.path.join(carpeta, 'SHA2-256SUMS')], check=True, capture_output=True)

        def deno(version, extra=()):
            guion = ('salida deno %s (stable, release, x86_64-pc-windows-msvc)\n'
                     'salida v8 14.0.0\nsalida typescript 5.9.2\n' % version) if version else 'salir 1\n'
            return zip_de([('deno.exe', programa, True), ('guion.deno', guion.encode(), False)] + list(extra))

        for tag, zip_ in (('v9.0.0', deno('9.0.0')), ('v9.1.0', deno('9.1.0')), ('v9.2.0', deno(None)),
                          ('v9.5.0', deno('9.5.0', [('CON', b'', False)])),
                          ('v9.6.0', deno('9.6.0', [('licencia:txt', b'', False)])),
                          ('v9.7.0', deno('9.7.0', [('fin.', b'', False)]))):
            escribir(os.path.join(nueva, 'deno', tag + '.zip'), zip_)
    finally:
        subprocess.run(['gpgconf', '--homedir', home, '--kill', 'all'], capture_output=True)
        shutil.rmtree(home, ignore_errors=True)

    shutil.rmtree(salida, ignore_errors=True)
    os.rename(nueva, salida)


if __name__ == '__main__':
    main()
