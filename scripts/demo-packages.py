#!/usr/bin/env python3
"""Makes the demo's package set and the demo suite's installed state.

  demo-packages.py packages FOLDER [--revision N]
      writes one archive per demo package into FOLDER (its old *.zip files are removed
      first); a revision above 0 raises the version of ORARIO, as a new release would.
  demo-packages.py preinstall MAIN_DIR
      installs the suite's programs as they stand before the update: the test files with
      their version files, one of them older than its package, one application missing.

Each archive holds pkginfo.dat (Windows-1252, CR LF), the program file it installs, a
setup program "setup.exe" (a POSIX shell script) and, for some, release notes readme.txt.
The setup program reads the suite's main directory from the registry stand-in named by
QUENDRA_REGISTRY and installs the program file with its version file below it.
"""

import argparse
import datetime
import io
import pathlib
import sys
import zipfile
from dataclasses import dataclass

# Archives get a fixed entry time, so an unchanged package gives the same bytes again.
ENTRY_TIME = (2025, 3, 10, 9, 0, 0)
RELEASE_DATE = "2025-03-10"


@dataclass
class Package:
    name: str
    area_code: str
    area_name: str
    order: str
    title: str
    program: str  # installed file, relative to the main directory, "\" separated
    version: str
    dependencies: str = ""
    readme: str = ""
    has_test_file: bool = True
    installed: str | None = None  # version installed before the update; None = missing
    date: str = RELEASE_DATE


AREA_SYSTEM = ("01", "Sistema")
AREA_OFFICE = ("10", "Segreteria")
AREA_ACCOUNTS = ("20", "Contabilità")
AREA_LIBRARY = ("30", "Biblioteca")
AREA_ADMIN = ("40", "Amministrazione")


def demo_packages(revision: int) -> list[Package]:
    return [
        Package("AGGRAPIDO", *AREA_SYSTEM, "1", "Aggiornamento rapido", r"BIN\aggrapido",
                "1.4.0", readme="Aggiornamento rapido 1.4.0\n\n- Avvio più veloce dei moduli.\n",
                has_test_file=False),
        Package("QNCOMMON", *AREA_SYSTEM, "2", "Librerie comuni", r"BIN\qncommon", "5.2.1",
                installed="5.2.1"),
        Package("ANAGRAFE", *AREA_OFFICE, "1", "Anagrafe alunni", r"BIN\anagrafe", "3.0.2",
                "QNCOMMON", installed="3.0.2"),
        Package("REGISTRO", *AREA_OFFICE, "2", "Registro elettronico", r"BIN\registro", "2.1.0",
                "ANAGRAFE",
                readme="Registro elettronico 2.1.0\n\n- Firma delle lezioni da tablet.\n"
                "- Corretto il calcolo delle assenze orarie.\n",
                installed="2.0.3"),
        Package("PAGELLE", *AREA_OFFICE, "3", "Pagelle e scrutini", r"BIN\pagelle", "4.0.1",
                "REGISTRO", installed="4.0.1"),
        Package("ORARIO", *AREA_OFFICE, "4", "Orario delle lezioni", r"BIN\orario",
                f"1.7.{revision}", "ANAGRAFE",
                readme=f"Orario delle lezioni 1.7.{revision}\n\n- Stampa dei quadri orari.\n",
                installed="1.7.0",
                date=RELEASE_DATE if revision == 0 else datetime.date.today().isoformat()),
        Package("BILANCIO", *AREA_ACCOUNTS, "1", "Bilancio", r"BIN\bilancio", "6.1.0",
                "QNCOMMON", readme="Bilancio 6.1.0\n\n- Nuovo piano dei conti.\n",
                installed="6.1.0"),
        Package("STIPENDI", *AREA_ACCOUNTS, "2", "Stipendi", r"BIN\stipendi", "6.0.4",
                "BILANCIO", installed="6.0.4"),
        Package("INVENTARIO", *AREA_ACCOUNTS, "3", "Inventario", r"BIN\inventario", "2.3.0",
                installed="2.3.0"),
        Package("PRESTITI", *AREA_LIBRARY, "1", "Prestiti", r"BIN\prestiti", "1.2.0",
                "QNCOMMON"),
        Package("CATALOGO", *AREA_LIBRARY, "2", "Catalogo libri", r"BIN\catalogo", "1.2.0",
                "PRESTITI", installed="1.2.0"),
        Package("AGGDBSCUOLA", *AREA_ADMIN, "1", "Aggiornamento database",
                r"ETC\DBSCRIPT\DSQL_KA_2025.sql", "2025.1", has_test_file=False),
    ]


def archive_name(package: Package) -> str:
    return f"{package.name.lower()}_{package.version.replace('.', '_')}.zip"


