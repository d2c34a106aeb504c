# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""What a built matchrec.exe contains and under which licences, found from its own build, and the
release's THIRD-PARTY-NOTICES.txt and SPDX 2.3 bill of materials written from that. One module a
question: what the link took (link), which Debian package ships it (components), what Debian's
copyright files say of it (copyright_files), where a file's own notice says otherwise (corrections),
what the whole is under (expressions, program_licence), and the two documents (notices,
bill_of_materials), with the check SPDX's own tools would make of the latter (spdx_check)."""


class ContentsError(Exception):
    """Something the build holds that the notices cannot account for; its text is one line."""
