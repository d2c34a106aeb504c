# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""The job folders scripts/guest.sh keeps, found by a word of the job's own in its command."""
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]


def kept_jobs(token):
    """The kept folders of jobs whose command holds TOKEN."""
    return [folder for folder in (ROOT / "build/guest/jobs").glob("*")
            if (folder / "command").is_file() and token in (folder / "command").read_text()]