def posix_path(program: str) -> str:
    return program.replace("\\", "/")


def program_text(package: Package) -> str:
    return (f"#!/bin/sh\necho '{package.title} {package.version}'\n")


def setup_script(package: Package) -> str:
    target = posix_path(package.program)
    return f"""#!/bin/sh
# Installs {package.title} {package.version} below the suite's main directory.
set -eu
registry=${{QUENDRA_REGISTRY:-/etc/quendra/registry.ini}}
main=$(tr -d '\\r' <"$registry" |
    sed -n 's/^[[:space:]]*[Mm][Aa][Ii][Nn][Dd][Ii][Rr][[:space:]]*=[[:space:]]*//p' |
    head -n 1 | sed 's/[[:space:]]*$//')
[ -n "$main" ] || {{ echo "no MainDir in $registry" >&2; exit 1; }}
target="${{main%/}}/{target}"
mkdir -p "$(dirname "$target")"
cp payload/program "$target.new"
chmod 755 "$target.new"
mv -f "$target.new" "$target"
printf '%s\\n' '{package.version}' >"$target.version.new"
mv -f "$target.version.new" "$target.version"
"""


def pkginfo(package: Package, byte_size: int) -> bytes:
    test_file = package.program if package.has_test_file else ""
    fields = [
        ("PkgInfoVersion", "1"),
        ("PkgName", package.name),
        ("AreaCode", package.area_code),
        ("AreaName", package.area_name),
        ("Order", package.order),
        ("ZipName", archive_name(package)),
        ("ZipByteSize", str(byte_size)),
        ("SWName", package.title),
        ("SWUpdTestFile", test_file),
        ("SWBinFile", test_file),
        ("SWVersion", package.version),
        ("SetupFileName", "setup.exe"),
        ("DependencyList", package.dependencies),
        ("DepDate", package.date),
    ]
    return "".join(f"{key}={value}\r\n" for key, value in fields).encode("cp1252")


def add_entry(archive: zipfile.ZipFile, name: str, data: bytes, mode: int,
              compression: int = zipfile.ZIP_DEFLATED) -> None:
    info = zipfile.ZipInfo(name, ENTRY_TIME)
    info.create_system = 3
    info.external_attr = (0o100000 | mode) << 16
    info.compress_type = compression
    archive.writestr(info, data)


def archive_bytes(package: Package, byte_size: int) -> bytes:
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        # Stored, so the archive grows only with the digits of its own size.
        add_entry(archive, "pkginfo.dat", pkginfo(package, byte_size), 0o644, zipfile.ZIP_STORED)
        add_entry(archive, "setup.exe", setup_script(package).encode("ascii"), 0o755)
        add_entry(archive, "payload/program", program_text(package).encode("utf-8"), 0o755)
        if package.readme:
            add_entry(archive, "readme.txt",
                      package.readme.replace("\n", "\r\n").encode("cp1252"), 0o644)
    return buffer.getvalue()


def sized_archive(package: Package) -> bytes:
    """The archive whose pkginfo.dat states its own size in ZipByteSize."""
    size = 0
    for _ in range(10):
        data = archive_bytes(package, size)
        if len(data) == size:
            return data
        size = len(data)
    raise RuntimeError(f"{package.name}: the archive size does not settle")


def write_packages(folder: pathlib.Path, revision: int) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("*.zip"):
        old.unlink()
    for package in demo_packages(revision):
        target = folder / archive_name(package)
        partial = target.with_suffix(".part")
        partial.write_bytes(sized_archive(package))
        partial.replace(target)
        print(f"{target.name}  {package.name} {package.version}")


def preinstall(main_dir: pathlib.Path) -> None:
    for package in demo_packages(0):
        if package.installed is None or not package.has_test_file:
            continue
        program = main_dir / posix_path(package.program)
        program.parent.mkdir(parents=True, exist_ok=True)
        installed = Package(**{**package.__dict__, "version": package.installed})
        program.write_text(program_text(installed), encoding="utf-8")
        program.chmod(0o755)
        program.with_name(program.name + ".version").write_text(f"{package.installed}\n",
                                                                 encoding="ascii")
        print(f"{package.program}  {package.installed}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    packages = commands.add_parser("packages", help="write the demo archives")
    packages.add_argument("folder", type=pathlib.Path)
    packages.add_argument("--revision", type=int, default=0)
    installation = commands.add_parser("preinstall", help="install the suite before update")
    installation.add_argument("main_dir", type=pathlib.Path)
    arguments = parser.parse_args()
    if arguments.command == "packages":
        if arguments.revision < 0:
            parser.error("the revision cannot be negative")
        write_packages(arguments.folder, arguments.revision)
    else:
        preinstall(arguments.main_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
