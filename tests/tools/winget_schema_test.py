#!/usr/bin/env python3
"""voxapack manifest for a product with accented names, read as winget reads it
(UTF-8 YAML) and validated against winget's installer-manifest JSON schema with
InstallerUrl filled in.

usage: winget_schema_test.py VOXAPACK SCHEMA
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
    import yaml
except ImportError as missing:
    sys.exit(f"FAIL: {missing.name} is not installed (Debian: python3-yaml, python3-jsonschema; tools/bootstrap.sh)")

COMPANY = "Société Générale & Straße"
PRODUCT = "L'Œuvre d'Été"
VERSION = "1.0"
DESCRIPTION = f"""
[product]
name = "{PRODUCT}"
version = "{VERSION}"
company = "{COMPANY}"
directory = '<ProgramFiles>\\Œuvre'

[[feature]]
name = "Données"
required = true
[[feature.files]]
source = "lisez-moi.txt"
"""


def fail(message):
    sys.exit(f"FAIL: {message}")


def main():
    voxapack, schema_path = sys.argv[1], sys.argv[2]
    if not os.path.isfile(schema_path):
        # The schema is winget's, not ours: a clone without the shared folder beside it skips the
        # check (ctest counts exit 77 as skipped) instead of failing every other test's run.
        print(f"SKIPPED: {schema_path or 'manifest.installer.1.10.0.json'}: winget's schema is not there "
              "(configure with -DVOXA_WINGET_SCHEMA=FILE)")
        sys.exit(77)
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)

    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "product.toml"), "w", encoding="utf-8") as f:
            f.write(DESCRIPTION)
        with open(os.path.join(work, "lisez-moi.txt"), "w") as f:
            f.write("à lire\n")
        with open(os.path.join(work, "stub.exe"), "wb") as f:
            f.write(b"MZ" + bytes(4000))
        with open(os.path.join(work, "unicows.dll"), "wb") as f:
            f.write(b"MZ stand-in")
        setup = os.path.join(work, "setup.exe")
        subprocess.run([voxapack, "build", os.path.join(work, "product.toml"), "-o", setup, "--stub",
                        os.path.join(work, "stub.exe"), "--unicows", os.path.join(work, "unicows.dll")],
                       check=True, stdout=subprocess.DEVNULL)
        result = subprocess.run([voxapack, "manifest", setup], stdout=subprocess.PIPE, check=True)
        with open(setup, "rb") as f:
            sha256 = hashlib.sha256(f.read()).hexdigest().upper()

    try:
        result.stdout.decode("utf-8")
    except UnicodeDecodeError as e:
        fail(f"the manifest is not UTF-8: {e}")
    manifest = yaml.safe_load(result.stdout)

    # Without InstallerUrl the schema refuses it: the validator reads what it is given.
    missing = [e.message for e in validator.iter_errors(manifest)]
    if missing != ["'InstallerUrl' is a required property"]:
        fail(f"without InstallerUrl the schema should name it alone, it says {missing}")
    manifest["Installers"][0]["InstallerUrl"] = "https://downloads.example.com/oeuvre/setup.exe"
    errors = [f"{'/'.join(map(str, e.absolute_path))}: {e.message}" for e in validator.iter_errors(manifest)]
    if errors:
        fail("the manifest breaks winget's schema:\n  " + "\n  ".join(errors))

    entry = manifest["AppsAndFeaturesEntries"][0]
    expected = [
        ("PackageIdentifier", manifest["PackageIdentifier"], "SocieteGeneraleStrasse.LOEuvredEte"),
        ("PackageVersion", manifest["PackageVersion"], VERSION),
        ("ManifestVersion", manifest["ManifestVersion"], schema["properties"]["ManifestVersion"]["default"]),
        ("ElevationRequirement", manifest.get("ElevationRequirement"), "elevatesSelf"),
        ("UpgradeBehavior", manifest.get("UpgradeBehavior"), "install"),
        ("InstallerSha256", manifest["Installers"][0]["InstallerSha256"], sha256),
        ("DisplayName", entry["DisplayName"], f"{PRODUCT} V{VERSION} (c){COMPANY}"),
        ("Publisher", entry["Publisher"], COMPANY),
        ("ProductCode", entry["ProductCode"], PRODUCT + VERSION),
        ("Silent", manifest["InstallerSwitches"]["Silent"], "/quiet"),
        ("ReturnCodes", sorted(c["InstallerReturnCode"] for c in manifest["ExpectedReturnCodes"]), [1602, 1618, 1639, 3010]),
    ]
    wrong = [f"{name}: {got!r}, expected {want!r}" for name, got, want in expected if got != want]
    if wrong:
        fail("\n  ".join(["the manifest's values:"] + wrong))
    print("ok: UTF-8, winget's schema", schema_path, "accepts it, values as the setup's")


if __name__ == "__main__":
    main()
