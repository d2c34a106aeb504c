# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""Files that come from elsewhere (schemas, licence texts) are kept byte for byte: beside each, its
`.license` file says where it was published and records its SHA-256, and its bytes still give that
checksum; where it also says the size and SHA-256 it was published with, the copy is those bytes.
Every licence text in LICENSES/ is such a file, and so is every schema and text the release quotes."""
import hashlib
import re
import subprocess

import pytest

from conftest import ROOT

TRACKED = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True, check=True).stdout.decode().split("\0")
# Each file whose .license file records a checksum, with that checksum.
RECORDED = {name[:-len(".license")]: found.group(1) for name in TRACKED if name.endswith(".license")
            and (found := re.search(r"^SHA-256: ([0-9a-f]{64})$", (ROOT / name).read_text(), re.MULTILINE))}


def checksum_problem(path, recorded):
    actual = hashlib.sha256(path.read_bytes()).hexdigest()
    return None if actual == recorded else f"{path.name} has SHA-256 {actual}, not the {recorded} recorded beside it"


def test_every_licence_text_and_schema_records_where_it_comes_from_and_its_checksum():
    from_elsewhere = [name for name in TRACKED if re.fullmatch(r"LICENSES/[^/]+\.txt|scripts/release/[^/]+\.(json|txt)", name)]
    assert from_elsewhere and [name for name in from_elsewhere if name not in RECORDED] == []
    assert [name for name in from_elsewhere
            if not re.search(r"^Source: ", (ROOT / f"{name}.license").read_text(), re.MULTILINE)] == []


@pytest.mark.parametrize("name", sorted(RECORDED))
def test_each_file_from_elsewhere_has_the_checksum_recorded_beside_it(name):
    assert checksum_problem(ROOT / name, RECORDED[name]) is None


# Each file whose .license file says what was published, with that size and checksum.
PUBLISHED = {name: (int(found.group(1).replace(",", "")), found.group(2)) for name in RECORDED
             if (found := re.search(r"published as ([0-9,]+) bytes with SHA-256\s+([0-9a-f]{64})",
                                    (ROOT / f"{name}.license").read_text()))}


def test_the_spdx_schema_is_the_published_file():
    assert "scripts/release/spdx-schema-2-3.json" in PUBLISHED
    for name, (size, published) in PUBLISHED.items():
        data = (ROOT / name).read_bytes()
        assert (len(data), hashlib.sha256(data).hexdigest()) == (size, published) == (size, RECORDED[name]), name


def test_one_changed_byte_is_found(tmp_path):
    name = sorted(RECORDED)[0]
    copy = tmp_path / "copy"
    data = bytearray((ROOT / name).read_bytes())
    data[len(data) // 2] ^= 1
    copy.write_bytes(bytes(data))
    assert "not the" in checksum_problem(copy, RECORDED[name])
