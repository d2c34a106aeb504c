# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
"""SPDX licence expressions, parsed, combined and walked by Debian's python3-license-expression:
Debian's short licence names as SPDX expressions, the conjunction of several, and the terms of one."""
import re

import license_expression

# SPDX's licence list: parses and writes expressions as SPDX spells them. A LicenseRef- is taken as it is.
SPDX = license_expression.get_spdx_licensing()
# Debian's names as written: the list's aliases would take "BSD-2-clause-NetBSD" for BSD-2-Clause.
DEBIAN = license_expression.Licensing()
# Debian's short licence names in copyright files, as SPDX identifiers; any other becomes a
# LicenseRef- whose text the document carries.
SPDX_IDS = {
    "BSL-1.0": "BSL-1.0", "ZPL-2.1": "ZPL-2.1", "expat": "MIT", "MIT": "MIT", "BSD-3-clause": "BSD-3-Clause",
    "BSD-2-clause": "BSD-2-Clause", "ISC": "ISC", "Zlib": "Zlib", "Apache-2.0": "Apache-2.0",
    "GPL-2+": "GPL-2.0-or-later", "GPL-3+": "GPL-3.0-or-later", "LGPL-2+": "LGPL-2.0-or-later",
    "LGPL-2.1+": "LGPL-2.1-or-later",
}


def identifier(text):
    """Text as the idstring of an SPDXRef- or LicenseRef- identifier: letters, digits, '.' and '-'."""
    return re.sub(r"[^A-Za-z0-9.-]", "-", text)


def parse(expression):
    return SPDX.parse(expression)


def debian_name(symbol):
    """A licence name of a Debian License field, a name "with" an exception included, as written."""
    if isinstance(symbol, license_expression.LicenseWithExceptionSymbol):
        return f"{symbol.license_symbol.key} with {symbol.exception_symbol.key}"
    return symbol.key


def debian_names(short):
    """The licence names a Debian License field's first line combines."""
    return [debian_name(symbol) for symbol in DEBIAN.license_symbols(DEBIAN.parse(short), decompose=False)]


def from_debian(short):
    """A Debian License field's first line ("GPL-2+ or Artistic", "BSD-2-clause-NetBSD and ISC") as
    an SPDX expression. A name "with" an exception becomes one LicenseRef-, as its text is one."""
    parsed = DEBIAN.parse(short)
    spdx = {symbol: SPDX.parse(SPDX_IDS.get(debian_name(symbol)) or "LicenseRef-" + identifier(debian_name(symbol)))
            for symbol in DEBIAN.license_symbols(parsed, decompose=False)}
    return str(SPDX.parse(str(parsed.subs(spdx))))


def conjunction(expressions):
    """The licence of a whole made of parts under these expressions: all of their terms, each once."""
    combined = license_expression.combine_expressions(list(expressions), relation="AND", licensing=SPDX)
    return str(combined.simplify()) if combined is not None else ""


def operands(parsed, operator):
    """A parsed expression's operands as SPDX writes each, when it is of that operator (SPDX.AND or
    SPDX.OR); else the expression itself."""
    return [str(part) for part in (parsed.args if isinstance(parsed, operator) else (parsed,))]


def terms(expression):
    """The parts an expression requires all of: the operands of a conjunction."""
    return operands(SPDX.parse(expression).simplify(), SPDX.AND)


def alternatives(term):
    """The choices a term offers: the operands of a disjunction."""
    return operands(SPDX.parse(term), SPDX.OR)


def license_refs(expression):
    """The LicenseRef- identifiers an expression names."""
    return [key for key in SPDX.license_keys(SPDX.parse(expression)) if key.startswith("LicenseRef-")]


def exception_of(term):
    """The exception a "licence WITH exception" term carries, or None."""
    parsed = SPDX.parse(term)
    return parsed.exception_symbol.key if isinstance(parsed, license_expression.LicenseWithExceptionSymbol) else None


def licence_of(term):
    """The licence of a term, its exception aside."""
    parsed = SPDX.parse(term)
    return parsed.license_symbol.key if isinstance(parsed, license_expression.LicenseWithExceptionSymbol) else str(parsed)
