# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# Thin wrappers over the setup script, the CMake presets and the test harness.
PYTHON := /usr/bin/python3
PRESETS := dev windows-x86 windows-x64 fuzz
FUZZ_SECONDS ?= 60
# The last commit's time stands in for the clock wherever a build or an archive would record one.
export SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)

.PHONY: setup build test demo fuzz bench bench-guest dist fresh

setup:
	@scripts/setup.sh

build: setup
	@set -e; for preset in $(PRESETS); do \
	  cmake --preset $$preset >/dev/null; \
	  cmake --build --preset $$preset; \
	done

# tests/setup, ctest and the end-to-end suite for both builds, side by side (scripts/test.sh says how).
test: build
	@scripts/test.sh

demo: build
	$(PYTHON) scripts/demo.py

# The program for each Windows architecture with its readme, licence, third-party notices and bill of
# materials, zipped reproducibly, and SHA256SUMS covering both: build/dist/. Signed when
# MATCHREC_SIGN_CERT and MATCHREC_SIGN_KEY (and MATCHREC_SIGN_PASSWORD_FILE) name a certificate.
dist: setup
	@set -e; for preset in windows-x86 windows-x64; do \
	  cmake --preset $$preset >/dev/null; \
	  cmake --build --preset $$preset --target matchrec; \
	done
	@$(PYTHON) scripts/dist.py

# The README's two commands in a brand-new Debian 12 root, from the last commit. Not part of test.
fresh:
	@scripts/setup.sh
	@scripts/fresh.sh

# Timings under Wine against the platform's floor; writes docs/benchmarks.md. Not part of test.
bench: build
	$(PYTHON) bench/run.py

# The 32-bit and 64-bit programs side by side in the virtual machine; writes docs/benchmarks.md.
bench-guest: build
	scripts/guest.sh bench

# Each fuzz target for FUZZ_SECONDS from its seeds; what it adds or finds stays under build/fuzz/.
fuzz: setup
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@set -e; for exe in build/fuzz/fuzz_*; do \
	  target=$${exe#build/fuzz/fuzz_}; \
	  mkdir -p build/fuzz/corpus/$$target build/fuzz/findings/$$target; \
	  $$exe -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build/fuzz/findings/$$target/ \
	    build/fuzz/corpus/$$target tests/fuzz/corpus/$$target; \
	done
